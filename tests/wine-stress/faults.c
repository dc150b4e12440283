/* Faults injected in the simulated driver, seen through the DLL's flat
 * interface: busy answers, single failures, a code that always fails, and
 * the driver stopped under an open handle.
 *
 *   zq_stress_faults requests   busy, fail and failcode for every family
 *   zq_stress_faults gone       the driver stopped and started again
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "check.h"
#include "sim.h"
#include "zq_ioc.h"

#define SERVICE "zqgauge"
#define SERVICE_WAIT_MS 20000
/* What a getter's out-parameters hold before a call: a failed request must
 * replace it with zeros. */
#define UNTOUCHED 0x5A5A5A5A

/* Sends one command to the simulator and records a failed check if the command itself fails. */
#define SIM(args) EXPECT_EQ(sim_run(args), 0)

/* One getter with valid arguments: its result, its out-parameters in out[]. */
typedef int (*getter_fn)(int *out);

/* The getters take fixed arguments that match what prime_board sets: output 2, universal input 1
   and watchdog mask 3, for example. Changing an argument here may need a change there, or the good
   value could be 0. */
static int g_version(int *o) {
    return GetDrvVersion(&o[0], &o[1]);
}
static int g_out(int *o) {
    return GetWarningOut(2, o);
}
static int g_dout(int *o) {
    return GetWarningDOUT(o);
}
static int g_uin(int *o) {
    return GetUniversalIn(1, o);
}
static int g_uin_mask(int *o) {
    return GetUniversalInMask(1, o);
}
static int g_reset_mask(int *o) {
    return GetResetMask(o);
}
static int g_ide(int *o) {
    return GetIdeErr(o);
}
static int g_ide_hard(int *o) {
    return GetIdeErrHard(0, o);
}
static int g_buzzer(int *o) {
    return ChkInsideBuzzer(o);
}
static int g_volt_param(int *o) {
    return GetVoltParam(0, &o[0], &o[1]);
}
static int g_volt(int *o) {
    return GetCurrentVolt(2, o);
}
static int g_fan_param(int *o) {
    return GetFanParam(6, o);
}
static int g_fan(int *o) {
    return GetCurrentFan(7, o);
}
static int g_temp_param(int *o) {
    return GetTempParam(10, o);
}
static int g_temp(int *o) {
    return GetCurrentTemp(9, o);
}
static int g_wdt_counter(int *o) {
    return GetWdtCounter(o);
}
static int g_wdt_mask(int *o) {
    return GetWdtMask(3, o);
}
static int g_wdt_running(int *o) {
    return RunningWdt(o);
}
static int g_wdt_timeout(int *o) {
    return GetWdtTimeout(o);
}
static int g_setup(int *o) {
    return GetMonitorSetup(5, o);
}
static int g_event(int *o) {
    return GetEvent(4, o);
}

/* The order matters in two ways: the index also selects the row of good[], and getter_named
   returns the first of the two rows that share GetWarningOut. outs may be 1 or 2, as the buffers
   hold two values. */
static const struct getter {
    const char *request; /* zqsimctl's name for it */
    getter_fn call;
    int outs;
    int varies; /* the value moves on its own: only nonzero is checked */
} getters[] = {
    {"GetDrvVersion", g_version, 2, 0},
    {"GetWarningOut", g_out, 1, 0},
    {"GetWarningOut", g_dout, 1, 0},
    {"GetUniversalIn", g_uin, 1, 0},
    {"GetUniversalInMask", g_uin_mask, 1, 0},
    {"GetResetMask", g_reset_mask, 1, 0},
    {"GetIdeErr", g_ide, 1, 0},
    {"GetIdeErrHard", g_ide_hard, 1, 0},
    {"ChkInsideBuzzer", g_buzzer, 1, 0},
    {"GetVoltParam", g_volt_param, 2, 0},
    {"GetCurrentVolt", g_volt, 1, 0},
    {"GetFanParam", g_fan_param, 1, 0},
    {"GetCurrentFan", g_fan, 1, 0},
    {"GetTempParam", g_temp_param, 1, 0},
    {"GetCurrentTemp", g_temp, 1, 0},
    {"GetWdtCounter", g_wdt_counter, 1, 1},
    {"GetWdtMask", g_wdt_mask, 1, 0},
    {"RunningWdt", g_wdt_running, 1, 0},
    {"GetWdtTimeout", g_wdt_timeout, 1, 0},
    {"GetMonitorSetup", g_setup, 1, 0},
    {"GetEvent", g_event, 1, 0},
};
#define GETTER_COUNT ((int)(sizeof getters / sizeof getters[0]))

