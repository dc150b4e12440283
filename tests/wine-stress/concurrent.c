/* Client processes at once against the simulated driver, each through its
 * own copy of the DLL's flat interface (one control object per process, as
 * the library requires). Writers set their own register and read it back in
 * the same round; a reader polls readings no one writes. A value from
 * another process's request, or a stale one, shows as a mismatch.
 *
 *   zq_stress_concurrent ROUNDS [PEER]       starts one child per role, checks
 *   zq_stress_concurrent child ROLE ROUNDS TAG   one client (run by the above)
 *
 * PEER is this program built for the other architecture, beside its own
 * ZQ_IOC.dll: every other role then runs there, so that on 64-bit Windows
 * 32-bit and 64-bit clients share the driver at once.
 */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "sim.h"
#include "zq_ioc.h"

/* Upper bound for the role table: the shared arrays, the process handles and the request counters
   are sized from it, so a longer table needs a larger value here. */
#define MAX_ROLES 16
/* Bounds a child's wait for the start signal and, separately, its loop. The parent waits longer
   than this before it ends anyone. */
#define CHILD_LIMIT_MS 60000
#define MAX_REPORTED 5

/* These wrappers give each pair of library calls the same two signatures, so that the role table
   can hold them and run_child needs no special cases. */
static int set_out(int arg, int v) {
    return SetWarningOut(arg, v);
}
static int get_out(int arg, int *v) {
    return GetWarningOut(arg, v);
}
static int set_uin_mask(int arg, int v) {
    return SetUniversalInMask(arg, v);
}
static int get_uin_mask(int arg, int *v) {
    return GetUniversalInMask(arg, v);
}
static int set_wdt_mask(int arg, int v) {
    return SetWdtMask(arg, v);
}
static int get_wdt_mask(int arg, int *v) {
    return GetWdtMask(arg, v);
}
/* The reset mask has no index, so arg is accepted only to fit the table's signature. */
static int set_reset_mask(int arg, int v) {
    (void)arg;
    return SetResetMask(v);
}
static int get_reset_mask(int arg, int *v) {
    (void)arg;
    return GetResetMask(v);
}
static int set_wdt_counter(int arg, int v) {
    (void)arg;
    return SetWdtCounter(v);
}
static int get_wdt_counter(int arg, int *v) {
    (void)arg;
    return GetWdtCounter(v);
}

/* Flags flip every round, so a reply that lags one request behind is
 * caught; the counter walks the library's whole range 5..255, so almost any
 * foreign byte is too. */
static int flag_value(int round) {
    /* Round 0 gives 0, round 1 gives 1, round 2 gives 0 again. */
    return round & 1;
}
static int counter_value(int round) {
    /* 37 and 251 have no common factor, so 251 consecutive rounds visit each value from 5 to 255
       once. Round 0 gives 5, round 1 gives 42, and round 7 gives 5 + 259 % 251 = 13. */
    return 5 + (round * 37) % 251;
}

/* A row's index is the role number on the child's command line and its slot in the shared arrays.
   No two rows may name the same register, or the writers would overwrite each other and report
   false mismatches. A null set marks the reader, which run_child and run_parent both test for. */
static const struct role {
    const char *name;
    int arg;
    int (*set)(int arg, int v);
    int (*get)(int arg, int *v);
    int (*value)(int round);
    const char *set_request, *get_request; /* zqsimctl stats names */
    const char *dump_key;                  /* the register in zqsimctl dump */
} roles[] = {
    {"warning output 1", 1, set_out, get_out, flag_value, "SetWarningOut", "GetWarningOut",
     "out.1"},
    {"warning output 2", 2, set_out, get_out, flag_value, "SetWarningOut", "GetWarningOut",
     "out.2"},
    {"warning output 3", 3, set_out, get_out, flag_value, "SetWarningOut", "GetWarningOut",
     "out.3"},
    {"universal input mask 1", 1, set_uin_mask, get_uin_mask, flag_value, "SetUniversalInMask",
     "GetUniversalInMask", "uin.1.mask"},
    {"universal input mask 2", 2, set_uin_mask, get_uin_mask, flag_value, "SetUniversalInMask",
     "GetUniversalInMask", "uin.2.mask"},
    {"watchdog mask 2", 2, set_wdt_mask, get_wdt_mask, flag_value, "SetWdtMask", "GetWdtMask",
     "wdt.mask2"},
    {"reset mask", 0, set_reset_mask, get_reset_mask, flag_value, "SetResetMask", "GetResetMask",
     "reset_mask"},
    {"watchdog counter", 0, set_wdt_counter, get_wdt_counter, counter_value, "SetWdtCounter",
     "GetWdtCounter", "wdt.counter"},
    {"reader", 0, NULL, NULL, NULL, NULL, NULL, NULL},
};
#define ROLE_COUNT ((int)(sizeof roles / sizeof roles[0]))

