/* The simulated driver's control path and the access a handle was opened
 * with: the requests that change the board need a handle opened for writing,
 * dump and stats one opened for reading. A refused request leaves the board
 * and its counters as they were. Sent straight with DeviceIoControl, as any
 * process on the machine could.
 *
 *   zq_access_test session   the simulated driver runs
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "check.h"
#include "zq_sim.h"

/* One control request with input that would change the board if taken. */
static const struct op {
    const char *name;
    DWORD code;
    DWORD in_size, out_size;
    int writes; /* needs write access; otherwise read access */
} ops[] = {
    {"set", ZQ_SIM_SET, sizeof(struct zq_sim_set), 0, 1},
    {"busy", ZQ_SIM_BUSY, 4, 0, 1},
    {"fail", ZQ_SIM_FAIL, 4, 0, 1},
    {"failcode", ZQ_SIM_FAIL_CODE, 4, 0, 1},
    {"reset", ZQ_SIM_RESET, 0, 0, 1},
    {"dump", ZQ_SIM_DUMP, 0, sizeof(struct zq_sim_state), 0},
    {"stats", ZQ_SIM_STATS, 0, sizeof(struct zq_sim_stats), 0},
};
#define OP_COUNT ((int)(sizeof ops / sizeof ops[0]))

static const struct client {
    const char *name;
    DWORD access;
} clients[] = {
    {"access 0", 0},
    {"read-only", GENERIC_READ},
    {"write-only", GENERIC_WRITE},
};
#define CLIENT_COUNT ((int)(sizeof clients / sizeof clients[0]))

struct board {
    struct zq_sim_state state;
    struct zq_sim_stats stats;
};

static HANDLE open_device(DWORD access) {
    return CreateFileA(ZQ_DEVICE_PATH, access, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                       OPEN_EXISTING, 0, NULL);
}

/* The request's input: a value each op would change the board with. */
static void input_of(const struct op *o, unsigned char *in) {
    struct zq_sim_set set = {ZQ_SIM_REG_OUT, 2, {0, 0}, 1};
    DWORD n = 5, code = zq_request_code(ZQ_REQ_GET_DRV_VERSION);
    memset(in, 0, 8);
    if (o->code == ZQ_SIM_SET)
        memcpy(in, &set, sizeof set);
    else if (o->code == ZQ_SIM_FAIL_CODE)
        memcpy(in, &code, 4);
    else if (o->in_size == 4)
        memcpy(in, &n, 4);
}

/* Sends one request; its result, the last error in *error. */
static BOOL request(HANDLE h, DWORD code, const void *in, DWORD in_size, void *out, DWORD out_size,
                    DWORD *error) {
    DWORD returned = 0;
    BOOL ok;
    SetLastError(0);
    ok = DeviceIoControl(h, code, (void *)in, in_size, out, out_size, &returned, NULL);
    *error = ok ? 0 : GetLastError();
    if (ok && returned != out_size) {
        printf("  code 0x%08lX returned %lu bytes, expected %lu\n", code, returned, out_size);
        ++check_case_failures;
    }
    return ok;
}

/* The whole board and its counters, through the test's own read-write
 * handle. */
static int snapshot(HANDLE observer, struct board *b) {
    DWORD e1, e2;
    memset(b, 0, sizeof *b);
    return request(observer, ZQ_SIM_DUMP, NULL, 0, &b->state, sizeof b->state, &e1) &&
           request(observer, ZQ_SIM_STATS, NULL, 0, &b->stats, sizeof b->stats, &e2);
}

/* A start state that each op would visibly change: DOUT on, so that reset
 * clears it, and no faults pending. */
static int prepare(HANDLE observer) {
    struct zq_sim_set dout = {ZQ_SIM_REG_OUT, 1, {0, 0}, 1};
    DWORD e1, e2;
    return request(observer, ZQ_SIM_RESET, NULL, 0, NULL, 0, &e1) &&
           request(observer, ZQ_SIM_SET, &dout, sizeof dout, NULL, 0, &e2);
}

static int allowed(const struct client *c, const struct op *o) {
    return (c->access & (o->writes ? GENERIC_WRITE : GENERIC_READ)) != 0;
}