/* One setter and the register it changes, as zqsimctl dump names it. */
static int s_out(void) {
    return SetWarningOut(3, 0);
}
/* The r_ functions put back the state that prime_board left, undoing the s_ function of the same
   name. They return nonzero on success, as the library's calls do. */
static int r_out(void) {
    return SetWarningOut(3, 1);
}
static int s_clear_uin(void) {
    return ClearUniversalIn(2);
}
static int r_clear_uin(void) {
    /* No library call in use here can raise this input, so the simulator does it; its 0 for
       success is turned into the library's nonzero. */
    return sim_run("set uin 2 7") == 0;
}
static int s_uin_mask(void) {
    return SetUniversalInMask(2, 0);
}
static int r_uin_mask(void) {
    return SetUniversalInMask(2, 1);
}
static int s_ide(void) {
    return SetIdeErr(0);
}
static int r_ide(void) {
    return SetIdeErr(1);
}
static int s_buzzer(void) {
    return StopInsideBuzzer();
}
static int r_buzzer(void) {
    return StartInsideBuzzer(440, 200);
}
static int s_wdt_mask(void) {
    return SetWdtMask(2, 0);
}
static int r_wdt_mask(void) {
    return SetWdtMask(2, 1);
}
static int s_wdt_counter(void) {
    return SetWdtCounter(50);
}
static int r_wdt_counter(void) {
    return SetWdtCounter(100);
}
static int s_clear_event(void) {
    return ClearEvent(4);
}
static int r_clear_event(void) {
    return sim_run("set event 0 0xFF") == 0;
}

/* before must be the register's value after prime_board and again after restore; after is its
   value once call has worked. For ClearEvent, 0xFF becomes 0xDF: one bit goes and the other seven
   must stay. */
static const struct setter {
    const char *request;
    int (*call)(void);
    int (*restore)(void);
    const char *key;
    long before, after;
} setters[] = {
    {"SetWarningOut", s_out, r_out, "out.3", 1, 0},
    {"ClearUniversalIn", s_clear_uin, r_clear_uin, "uin.2", 7, 0},
    {"SetUniversalInMask", s_uin_mask, r_uin_mask, "uin.2.mask", 1, 0},
    {"SetIdeErr", s_ide, r_ide, "ide_err", 1, 0},
    {"StopInsideBuzzer", s_buzzer, r_buzzer, "buzzer.sounding", 1, 0},
    {"SetWdtMask", s_wdt_mask, r_wdt_mask, "wdt.mask2", 1, 0},
    {"SetWdtCounter", s_wdt_counter, r_wdt_counter, "wdt.counter", 100, 50},
    {"ClearEvent", s_clear_event, r_clear_event, "event.0", 0xFF, 0xDF},
};
#define SETTER_COUNT ((int)(sizeof setters / sizeof setters[0]))

/* Every getter reads something other than 0 afterwards, so that the zeros
 * of a failed request cannot be the board's own values. */
