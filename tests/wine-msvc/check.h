// Named cases of checks with a line per case and a closing
// "N passed, N failed" line for run.sh, over the test run time's output.
#pragma once

#include "runtime.h"

inline int check_passed, check_failed, check_case_failures;
inline const char *check_case_name;

inline void case_begin(const char *name) {
    check_case_name = name;
    check_case_failures = 0;
}

inline void case_end() {
    if (check_case_failures)
        ++check_failed;
    else
        ++check_passed;
    out(check_case_failures ? "FAIL - " : "ok - ");
    out(check_case_name);
    out("\n");
}

// Counts a failed check and starts its line: "  line N: EXPR".
inline void check_fail_at(int line, const char *expr) {
    ++check_case_failures;
    out("  line ");
    out_int(line);
    out(": ");
    out(expr);
}

inline bool check_true(int line, const char *expr, bool value) {
    if (value)
        return true;
    check_fail_at(line, expr);
    out(" is false\n");
    return false;
}

inline bool check_eq(int line, const char *expr, long actual, long expected) {
    if (actual == expected)
        return true;
    check_fail_at(line, expr);
    out(" is ");
    out_int(actual);
    out(", expected ");
    out_int(expected);
    out("\n");
    return false;
}

inline int check_summary() {
    out_int(check_passed);
    out(" passed, ");
    out_int(check_failed);
    out(" failed\n");
    return check_failed ? 1 : 0;
}

#define EXPECT_EQ(actual, expected) check_eq(__LINE__, #actual, (long)(actual), (long)(expected))
#define EXPECT_TRUE(cond) check_true(__LINE__, #cond, (cond))