static void test_client(HANDLE observer, const struct client *c) {
    char title[128];
    HANDLE h;
    int i;

    snprintf(title, sizeof title,
             "%s client: each control request taken or refused by access, "
             "a refusal leaves the board unchanged",
             c->name);
    case_begin(title);
    h = open_device(c->access);
    if (!EXPECT_TRUE(h != INVALID_HANDLE_VALUE)) {
        printf("  CreateFileA with access 0x%08lX: error %lu\n", c->access, GetLastError());
        case_end();
        return;
    }
    for (i = 0; i < OP_COUNT; ++i) {
        const struct op *o = &ops[i];
        unsigned char in[8], out[sizeof(struct zq_sim_stats)];
        struct board before, after;
        DWORD error;
        BOOL ok;
        int expect = allowed(c, o);

        if (!EXPECT_TRUE(prepare(observer) && snapshot(observer, &before)))
            break;
        input_of(o, in);
        ok = request(h, o->code, o->in_size ? in : NULL, o->in_size, o->out_size ? out : NULL,
                     o->out_size, &error);
        if (!EXPECT_TRUE(snapshot(observer, &after)))
            break;
        if (ok != expect || (!expect && error != ERROR_ACCESS_DENIED)) {
            printf("  %s: %s (error %lu), expected %s\n", o->name, ok ? "taken" : "refused", error,
                   expect ? "taken" : "refused with error 5");
            ++check_case_failures;
        }
        /* Taken, a changing request shows on the board; refused, nothing
         * does, not even a counter. */
        if (!expect && memcmp(&before, &after, sizeof before) != 0) {
            printf("  %s: refused, but the board or its counters changed\n", o->name);
            ++check_case_failures;
        }
        if (expect && o->writes && memcmp(&before.state, &after.state, sizeof before.state) == 0) {
            printf("  %s: taken, but the board did not change\n", o->name);
            ++check_case_failures;
        }
    }
    CloseHandle(h);
    case_end();
}

/* The codes of the control path before it asked for access: the board
 * knows them no more, so they change nothing for any handle. */
static void test_old_codes(HANDLE observer) {
    static const DWORD old_codes[] = {0xA0283C00, 0xA0283C04, 0xA0283C08, 0xA0283C0C, 0xA0283C14};
    struct board before, after;
    HANDLE h;
    int i;

    case_begin("the former any-access codes are unknown requests, also to an access-0 client");
    h = open_device(0);
    if (!EXPECT_TRUE(h != INVALID_HANDLE_VALUE && prepare(observer))) {
        case_end();
        return;
    }
    for (i = 0; i < (int)(sizeof old_codes / sizeof old_codes[0]); ++i) {
        unsigned char in[8];
        struct zq_sim_set set = {ZQ_SIM_REG_OUT, 2, {0, 0}, 1};
        DWORD size = i == 4 ? 0 : i == 0 ? sizeof set : 4, error;
        memset(in, 0, sizeof in);
        if (i == 0)
            memcpy(in, &set, sizeof set);
        else
            in[0] = 5;
        if (!EXPECT_TRUE(snapshot(observer, &before)))
            break;
        EXPECT_TRUE(!request(h, old_codes[i], size ? in : NULL, size, NULL, 0, &error));
        EXPECT_EQ(error, ERROR_INVALID_FUNCTION);
        if (!EXPECT_TRUE(snapshot(observer, &after)))
            break;
        if (memcmp(&before.state, &after.state, sizeof before.state) != 0) {
            printf("  0x%08lX changed the board\n", old_codes[i]);
            ++check_case_failures;
        }
    }
    CloseHandle(h);
    case_end();
}

int main(int argc, char **argv) {
    HANDLE observer;
    int i;
    if (argc != 2 || strcmp(argv[1], "session") != 0) {
        fprintf(stderr, "usage: zq_access_test session\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);

    case_begin("a read-write client opens the device and takes every control request");
    observer = open_device(GENERIC_READ | GENERIC_WRITE);
    EXPECT_TRUE(observer != INVALID_HANDLE_VALUE);
    EXPECT_TRUE(prepare(observer));
    case_end();
    if (observer == INVALID_HANDLE_VALUE)
        return check_summary();

    for (i = 0; i < CLIENT_COUNT; ++i)
        test_client(observer, &clients[i]);
    test_old_codes(observer);

    case_begin("board reset at the end");
    {
        DWORD error;
        EXPECT_TRUE(request(observer, ZQ_SIM_RESET, NULL, 0, NULL, 0, &error));
    }
    CloseHandle(observer);
    case_end();
    return check_summary();
}