static void prime_board(void) {
    int v = 0, i;
    SIM("reset");
    EXPECT_TRUE(SetWarningDOUT(1));
    EXPECT_TRUE(SetWarningOut(2, 1));
    EXPECT_TRUE(SetWarningOut(3, 1));
    SIM("set uin 1 5");
    SIM("set uin 2 7");
    EXPECT_TRUE(SetUniversalInMask(1, 1));
    EXPECT_TRUE(SetUniversalInMask(2, 1));
    EXPECT_TRUE(SetResetMask(1));
    EXPECT_TRUE(SetIdeErr(1));
    SIM("set ide_hard 3");
    EXPECT_TRUE(StartInsideBuzzer(440, 200));
    EXPECT_TRUE(SetWdtMask(2, 1));
    EXPECT_TRUE(SetWdtMask(3, 1));
    /* A time-out first (5 s is the shortest the library sends), then a
     * long countdown that outlasts the run. */
    EXPECT_TRUE(SetWdtCounter(5));
    EXPECT_TRUE(StartWdt());
    /* Polls for up to about 15 seconds, which leaves room beyond the 5-second countdown. The loop
       ends as soon as the time-out flag reads nonzero. */
    for (i = 0; i < 150 && v == 0; ++i) {
        Sleep(100);
        GetWdtTimeout(&v);
    }
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(SetWdtCounter(100));
    EXPECT_TRUE(StartWdt());
    SIM("set event 0 0xFF");
}

/* Marks the buffer so that a parameter the library never wrote can be told from one it set to 0. */
static void fill(int *out, int n) {
    int i;
    for (i = 0; i < n; ++i)
        out[i] = UNTOUCHED;
}

/* The getter fails: result 0 and every out-parameter written as 0. */
static void expect_failed(const struct getter *g, const char *when) {
    int out[2], result, i;
    /* Both places are marked although only the first outs of them are checked. */
    fill(out, 2);
    result = g->call(out);
    if (result != 0) {
        printf("  %s %s: returned %d\n", g->request, when, result);
        /* Counted by hand, since the message has to name the getter and the moment; the run goes
           on to the next check. */
        ++check_case_failures;
    }
    for (i = 0; i < g->outs; ++i)
        if (out[i] != 0) {
            printf("  %s %s: out-parameter %d is 0x%X, not 0\n", g->request, when, i + 1, out[i]);
            ++check_case_failures;
        }
}

/* The getter succeeds with its good values. */
static void expect_good(const struct getter *g, const int *good, const char *when) {
    int out[2], result, i;
    fill(out, 2);
    result = g->call(out);
    /* Any nonzero result counts as success. */
    if (result == 0) {
        printf("  %s %s: returned 0\n", g->request, when);
        ++check_case_failures;
    }
    /* A varying value only has to be nonzero and no longer the marker; the others must equal what
       was recorded in good. */
    for (i = 0; i < g->outs; ++i)
        if (g->varies ? out[i] == 0 || out[i] == UNTOUCHED : out[i] != good[i]) {
            printf("  %s %s: out-parameter %d is %d, expected %d\n", g->request, when, i + 1,
                   out[i], good[i]);
            ++check_case_failures;
        }
}

static const struct getter *getter_named(const char *request) {
    int i;
    /* Stops at the first match. A name that is not in the table falls back to row 0, so a misspelt
       request would test GetDrvVersion. */
    for (i = 0; i < GETTER_COUNT && strcmp(getters[i].request, request); ++i)
        ;
    return &getters[i < GETTER_COUNT ? i : 0];
}

/* Reads from the latest query, so sim_query("stats") has to come first. A call of dump_of in
   between would replace that answer. */
static long stat_of(const char *request) {
    char key[64];
    snprintf(key, sizeof key, "requests.%s", request);
    return sim_get(key);
}

/* Asks for a new dump each time, so the value is the register's state now. A failed query gives
   SIM_MISSING. */
static long dump_of(const char *key) {
    return sim_query("dump") ? sim_get(key) : SIM_MISSING;
}

/* Records each getter's value on the primed board once, then arms one kind of fault after another
   and compares against that record. Each case must leave no fault armed and the board as primed,
   because the next one relies on both. */
