/* A small test harness for the Wine test programs: named cases of checks,
 * a line per case and a closing "N passed, N failed" line that run.sh reads.
 * C and C++. */
#ifndef ZQ_WINE_CHECK_H
#define ZQ_WINE_CHECK_H

#include <stdio.h>

static int check_passed, check_failed, check_case_failures;
static const char *check_case_name;

static inline void case_begin(const char *name) {
    check_case_name = name;
    check_case_failures = 0;
}

static inline void case_end(void) {
    if (check_case_failures)
        ++check_failed;
    else
        ++check_passed;
    printf("%s - %s\n", check_case_failures ? "FAIL" : "ok", check_case_name);
    fflush(stdout);
}

static inline void check_fail(int line, const char *what) {
    ++check_case_failures;
    printf("  line %d: %s\n", line, what);
}

static inline int check_eq(int line, const char *expr, long actual, long expected) {
    char text[256];
    if (actual == expected)
        return 1;
    snprintf(text, sizeof text, "%s is %ld, expected %ld", expr, actual, expected);
    check_fail(line, text);
    return 0;
}

static inline int check_summary(void) {
    printf("%d passed, %d failed\n", check_passed, check_failed);
    fflush(stdout);
    return check_failed ? 1 : 0;
}

#define EXPECT_EQ(actual, expected) check_eq(__LINE__, #actual, (long)(actual), (long)(expected))
#define EXPECT_TRUE(cond) ((cond) ? 1 : (check_fail(__LINE__, #cond " is false"), 0))

#endif