/* Requests the reader sends each round, one of each. */
static const char *const reader_requests[] = {"GetCurrentTemp", "GetEvent", "GetMonitorSetup"};
/* The board's start temperatures of items 9..11; nobody writes them here. */
static const int start_temp[3] = {40, 42, 38};

/* Shared between the parent and its children through a named mapping. */
struct shared {
    /* LONG has the same size in 32-bit and 64-bit programs, so both kinds of client see one
       layout. The two counters are changed by several processes and need interlocked updates; an
       array slot is written by its own child only. */
    volatile LONG ready;   /* children holding a driver handle */
    volatile LONG running; /* children inside their loop */
    LONG rounds[MAX_ROLES];
    LONG company[MAX_ROLES]; /* rounds during which another child was running */
    LONG bits[MAX_ROLES];    /* each child's pointer size in bits */
};

/* The tag is the parent's process id, which keeps runs at the same time apart. Parent and child
   must both build names here, or the child will not find the objects. */
static void object_name(char *out, size_t size, const char *what, unsigned long tag) {
    snprintf(out, size, "Local\\zq_stress_%s_%lu", what, tag);
}

/* One write per line: the children share the parent's output, and the C
 * runtime writes an unbuffered stream in pieces that interleave. */
static void say(const char *format, ...) {
    char line[256];
    DWORD written;
    va_list ap;
    int n;
    va_start(ap, format);
    n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    /* The result is the length the whole line would have had, so it is cut to the 255 characters
       that are really in the buffer. */
    if (n >= (int)sizeof line)
        n = (int)sizeof line - 1;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)n, &written, NULL);
}

/* One client from start to end: open the parent's objects, open the driver, report ready, wait for
   the signal, loop, then publish the totals. Exit code 0 means a clean run, 1 a mismatch, failed
   request or time-out, and 3 that the loop was never reached. */