static void test_requests(void) {
    int good[GETTER_COUNT][2], i, k;
    HANDLE h = NULL;
    char args[64];

    case_begin("driver opened; board primed so that every getter reads nonzero");
    InitIoctl();
    EXPECT_EQ(GetDrvHandle(&h), 0);
    prime_board();
    for (i = 0; i < GETTER_COUNT; ++i) {
        fill(good[i], 2);
        /* This first reading becomes the reference for the whole run, so it is checked to be
           neither zero nor the marker. */
        EXPECT_TRUE(getters[i].call(good[i]));
        for (k = 0; k < getters[i].outs; ++k)
            if (good[i][k] == 0 || good[i][k] == UNTOUCHED) {
                printf("  %s: out-parameter %d is %d\n", getters[i].request, k + 1, good[i][k]);
                ++check_case_failures;
            }
    }
    case_end();

    case_begin("fail 1: every getter returns 0 and writes zeros; the next call is good again");
    for (i = 0; i < GETTER_COUNT; ++i) {
        /* Armed anew for each getter, since the first call uses it up. The second call shows that
           just one request was affected. */
        SIM("fail 1");
        expect_failed(&getters[i], "after fail 1");
        expect_good(&getters[i], good[i], "after the failure");
    }
    case_end();

    case_begin("fail 2: two calls fail, a third succeeds");
    /* The number counts requests of any kind: GetDrvVersion takes the first failure, GetVoltParam
       the second, and the next GetVoltParam gets through. */
    SIM("fail 2");
    expect_failed(getter_named("GetDrvVersion"), "first of fail 2");
    expect_failed(getter_named("GetVoltParam"), "second of fail 2");
    /* Subtracting the table's start turns the pointer into the index that good[] needs. */
    expect_good(getter_named("GetVoltParam"), good[getter_named("GetVoltParam") - getters],
                "after fail 2");
    EXPECT_EQ(dump_of("fault.fail"), 0);
    case_end();

    case_begin(
        "failcode NAME: that request fails every time, the others succeed, until failcode 0");
    for (i = 0; i < GETTER_COUNT; ++i) {
        /* The witness must send a different request from the failing one. Row 0 serves for all the
           rows but itself, and row 1 stands in there. */
        const struct getter *other = &getters[i == 0 ? 1 : 0];
        snprintf(args, sizeof args, "failcode %s", getters[i].request);
        SIM(args);
        expect_failed(&getters[i], "under failcode");
        expect_good(other, good[i == 0 ? 1 : 0], "beside the failing code");
        /* The second failure shows that failcode is not used up by a call, unlike fail 1. */
        expect_failed(&getters[i], "under failcode, again");
        /* Has to be lifted before the good call below and before the next getter is tried. */
        SIM("failcode 0");
        expect_good(&getters[i], good[i], "after failcode 0");
    }
    case_end();

    case_begin("busy 3: every getter retries and succeeds; the driver saw 4 requests and 3 busy");
    for (i = 0; i < GETTER_COUNT; ++i) {
        long sent, busy;
        if (!EXPECT_TRUE(sim_query("stats")))
            break;
        /* The driver's counters keep growing, so both are noted before the fault and only the
           difference is checked. */
        sent = stat_of(getters[i].request);
        busy = sim_get("answered.busy");
        SIM("busy 3");
        expect_good(&getters[i], good[i], "after busy 3");
        if (!EXPECT_TRUE(sim_query("stats")))
            break;
        /* One library call should make three attempts answered busy and a fourth that succeeds.
           More requests would mean a needless retry, fewer that the fault was not met. */
        if (stat_of(getters[i].request) - sent != 4 || sim_get("answered.busy") - busy != 3) {
            printf("  %s: %ld requests, %ld busy answers\n", getters[i].request,
                   stat_of(getters[i].request) - sent, sim_get("answered.busy") - busy);
            ++check_case_failures;
        }
    }
    case_end();

    case_begin("busy, then fail: the retried request ends in the failure");
    /* Both faults are armed before a single call: it meets two busy answers, retries, and the
       third attempt fails. A failure is not retried, so the call returns 0 and the next one is
       good. */
    SIM("busy 2");
    SIM("fail 1");
    expect_failed(getter_named("GetCurrentTemp"), "after busy 2 and fail 1");
    expect_good(getter_named("GetCurrentTemp"), good[getter_named("GetCurrentTemp") - getters],
                "afterwards");
    case_end();

    case_begin("setters: a failed one returns 0 and leaves the board; a busy one applies once");
    for (i = 0; i < SETTER_COUNT; ++i) {
        const struct setter *s = &setters[i];
        int result;
        SIM("fail 1");
        result = s->call();
        /* The dump is taken after the call, so it shows whether a refused change reached the board
           all the same. The message below reads the key from that same dump. */
        if (result != 0 || dump_of(s->key) != s->before) {
            printf("  %s under fail 1: returned %d, %s is %ld\n", s->request, result, s->key,
                   sim_get(s->key));
            ++check_case_failures;
        }
        snprintf(args, sizeof args, "failcode %s", s->request);
        SIM(args);
        result = s->call();
        /* Cleared straight after the call, whatever it returned, so that the fault cannot reach
           the steps that follow. */
        SIM("failcode 0");
        if (result != 0 || dump_of(s->key) != s->before) {
            printf("  %s under failcode: returned %d, %s is %ld\n", s->request, result, s->key,
                   sim_get(s->key));
            ++check_case_failures;
        }
        SIM("busy 3");
        result = s->call();
        /* After the retries the register must hold the new value, such as 50 in place of 100 for
           the watchdog counter. */
        if (result == 0 || dump_of(s->key) != s->after) {
            printf("  %s after busy 3: returned %d, %s is %ld\n", s->request, result, s->key,
                   sim_get(s->key));
            ++check_case_failures;
        }
        /* Puts the register back for the closing pass, where the getters are compared with good[]
           again; SetIdeErr(0), for one, changes what GetIdeErr reads. */
        EXPECT_TRUE(s->restore());
        EXPECT_EQ(dump_of(s->key), s->before);
    }
    case_end();

    case_begin("faults spent; every getter good; driver refused nothing");
    EXPECT_TRUE(sim_query("dump"));
    EXPECT_EQ(sim_get("fault.busy"), 0);
    EXPECT_EQ(sim_get("fault.fail"), 0);
    EXPECT_EQ(sim_get("fault.fail_code"), 0);
    for (i = 0; i < GETTER_COUNT; ++i)
        expect_good(&getters[i], good[i], "at the end");
    EXPECT_TRUE(sim_query("stats"));
    EXPECT_EQ(sim_get("answered.refused"), 0);
    /* prime_board left the watchdog counting, so it is stopped while the driver handle is still
       open. */
    EXPECT_TRUE(StopWdt());
    EXPECT_TRUE(CloseDrvHandle());
    EndIoctl();
    SIM("reset");
    case_end();
}