static int run_child(int role_index, int rounds, unsigned long tag) {
    const struct role *r = &roles[role_index];
    char name[64];
    HANDLE mapping, start, h = NULL;
    struct shared *sh;
    int i, mismatches = 0, failures = 0, timed_out = 0;
    DWORD t0;

    object_name(name, sizeof name, "shared", tag);
    mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    object_name(name, sizeof name, "start", tag);
    start = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!mapping || !start) {
        say("  %s: cannot open the parent's objects (error %lu)\n", r->name, GetLastError());
        return 3;
    }
    sh = (struct shared *)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof *sh);
    if (!sh)
        return 3;

    InitIoctl();
    if (GetDrvHandle(&h) != 0) {
        say("  %s: GetDrvHandle failed\n", r->name);
        return 3;
    }
    /* Lets the parent tell which build really ran this role; the slot stays 0 if the child fails
       earlier. */
    sh->bits[role_index] = (LONG)(8 * sizeof(void *));
    /* Counted only once the driver handle is open, because the parent takes this number as proof
       that the clients hold the driver together. */
    InterlockedIncrement(&sh->ready);
    if (WaitForSingleObject(start, CHILD_LIMIT_MS) != WAIT_OBJECT_0) {
        say("  %s: never told to start\n", r->name);
        return 3;
    }

    InterlockedIncrement(&sh->running);
    t0 = GetTickCount();
    for (i = 0; i < rounds; ++i) {
        /* This child is itself included in running, so only a value above 1 means that another is
           in its loop. It is a sample taken once a round. */
        if (sh->running > 1)
            ++sh->company[role_index];
        if (r->set) {
            /* got starts at -1, which no role ever sets, so a getter that succeeds without writing
               its result shows as a mismatch. */
            int want = r->value(i), got = -1;
            /* A failed set skips the read-back, and the round then counts as a failure, not as a
               mismatch. */
            if (!r->set(r->arg, want) || !r->get(r->arg, &got)) {
                /* The count goes on after the fifth message, so the summary line still has the
                   true total. */
                if (++failures <= MAX_REPORTED)
                    say("  %s: round %d: a request failed\n", r->name, i);
            } else if (got != want && ++mismatches <= MAX_REPORTED) {
                say("  %s: round %d: set %d, read back %d\n", r->name, i, want, got);
            }
        } else {
            /* The three indexes turn at different speeds to mix the readings: round 13 asks for
               temperature 10, event 13 and setup 1. The expected values are those of the freshly
               reset board, with events at 0 and setups at 1. */
            int item = i % 3, temp = -1, event = -1, setup = -1;
            if (!GetCurrentTemp(9 + item, &temp) || !GetEvent(i % 14, &event) ||
                !GetMonitorSetup(i % 12, &setup)) {
                if (++failures <= MAX_REPORTED)
                    say("  %s: round %d: a request failed\n", r->name, i);
            } else if ((temp != start_temp[item] || event != 0 || setup != 1) &&
                       ++mismatches <= MAX_REPORTED) {
                say("  %s: round %d: temperature %d = %d (expected %d), event %d = %d, "
                    "setup %d = %d\n",
                    r->name, i, 9 + item, temp, start_temp[item], i % 14, event, i % 12, setup);
            }
        }
        /* Checked after the round's requests, so a round is never cut in half. The unsigned
           subtraction stays right when the tick count wraps. */
        if (GetTickCount() - t0 > CHILD_LIMIT_MS) {
            timed_out = 1;
            /* break skips the loop's own increment, and this round's requests were already sent,
               so it is counted here. Otherwise the parent would expect too few requests. */
            ++i;
            break;
        }
    }
    InterlockedDecrement(&sh->running);
    /* The parent reads this after the process has ended and derives the expected request counts
       and the last register value from it. */
    sh->rounds[role_index] = i;

    say("  %s: %d rounds, %d mismatches, %d failed requests, %ld rounds with company%s\n", r->name,
        i, mismatches, failures, sh->company[role_index],
        timed_out ? ", stopped at the time limit" : "");
    CloseDrvHandle();
    EndIoctl();
    return mismatches || failures || timed_out ? 1 : 0;
}

/* The counters of interest, from the last "stats" query. */
struct counts {
    /* Room for a set and a get per role plus the reader's three requests. Indexed as counted_names
       is. */
    long requests[MAX_ROLES * 2 + 3];
    long busy, failed, refused, unknown;
};

static const char *counted_names[MAX_ROLES * 2 + 3];
static int counted;

/* Finds a request's slot or adds it at the end. Roles that use the same request share a slot, as
   the three warning outputs do. Only the pointer is kept, so names have to be literals or
   otherwise outlive the run. */
static int counted_index(const char *name) {
    int i;
    for (i = 0; i < counted; ++i)
        if (strcmp(counted_names[i], name) == 0)
            return i;
    counted_names[counted] = name;
    return counted++;
}

/* Fills slots only for names registered so far, so the names must be complete before the first
   call. The one stats query serves all the reads below it. */
static void take_counts(struct counts *c) {
    int i;
    EXPECT_TRUE(sim_query("stats"));
    for (i = 0; i < counted; ++i) {
        char key[64];
        snprintf(key, sizeof key, "requests.%s", counted_names[i]);
        c->requests[i] = sim_get(key);
    }
    c->busy = sim_get("answered.busy");
    c->failed = sim_get("answered.failed");
    c->refused = sim_get("answered.refused");
    c->unknown = sim_get("requests.unknown");
}

/* Resets the board, starts a child per role, releases them together and waits for them. It then
   compares three accounts of the run: what the children reported, what the driver counted and what
   the board holds. The result is that of check_summary. */