/* The driver's service: stopped (start == 0) or started, waiting for the
 * state to settle. */
static int control_driver(int start) {
    SC_HANDLE scm = OpenSCManagerA(NULL, NULL, SC_MANAGER_CONNECT);
    SC_HANDLE svc =
        scm ? OpenServiceA(scm, SERVICE, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS)
            : NULL;
    SERVICE_STATUS st;
    DWORD want = start ? SERVICE_RUNNING : SERVICE_STOPPED, t0;
    int ok = 0;
    if (!svc) {
        printf("  cannot open the service %s (error %lu)\n", SERVICE, GetLastError());
        goto done;
    }
    /* Gives the last message a defined state to print even if no status query succeeds. */
    memset(&st, 0, sizeof st);
    if (start ? !StartServiceA(svc, 0, NULL) : !ControlService(svc, SERVICE_CONTROL_STOP, &st)) {
        printf("  cannot %s %s (error %lu)\n", start ? "start" : "stop", SERVICE, GetLastError());
        goto done;
    }
    /* The start and stop calls may return while the change is still pending, so the state is
       polled every 50 ms for up to 20 seconds. */
    for (t0 = GetTickCount(); GetTickCount() - t0 < SERVICE_WAIT_MS; Sleep(50))
        if (QueryServiceStatus(svc, &st) && st.dwCurrentState == want) {
            ok = 1;
            break;
        }
    if (!ok)
        printf("  %s still in state %lu\n", SERVICE, st.dwCurrentState);
/* Reached from the failures above too, with either handle possibly null, hence the separate tests. */
done:
    if (svc)
        CloseServiceHandle(svc);
    if (scm)
        CloseServiceHandle(scm);
    return ok;
}