static int run_parent(int rounds, const char *peer) {
    unsigned long tag = GetCurrentProcessId();
    char self[MAX_PATH], name[64];
    HANDLE mapping, start, procs[MAX_ROLES];
    struct shared *sh;
    struct counts before, after;
    long expected[MAX_ROLES * 2 + 3];
    int i, k, started = 0;
    DWORD t0;

    memset(expected, 0, sizeof expected);
    /* Registering the names first gives before and after the same slots. */
    for (i = 0; i < ROLE_COUNT; ++i) {
        if (roles[i].set) {
            counted_index(roles[i].set_request);
            counted_index(roles[i].get_request);
        }
    }
    for (k = 0; k < 3; ++k)
        counted_index(reader_requests[k]);

    case_begin("board reset, counters read");
    EXPECT_EQ(sim_run("reset"), 0);
    take_counts(&before);
    case_end();

    object_name(name, sizeof name, "shared", tag);
    /* Backed by the page file, so the counters and arrays start as zeros. */
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof *sh, name);
    object_name(name, sizeof name, "start", tag);
    /* A manual-reset event, not yet signalled: a single SetEvent releases all the children and
       stays set for one that comes to wait late. */
    start = CreateEventA(NULL, TRUE, FALSE, name);
    sh = mapping ? (struct shared *)MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof *sh)
                 : NULL;
    GetModuleFileNameA(NULL, self, sizeof self);

    case_begin("every client process opened the driver before the start signal");
    if (EXPECT_TRUE(sh != NULL && start != NULL)) {
        for (i = 0; i < ROLE_COUNT; ++i) {
            char cmd[MAX_PATH + 64];
            STARTUPINFOA si;
            PROCESS_INFORMATION pi;
            memset(&si, 0, sizeof si);
            si.cb = sizeof si;
            /* Together with the TRUE for handle inheritance in CreateProcessA, this sends the
               children's lines to the parent's own output. */
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
            si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            /* With a peer given, odd roles run there and even roles here. Without one, this
               program runs them all. */
            snprintf(cmd, sizeof cmd, "\"%s\" child %d %d %lu", peer && i % 2 ? peer : self, i,
                     rounds, tag);
            if (!CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi)) {
                printf("  cannot start %s (error %lu)\n", cmd, GetLastError());
                ++check_case_failures;
                /* Stopping at the first failure keeps procs[i] belonging to role i, which the
                   loops below depend on. */
                break;
            }
            CloseHandle(pi.hThread);
            procs[started++] = pi.hProcess;
        }
        t0 = GetTickCount();
        /* A child that fails its setup never raises ready, so the wait is bounded at 30 seconds. */
        while (sh->ready < started && GetTickCount() - t0 < 30000)
            Sleep(20);
        /* Compared with ROLE_COUNT and not with started, so a client that could not be launched
           fails the case too. */
        EXPECT_EQ(sh->ready, ROLE_COUNT);
    }
    case_end();
    /* Signalled even after a failed case, so that the children already waiting do not sit out
       their whole limit. */
    if (start)
        SetEvent(start);

    case_begin("every client process ended within its time limit");
    /* A wait on zero handles would itself be an error, hence the test of started. The extra 30
       seconds let a child that stops at its own limit still print its totals and close. */
    if (started &&
        WaitForMultipleObjects(started, procs, TRUE, CHILD_LIMIT_MS + 30000) != WAIT_OBJECT_0) {
        printf("  some clients still run: ended\n");
        ++check_case_failures;
        for (i = 0; i < started; ++i)
            TerminateProcess(procs[i], 99);
        /* TerminateProcess returns before the process is gone, so the exit codes are read only
           after this short wait. */
        WaitForMultipleObjects(started, procs, TRUE, 5000);
    }
    case_end();

    for (i = 0; i < started; ++i) {
        char what[128];
        /* Stays 99, and so fails the check, if the exit code cannot be read. */
        DWORD code = 99;
        GetExitCodeProcess(procs[i], &code);
        snprintf(what, sizeof what, "%s: %d rounds, every value read as the one just %s",
                 roles[i].name, rounds, roles[i].set ? "set" : "on the board");
        case_begin(what);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(sh->rounds[i], rounds);
        case_end();
        CloseHandle(procs[i]);
    }

    if (peer) {
        int own = 0, other = 0;
        case_begin("clients of both architectures ran (every other one in the peer program)");
        for (i = 0; sh && i < started; ++i) {
            /* A child that never opened the driver left 0 here and belongs to neither group. */
            if (sh->bits[i] == (LONG)(8 * sizeof(void *)))
                ++own;
            else if (sh->bits[i] == 32 || sh->bits[i] == 64)
                ++other;
        }
        printf("  %d clients of %d bits, %d of %d bits\n", own, (int)(8 * sizeof(void *)), other,
               sizeof(void *) == 4 ? 64 : 32);
        /* Even roles are the larger half when the number is odd: of nine roles, five run here and
           four in the peer. */
        EXPECT_EQ(own, (ROLE_COUNT + 1) / 2);
        EXPECT_EQ(other, ROLE_COUNT / 2);
        case_end();
    }

    /* Without overlap the rounds above prove nothing about concurrency. */
    case_begin("every client ran while at least one other was running");
    for (i = 0; sh && i < started; ++i)
        if (sh->company[i] == 0) {
            printf("  %s ran alone\n", roles[i].name);
            ++check_case_failures;
        }
    case_end();

    case_begin("the driver counted each request of each process once; none refused or failed");
    take_counts(&after);
    /* The sums use the rounds really done, not those asked for. After 100 rounds each,
       SetWarningOut should stand at 300, since three roles send it, and GetCurrentTemp at 100. */
    for (i = 0; sh && i < started; ++i) {
        if (roles[i].set) {
            expected[counted_index(roles[i].set_request)] += sh->rounds[i];
            expected[counted_index(roles[i].get_request)] += sh->rounds[i];
        } else {
            for (k = 0; k < 3; ++k)
                expected[counted_index(reader_requests[k])] += sh->rounds[i];
        }
    }
    for (i = 0; i < counted; ++i)
        if (after.requests[i] - before.requests[i] != expected[i]) {
            printf("  %s: %ld requests counted, %ld sent\n", counted_names[i],
                   after.requests[i] - before.requests[i], expected[i]);
            ++check_case_failures;
        }
    EXPECT_EQ(after.busy - before.busy, 0);
    EXPECT_EQ(after.failed - before.failed, 0);
    EXPECT_EQ(after.refused - before.refused, 0);
    EXPECT_EQ(after.unknown - before.unknown, 0);
    /* With the clients gone the count has to be back at SIMCTL_HANDLES, so a handle left open by
       any of them shows here. */
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES);
    case_end();

    case_begin("the board holds each writer's last value");
    EXPECT_TRUE(sim_query("dump"));
    for (i = 0; sh && i < started; ++i)
        if (roles[i].set && sh->rounds[i] > 0) {
            /* The last round has index rounds - 1. After 100 rounds a flag should be 99 & 1 = 1,
               and the counter 5 + 3663 % 251 = 154. */
            long want = roles[i].value(sh->rounds[i] - 1), got = sim_get(roles[i].dump_key);
            if (got != want) {
                printf("  %s is %ld, last set %ld\n", roles[i].dump_key, got, want);
                ++check_case_failures;
            }
        }
    case_end();

    EXPECT_EQ(sim_run("reset"), 0);
    return check_summary();
}

int main(int argc, char **argv) {
    /* The parent's printf lines must go out at once, or they would appear out of order among the
       lines its children write directly. */
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc == 5 && strcmp(argv[1], "child") == 0) {
        int role = atoi(argv[2]);
        /* The number indexes the role table and the shared arrays, so it is checked before use. */
        if (role < 0 || role >= ROLE_COUNT)
            return 2;
        return run_child(role, atoi(argv[3]), strtoul(argv[4], NULL, 10));
    }
    /* atoi gives 0 for a word that is not a number, which leads to the usage message. */
    if ((argc == 2 || argc == 3) && atoi(argv[1]) > 0)
        return run_parent(atoi(argv[1]), argc == 3 ? argv[2] : NULL);
    fprintf(stderr, "usage: zq_stress_concurrent ROUNDS [PEER]\n");
    return 2;
}