/* Follows one client through a stop and restart of the driver. The board is only reset, not
   primed, so a good value may be 0 here and just the getters' results are checked at first. */
static void test_gone(void) {
    int good[GETTER_COUNT][2], i, stopped;
    HANDLE h = NULL;

    case_begin("driver opened; every getter good");
    SIM("reset");
    InitIoctl();
    EXPECT_EQ(GetDrvHandle(&h), 0);
    for (i = 0; i < GETTER_COUNT; ++i) {
        fill(good[i], 2);
        EXPECT_TRUE(getters[i].call(good[i]));
    }
    case_end();

    case_begin("driver stopped while the handle is open: every getter 0 with zeros, setters 0");
    stopped = control_driver(0);
    EXPECT_TRUE(stopped);
    /* A driver that is still running would answer normally and turn one failure into dozens, so
       these checks are skipped if the stop did not work. */
    if (stopped) {
        for (i = 0; i < GETTER_COUNT; ++i)
            expect_failed(&getters[i], "with the driver stopped");
        for (i = 0; i < SETTER_COUNT; ++i)
            EXPECT_EQ(setters[i].call(), 0);
        EXPECT_EQ(StartWdt(), 0);
        EXPECT_EQ(SetWarningDOUT(1), 0);
    }
    case_end();

    case_begin("driver stopped: a fresh GetDrvHandle fails (1, handle -1)");
    /* The old handle is given up and the library set up again, so that the next GetDrvHandle has
       to open the driver anew. */
    CloseDrvHandle();
    EndIoctl();
    InitIoctl();
    /* Cleared first, so that the -1 checked below can only have come from the call. */
    h = NULL;
    EXPECT_EQ(GetDrvHandle(&h), 1);
    EXPECT_EQ((INT_PTR)h, -1);
    expect_failed(&getters[0], "without a handle");
    EndIoctl();
    case_end();

    case_begin("driver started again: a fresh GetDrvHandle works, every getter good");
    EXPECT_TRUE(control_driver(1));
    InitIoctl();
    h = NULL;
    EXPECT_EQ(GetDrvHandle(&h), 0);
    EXPECT_TRUE(h != INVALID_HANDLE_VALUE && h != NULL);
    for (i = 0; i < GETTER_COUNT; ++i)
        expect_good(&getters[i], good[i], "after the restart");
    EXPECT_TRUE(SetWarningDOUT(1));
    EXPECT_TRUE(sim_query("stats"));
    /* One above SIMCTL_HANDLES for the handle this test holds. The handle from before the stop
       must not be counted. */
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
    EXPECT_TRUE(CloseDrvHandle());
    EndIoctl();
    SIM("reset");
    case_end();
}

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    if (argc == 2 && strcmp(argv[1], "requests") == 0)
        test_requests();
    else if (argc == 2 && strcmp(argv[1], "gone") == 0)
        test_gone();
    else {
        /* A wrong or absent word runs no test and ends with 2, so it cannot pass for a good run. */
        fprintf(stderr, "usage: zq_stress_faults requests|gone\n");
        return 2;
    }
    return check_summary();
}
