/* Binds ZQ_IOC.dll the way a caller that knows only names does: LoadLibraryA
 * and GetProcAddress with the plain names. On i386 every call goes through
 * a small assembly probe that pushes the arguments, calls, and measures ESP:
 * with the standard Windows convention the callee removes its arguments.
 * x86-64 has one calling convention, with the arguments in registers, so
 * there the call is a plain one through a pointer.
 *
 *   zq_flat_test absent    the driver is not loaded
 *   zq_flat_test session   the simulated driver runs (zqsimctl beside us)
 */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "sim.h"

#ifdef __i386__
/* cdecl: fn(argv[0], ..., argv[argc-1]); *delta = ESP after the call minus
 * ESP before the arguments were pushed, 0 when the callee removed them. */
int probe_call(FARPROC fn, int argc, const UINT_PTR *argv, int *delta);
/* The frame holds fn at 8(%ebp), argc at 12, argv at 16 and delta at 20. ESI keeps ESP from before
   the pushes; the callee has to preserve it. Arguments are pushed last to first, so argv[0] ends
   up on top. If two arguments were left on the stack, ESP would be 8 lower than ESI and *delta
   would be -8. ESP is then restored from ESI whatever the callee did, so the pops find the saved
   registers. EAX is not touched after the call and carries the result out. */
__asm__(".text\n"
        ".globl _probe_call\n"
        "_probe_call:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %esi\n"
        "    movl 12(%ebp), %ecx\n"
        "    movl 16(%ebp), %edx\n"
        "    movl %esp, %esi\n"
        "1:  testl %ecx, %ecx\n"
        "    jz 2f\n"
        "    pushl -4(%edx,%ecx,4)\n"
        "    decl %ecx\n"
        "    jmp 1b\n"
        "2:  call *8(%ebp)\n"
        "    movl %esp, %ecx\n"
        "    subl %esi, %ecx\n"
        "    movl 20(%ebp), %edx\n"
        "    movl %ecx, (%edx)\n"
        "    movl %esi, %esp\n"
        "    popl %esi\n"
        "    popl %ebp\n"
        "    ret\n");
#else
/* Up to three integer or pointer arguments go in registers; an int
 * parameter reads the low half of its register, and unused registers are
 * ignored, so one pointer type serves every flat function. */
typedef int (*flat_fn3)(UINT_PTR, UINT_PTR, UINT_PTR);
/* argc may be at most 3, the size of the register array. Unused places are passed as 0, and *delta
   is 0 because there is no stack clean-up to measure. */
static int probe_call(FARPROC fn, int argc, const UINT_PTR *argv, int *delta) {
    UINT_PTR a[3] = {0, 0, 0};
    int i;
    for (i = 0; i < argc; ++i)
        a[i] = argv[i];
    *delta = 0;
    /* The step through void (*)(void) keeps GCC from warning about a cast between unlike function
       types. */
    return ((flat_fn3)(void (*)(void))fn)(a[0], a[1], a[2]);
}
#endif

/* The 40 flat functions and their argument counts (ints and pointers). */
static struct {
    const char *name;
    /* Drives three things: how many variadic arguments flat_call reads, how many the probe pushes,
       and the byte count in the decorated name that bind_library looks for. A wrong number here
       shows up on i386 as an unbalanced stack. */
    int argc;
    /* Null until bind_library fills it in; it stays null for a name the library does not export,
       and flat_call then refuses to call it. */
    FARPROC fn;
} flat_fns[] = {
    {"InitIoctl", 0, 0},          {"EndIoctl", 0, 0},         {"GetDrvHandle", 1, 0},
    {"CloseDrvHandle", 0, 0},     {"GetDrvVersion", 2, 0},    {"SetWarningOut", 2, 0},
    {"GetWarningOut", 2, 0},      {"SetWarningDOUT", 1, 0},   {"GetWarningDOUT", 1, 0},
    {"GetUniversalIn", 2, 0},     {"ClearUniversalIn", 1, 0}, {"SetUniversalInMask", 2, 0},
    {"GetUniversalInMask", 2, 0}, {"SetResetMask", 1, 0},     {"GetResetMask", 1, 0},
    {"SetIdeErr", 1, 0},          {"GetIdeErr", 1, 0},        {"GetIdeErrHard", 2, 0},
    {"StartInsideBuzzer", 2, 0},  {"StopInsideBuzzer", 0, 0}, {"ChkInsideBuzzer", 1, 0},
    {"GetVoltParam", 3, 0},       {"GetCurrentVolt", 2, 0},   {"GetFanParam", 2, 0},
    {"GetCurrentFan", 2, 0},      {"GetTempParam", 2, 0},     {"GetCurrentTemp", 2, 0},
    {"SetWdtCounter", 1, 0},      {"GetWdtCounter", 1, 0},    {"SetWdtMask", 2, 0},
    {"GetWdtMask", 2, 0},         {"StartWdt", 0, 0},         {"StopWdt", 0, 0},
    {"RestartWdt", 0, 0},         {"RunningWdt", 1, 0},       {"GetWdtTimeout", 1, 0},
    {"ClearWdtTimeout", 0, 0},    {"GetMonitorSetup", 2, 0},  {"GetEvent", 2, 0},
    {"ClearEvent", 1, 0},
};
#define FLAT_COUNT ((int)(sizeof flat_fns / sizeof flat_fns[0]))

/* Totals over the whole run. They are kept apart from the count of the current case, which
   case_begin clears, so that main can judge the stack balance at the end. */
static int calls, unbalanced;

/* Calls a flat function by name with its arguments (ints or int pointers,
 * each taken as a pointer-sized integer) and checks the stack. */
static int flat_call(const char *name, ...) {
    /* Three is the largest argument count in flat_fns (GetVoltParam). A function with more would
       need a larger array here and in the x86-64 probe_call. */
    UINT_PTR argv[3];
    va_list ap;
    int i, k, delta = 0, result;
    for (i = 0; i < FLAT_COUNT && strcmp(flat_fns[i].name, name); ++i)
        ;
    if (i == FLAT_COUNT || !flat_fns[i].fn) {
        printf("  %s is not bound\n", name);
        ++check_case_failures;
        /* Some callers only test for a nonzero result, which this value would satisfy, so the
           failure has to be counted before returning. */
        return -12345;
    }
    va_start(ap, name);
    /* Reads only as many arguments as the function takes, so a caller may pass more:
       expect_every_operation_fails passes three each time. */
    for (k = 0; k < flat_fns[i].argc; ++k)
        argv[k] = va_arg(ap, UINT_PTR);
    va_end(ap);
    result = probe_call(flat_fns[i].fn, flat_fns[i].argc, argv, &delta);
    ++calls;
    if (delta != 0) {
        ++unbalanced;
        printf("  %s left ESP off by %d\n", name, delta);
        ++check_case_failures;
    }
    return result;
}
/* The name is turned into a string and looked up at run time, so a misspelt one compiles and then
   fails as not bound. The ## drops the comma when there are no arguments, as in FLAT(InitIoctl). */
#define FLAT(name, ...) flat_call(#name, ##__VA_ARGS__)

/* Returns NULL only when the library cannot be loaded; missing names fail the case but let the
   tests go on. The library is not unloaded, because flat_fns keeps pointers into it. */
static HMODULE bind_library(void) {
    HMODULE dll;
    int i;
    case_begin("LoadLibraryA(\"ZQ_Ioc.dll\") and GetProcAddress of the 40 plain names");
    dll = LoadLibraryA("ZQ_Ioc.dll");
    if (!EXPECT_TRUE(dll != NULL)) {
        printf("  LoadLibraryA failed, error %lu\n", GetLastError());
        case_end();
        return NULL;
    }
    for (i = 0; i < FLAT_COUNT; ++i) {
        char decorated[64];
        flat_fns[i].fn = GetProcAddress(dll, flat_fns[i].name);
        if (!flat_fns[i].fn) {
            printf("  %s not found\n", flat_fns[i].name);
            ++check_case_failures;
        }
        /* Only the plain names: no compiler decoration leaks out. */
        snprintf(decorated, sizeof decorated, "_%s@%d", flat_fns[i].name, 4 * flat_fns[i].argc);
        /* The i386 stdcall form has a leading underscore and the argument bytes, four for each
           argument: _GetVoltParam@12 for three. */
        if (GetProcAddress(dll, decorated)) {
            printf("  %s found\n", decorated);
            ++check_case_failures;
        }
        /* Skipping the first character leaves the form without the underscore, GetVoltParam@12,
           which MinGW linkers export by default for stdcall functions. */
        if (GetProcAddress(dll, decorated + 1)) {
            printf("  %s found\n", decorated + 1);
            ++check_case_failures;
        }
    }
    case_end();
    return dll;
}

/* Marks an argument that is an out-parameter of the case. */
#define OUTARG 0x7EEE0000

/* Every operation with valid arguments, for the no-driver checks. */
static const struct {
    /* InitIoctl, EndIoctl and GetDrvHandle are left out, since 0 is not their sign of failure:
       GetDrvHandle returns 1. The arguments have to be valid ones, because a bad one such as
       SetWarningDOUT(2) gives 0 even with a driver and would prove nothing. */
    const char *name;
    int args[3];
} every_operation[] = {
    {"CloseDrvHandle", {0}},
    {"GetDrvVersion", {OUTARG, OUTARG}},
    {"SetWarningOut", {2, 1}},
    {"GetWarningOut", {2, OUTARG}},
    {"SetWarningDOUT", {1}},
    {"GetWarningDOUT", {OUTARG}},
    {"GetUniversalIn", {1, OUTARG}},
    {"ClearUniversalIn", {2}},
    {"SetUniversalInMask", {1, 1}},
    {"GetUniversalInMask", {2, OUTARG}},
    {"SetResetMask", {1}},
    {"GetResetMask", {OUTARG}},
    {"SetIdeErr", {1}},
    {"GetIdeErr", {OUTARG}},
    {"GetIdeErrHard", {1, OUTARG}},
    {"StartInsideBuzzer", {440, 200}},
    {"StopInsideBuzzer", {0}},
    {"ChkInsideBuzzer", {OUTARG}},
    {"GetVoltParam", {3, OUTARG, OUTARG}},
    {"GetCurrentVolt", {0, OUTARG}},
    {"GetFanParam", {6, OUTARG}},
    {"GetCurrentFan", {8, OUTARG}},
    {"GetTempParam", {9, OUTARG}},
    {"GetCurrentTemp", {11, OUTARG}},
    {"SetWdtCounter", {30}},
    {"GetWdtCounter", {OUTARG}},
    {"SetWdtMask", {2, 1}},
    {"GetWdtMask", {3, OUTARG}},
    {"StartWdt", {0}},
    {"StopWdt", {0}},
    {"RestartWdt", {0}},
    {"RunningWdt", {OUTARG}},
    {"GetWdtTimeout", {OUTARG}},
    {"ClearWdtTimeout", {0}},
    {"GetMonitorSetup", {11, OUTARG}},
    {"GetEvent", {13, OUTARG}},
    {"ClearEvent", {13}},
};

/* Every operation of the table must return 0. */
static void expect_every_operation_fails(void) {
    size_t c;
    int i;
    for (c = 0; c < sizeof every_operation / sizeof every_operation[0]; ++c) {
        int out[3] = {0, 0, 0};
        UINT_PTR a[3];
        int result;
        /* An OUTARG becomes the address of the out slot at the same position, other values pass as
           they are. GetVoltParam's {3, OUTARG, OUTARG} turns into 3, &out[1], &out[2]. */
        for (i = 0; i < 3; ++i)
            a[i] = every_operation[c].args[i] == OUTARG ? (UINT_PTR)&out[i]
                                                        : (UINT_PTR)every_operation[c].args[i];
        result = flat_call(every_operation[c].name, a[0], a[1], a[2]);
        if (result != 0) {
            printf("  %s returned %d\n", every_operation[c].name, result);
            ++check_case_failures;
        }
    }
}

/* The first case must run before any InitIoctl call in the process, so no other case may be put
   ahead of it. h is set to NULL before the checks that read it, so that a -1 found there was
   written by the call under test. */
static void test_absent(void) {
    HANDLE h = NULL;

    case_begin("before InitIoctl: GetDrvHandle 1 and -1, every operation 0");
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 1);
    EXPECT_TRUE(h == INVALID_HANDLE_VALUE);
    expect_every_operation_fails();
    case_end();

    case_begin("no driver: GetDrvHandle returns 1 and writes -1");
    FLAT(InitIoctl);
    h = NULL;
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 1);
    EXPECT_EQ((INT_PTR)h, -1);
    case_end();

    case_begin("no driver: every operation returns 0");
    expect_every_operation_fails();
    case_end();

    case_begin("no driver: a second GetDrvHandle fails the same way; EndIoctl twice");
    h = NULL;
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 1);
    EXPECT_EQ((INT_PTR)h, -1);
    FLAT(EndIoctl);
    FLAT(EndIoctl);
    /* After EndIoctl, even called twice, the library must still answer with its normal failure
       result. */
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 1);
    case_end();
}

/* Runs zqsimctl and fails the case when it does not succeed. */
#define SIM(args) EXPECT_EQ(sim_run(args), 0)
/* The sim_get calls that follow read names from the latest query: DUMP comes before registers such
   as out.1, STATS before counters and handles.open. Query again after each change and before
   reading. */
#define DUMP() EXPECT_TRUE(sim_query("dump"))
#define STATS() EXPECT_TRUE(sim_query("stats"))

/* A register set through the control tool and the flat getter that reads
 * it back, converted. */
static const struct {
    const char *set; /* zqsimctl set ... */
    const char *get; /* flat function (item, int*) */
    int item;
    /* Voltage, fan and temperature values are converted as in the C++ class tests. 0x8700 is 135
       with its bytes swapped: read correctly it is far above 499 and gives 0, read in the wrong
       order it would give 10000. */
    int expected;
} readings[] = {
    {"volt 0 10", "GetCurrentVolt", 0, 160},      {"volt 1 10", "GetCurrentVolt", 1, 268},
    {"volt 2 10", "GetCurrentVolt", 2, 640},      {"volt 3 10", "GetCurrentVolt", 3, -266},
    {"volt 4 1", "GetCurrentVolt", 4, -64},       {"volt 5 255", "GetCurrentVolt", 5, 4080},
    {"fan 6 135", "GetCurrentFan", 6, 10000},     {"fan 7 466", "GetCurrentFan", 7, 2897},
    {"fan 8 0x8700", "GetCurrentFan", 8, 0},      {"fan.param 6 1", "GetFanParam", 6, 1350000},
    {"fan.param 7 499", "GetFanParam", 7, 2705},  {"fan.param 8 500", "GetFanParam", 8, 0},
    {"temp 9 -40", "GetCurrentTemp", 9, -40},     {"temp 10 127", "GetCurrentTemp", 10, 127},
    {"temp 11 -128", "GetCurrentTemp", 11, -128}, {"temp.param 9 -1", "GetTempParam", 9, -1},
    {"temp.param 10 55", "GetTempParam", 10, 55}, {"temp.param 11 0", "GetTempParam", 11, 0},
};

/* Voltage parameter pairs: item, first raw, second raw, expected pair. */
static const struct {
    /* The two raw values of an item differ, so mixed-up registers show. Item 5 steps by 16: 25
       gives 400 and 20 gives 320. */
    int item, first, second, mv_first, mv_second;
} volt_params[] = {
    {5, 25, 20, 400, 320},
    {3, 10, 1, -266, -26},
    {4, 1, 10, -64, -640},
    {0, 0, 94, 0, 1504},
};

/* The cases share one board and one library state, so their order matters. The handle opened in
   the second case serves all cases up to the one that calls CloseDrvHandle, and registers keep
   their values until the next reset. */
static void test_session(void) {
    HANDLE h = NULL;
    int a = -1, b = -1, v = -1, i;
    long busy_before, version_before;

    case_begin("board reset through zqsimctl");
    SIM("reset");
    STATS();
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES);
    case_end();

    case_begin("InitIoctl, GetDrvHandle returns 0 and a real handle");
    FLAT(InitIoctl);
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 0);
    EXPECT_TRUE(h != INVALID_HANDLE_VALUE && h != NULL);
    STATS();
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
    case_end();

    case_begin("GetDrvVersion reads the board's version");
    DUMP();
    EXPECT_TRUE(FLAT(GetDrvVersion, &a, &b) != 0);
    EXPECT_EQ(a, sim_get("version.major"));
    EXPECT_EQ(b, sim_get("version.minor"));
    /* With the top bit set, the byte must come back as 255 and not sign-extended to -1. */
    SIM("set version 0 0xFF");
    EXPECT_TRUE(FLAT(GetDrvVersion, &a, &b) != 0);
    EXPECT_EQ(a, 255);
    case_end();

    case_begin("DOUT on, off, read back (and as the board sees it)");
    EXPECT_TRUE(FLAT(SetWarningDOUT, 1) != 0);
    v = -1;
    EXPECT_TRUE(FLAT(GetWarningDOUT, &v) != 0);
    EXPECT_EQ(v, 1);
    DUMP();
    EXPECT_EQ(sim_get("out.1"), 1);
    EXPECT_EQ(sim_get("out.2"), 0);
    EXPECT_TRUE(FLAT(SetWarningDOUT, 0) != 0);
    EXPECT_TRUE(FLAT(GetWarningDOUT, &v) != 0);
    EXPECT_EQ(v, 0);
    DUMP();
    EXPECT_EQ(sim_get("out.1"), 0);
    /* Changes the output without going through the library, so the getter must ask the board and
       not repeat the last value it set. */
    SIM("set dout 1");
    EXPECT_TRUE(FLAT(GetWarningDOUT, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(FLAT(SetWarningDOUT, 2), 0);
    case_end();

    case_begin("warning outputs 2 and 3");
    EXPECT_TRUE(FLAT(SetWarningOut, 3, 1) != 0);
    EXPECT_TRUE(FLAT(GetWarningOut, 3, &v) != 0);
    EXPECT_EQ(v, 1);
    /* v still holds 1 from output 3, so the 0 must have been written by this call. It also shows
       that the two outputs are separate. */
    EXPECT_TRUE(FLAT(GetWarningOut, 2, &v) != 0);
    EXPECT_EQ(v, 0);
    DUMP();
    EXPECT_EQ(sim_get("out.3"), 1);
    /* The register value comes back whole, as 128, neither reduced to 0 or 1 nor sign-extended. */
    SIM("set out 2 0x80");
    EXPECT_TRUE(FLAT(GetWarningOut, 2, &v) != 0);
    EXPECT_EQ(v, 128);
    case_end();

    case_begin("readings at the board's start values (zqsimctl dump)");
    SIM("reset");
    DUMP();
    /* Items share one numbering: voltages are 0 to 5, fans 6 to 8, temperatures 9 to 11. */
    for (i = 0; i < 3; ++i) {
        char name[32];
        snprintf(name, sizeof name, "temp.%d", 9 + i);
        EXPECT_TRUE(FLAT(GetCurrentTemp, 9 + i, &v) != 0);
        EXPECT_EQ(v, sim_get(name));
        snprintf(name, sizeof name, "temp.%d.param", 9 + i);
        EXPECT_TRUE(FLAT(GetTempParam, 9 + i, &v) != 0);
        EXPECT_EQ(v, sim_get(name));
        snprintf(name, sizeof name, "fan.%d", 6 + i);
        EXPECT_TRUE(FLAT(GetCurrentFan, 6 + i, &v) != 0);
        /* The exact speed is compared only when the division leaves no remainder. The library
           rounds to nearest while C cuts off: for 466 it gives 2897 and the integer division 2896. */
        if (sim_get(name) > 0 && 1350000 % sim_get(name) == 0)
            EXPECT_EQ(v, 1350000 / sim_get(name));
        else
            EXPECT_TRUE(v > 0);
    }
    for (i = 0; i < 6; ++i) {
        EXPECT_TRUE(FLAT(GetCurrentVolt, i, &v) != 0);
        /* Only the sign and rough size are checked here, in millivolts: items 3 and 4 are the
           negative voltages. The exact conversion is left to the next case. */
        EXPECT_TRUE(i == 3 || i == 4 ? v < -4000 : v > 1000);
    }
    case_end();

    case_begin("readings set with zqsimctl, converted");
    for (i = 0; i < (int)(sizeof readings / sizeof readings[0]); ++i) {
        char args[64];
        snprintf(args, sizeof args, "set %s", readings[i].set);
        SIM(args);
        v = -1;
        /* Calls flat_call directly because the name comes from the table; FLAT would turn the
           expression itself into the name. */
        EXPECT_TRUE(flat_call(readings[i].get, readings[i].item, &v) != 0);
        if (v != readings[i].expected) {
            printf("  after %s: %s(%d) gave %d, expected %d\n", args, readings[i].get,
                   readings[i].item, v, readings[i].expected);
            ++check_case_failures;
        }
    }
    case_end();

    case_begin("voltage parameter pairs set with zqsimctl");
    for (i = 0; i < (int)(sizeof volt_params / sizeof volt_params[0]); ++i) {
        char args[64];
        snprintf(args, sizeof args, "set volt.param1 %d %d", volt_params[i].item,
                 volt_params[i].first);
        SIM(args);
        snprintf(args, sizeof args, "set volt.param2 %d %d", volt_params[i].item,
                 volt_params[i].second);
        SIM(args);
    }
    /* Reading starts only after all pairs are written, so a write that landed on another item's
       registers would be noticed. */
    for (i = 0; i < (int)(sizeof volt_params / sizeof volt_params[0]); ++i) {
        a = b = -1;
        EXPECT_TRUE(FLAT(GetVoltParam, volt_params[i].item, &a, &b) != 0);
        if (a != volt_params[i].mv_first || b != volt_params[i].mv_second) {
            printf("  GetVoltParam(%d) gave %d, %d, expected %d, %d\n", volt_params[i].item, a, b,
                   volt_params[i].mv_first, volt_params[i].mv_second);
            ++check_case_failures;
        }
    }
    /* Item 6 is out of range: the call returns 0 but must still write -999 to both outputs, which
       start at 0 to make that visible. */
    a = b = 0;
    EXPECT_EQ(FLAT(GetVoltParam, 6, &a, &b), 0);
    EXPECT_EQ(a, -999);
    EXPECT_EQ(b, -999);
    case_end();

    case_begin("monitor setup bits and events");
    SIM("set setup 0 0x40");
    SIM("set setup 1 0x20");
    {
        /* Item numbers are not bit numbers. Bit 6 of setup byte 0 (0x40) answers to item 3 and bit
           5 of byte 1 (0x20) to item 11; the other ten items must stay 0. */
        static const int setup_expected[12] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
        for (i = 0; i < 12; ++i) {
            v = -1;
            EXPECT_TRUE(FLAT(GetMonitorSetup, i, &v) != 0);
            if (v != setup_expected[i]) {
                printf("  GetMonitorSetup(%d) gave %d\n", i, v);
                ++check_case_failures;
            }
        }
    }
    /* Bit 5 of event byte 0 is event 4 and bit 1 of byte 2 is event 10. Clearing event 4 below
       must leave the other one alone, so event.2 still reads 2. */
    SIM("set event 0 0x20");
    SIM("set event 2 0x02");
    EXPECT_TRUE(FLAT(GetEvent, 4, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(GetEvent, 3, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(GetEvent, 10, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(ClearEvent, 4) != 0);
    EXPECT_TRUE(FLAT(GetEvent, 4, &v) != 0);
    EXPECT_EQ(v, 0);
    DUMP();
    EXPECT_EQ(sim_get("event.0"), 0);
    EXPECT_EQ(sim_get("event.2"), 2);
    case_end();

    case_begin("universal inputs, masks and their events");
    /* The mask has to be set before the inputs change. Input 1 is unmasked and raises event 11;
       input 2 is masked, so its value 7 is stored but event 12 stays 0. */
    EXPECT_TRUE(FLAT(SetUniversalInMask, 2, 1) != 0);
    EXPECT_TRUE(FLAT(GetUniversalInMask, 2, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(GetUniversalInMask, 1, &v) != 0);
    EXPECT_EQ(v, 0);
    SIM("set uin 1 5");
    SIM("set uin 2 7");
    EXPECT_TRUE(FLAT(GetUniversalIn, 1, &v) != 0);
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(FLAT(GetUniversalIn, 2, &v) != 0);
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(FLAT(GetEvent, 11, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(GetEvent, 12, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(ClearUniversalIn, 1) != 0);
    EXPECT_TRUE(FLAT(GetUniversalIn, 1, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(ClearEvent, 11) != 0);
    EXPECT_TRUE(FLAT(GetEvent, 11, &v) != 0);
    EXPECT_EQ(v, 0);
    DUMP();
    /* Clearing input 1 must not touch the mask or the value of input 2. */
    EXPECT_EQ(sim_get("uin.2.mask"), 1);
    EXPECT_EQ(sim_get("uin.2"), 7);
    case_end();

    case_begin("reset mask, IDE error flag and hard IDE bits");
    EXPECT_TRUE(FLAT(SetResetMask, 1) != 0);
    EXPECT_TRUE(FLAT(GetResetMask, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(SetIdeErr, 1) != 0);
    EXPECT_TRUE(FLAT(GetIdeErr, &v) != 0);
    EXPECT_EQ(v, 1);
    DUMP();
    EXPECT_EQ(sim_get("reset_mask"), 1);
    EXPECT_EQ(sim_get("ide_err"), 1);
    /* Items 0 and 1 are the two lowest bits: 2 is binary 10 and gives 0 and 1. 0xFD gives the
       opposite, 1 and 0, with all higher bits set to show that they do not leak into the result. */
    SIM("set ide_hard 2");
    EXPECT_TRUE(FLAT(GetIdeErrHard, 0, &a) != 0);
    EXPECT_TRUE(FLAT(GetIdeErrHard, 1, &b) != 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    SIM("set ide_hard 0xFD");
    EXPECT_TRUE(FLAT(GetIdeErrHard, 0, &a) != 0);
    EXPECT_TRUE(FLAT(GetIdeErrHard, 1, &b) != 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    case_end();

    case_begin("internal buzzer: start with 16-bit parameters, check, stop");
    /* Only the low 16 bits of each parameter reach the board: 65537 is 0x10001 and becomes 1, -2
       becomes 0xFFFE. */
    EXPECT_TRUE(FLAT(StartInsideBuzzer, 65537, -2) != 0);
    EXPECT_TRUE(FLAT(ChkInsideBuzzer, &v) != 0);
    EXPECT_EQ(v, 1);
    DUMP();
    EXPECT_EQ(sim_get("buzzer.param1"), 1);
    EXPECT_EQ(sim_get("buzzer.param2"), 0xFFFE);
    EXPECT_TRUE(FLAT(StopInsideBuzzer) != 0);
    EXPECT_TRUE(FLAT(ChkInsideBuzzer, &v) != 0);
    EXPECT_EQ(v, 0);
    case_end();

    case_begin("watchdog: counter, masks, start, stop, restart");
    EXPECT_TRUE(FLAT(SetWdtCounter, 100) != 0);
    EXPECT_TRUE(FLAT(GetWdtCounter, &v) != 0);
    EXPECT_EQ(v, 100);
    EXPECT_TRUE(FLAT(SetWdtMask, 2, 1) != 0);
    EXPECT_TRUE(FLAT(SetWdtMask, 3, 0) != 0);
    EXPECT_TRUE(FLAT(GetWdtMask, 2, &a) != 0);
    EXPECT_TRUE(FLAT(GetWdtMask, 3, &b) != 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    /* A count of 4 is refused. The dump at the end of the case still shows 100, so the refused
       value was not stored. */
    EXPECT_EQ(FLAT(SetWdtCounter, 4), 0);
    EXPECT_TRUE(FLAT(RunningWdt, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(StartWdt) != 0);
    EXPECT_TRUE(FLAT(RunningWdt, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(GetWdtCounter, &v) != 0);
    /* The running watchdog may already have counted down, so up to ten seconds of delay are
       allowed for. */
    EXPECT_TRUE(v >= 90 && v <= 100);
    EXPECT_TRUE(FLAT(StopWdt) != 0);
    EXPECT_TRUE(FLAT(RunningWdt, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(RestartWdt) != 0);
    EXPECT_TRUE(FLAT(RunningWdt, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(FLAT(StopWdt) != 0);
    DUMP();
    EXPECT_EQ(sim_get("wdt.counter"), 100);
    EXPECT_EQ(sim_get("wdt.mask2"), 1);
    EXPECT_EQ(sim_get("wdt.running"), 0);
    case_end();

    case_begin("watchdog expiry: time-out state and event 13, then cleared");
    /* 4 was refused above and 5 is taken, which keeps the wait short. The loop polls up to 60
       times, 250 ms apart, so it gives up after about 15 seconds. */
    EXPECT_TRUE(FLAT(SetWdtCounter, 5) != 0);
    EXPECT_TRUE(FLAT(StartWdt) != 0);
    v = 0;
    for (i = 0; i < 60 && v == 0; ++i) {
        Sleep(250);
        EXPECT_TRUE(FLAT(GetWdtTimeout, &v) != 0);
    }
    /* EXPECT_EQ returns 0 on a mismatch, so the extra query and its details come only when the
       watchdog has not expired. */
    if (!EXPECT_EQ(v, 1) && sim_query("dump"))
        printf("  not expired after 15 s of a 5 s watchdog: %ld ms left, running %ld\n",
               sim_get("wdt.remaining_ms"), sim_get("wdt.running"));
    EXPECT_TRUE(FLAT(RunningWdt, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(GetEvent, 13, &v) != 0);
    EXPECT_EQ(v, 1);
    /* The time-out state and event 13 are cleared by separate calls, and each is read back after
       its own. */
    EXPECT_TRUE(FLAT(ClearWdtTimeout) != 0);
    EXPECT_TRUE(FLAT(GetWdtTimeout, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(FLAT(ClearEvent, 13) != 0);
    EXPECT_TRUE(FLAT(GetEvent, 13, &v) != 0);
    EXPECT_EQ(v, 0);
    case_end();

    case_begin("busy twice, then success: retried, nonzero result");
    STATS();
    /* The counters run on through the session, so only differences count: two busy answers and one
       success make three version requests. */
    busy_before = sim_get("answered.busy");
    version_before = sim_get("requests.GetDrvVersion");
    SIM("busy 2");
    a = b = -1;
    EXPECT_TRUE(FLAT(GetDrvVersion, &a, &b) != 0);
    DUMP();
    EXPECT_EQ(a, sim_get("version.major"));
    EXPECT_EQ(sim_get("fault.busy"), 0);
    STATS();
    EXPECT_EQ(sim_get("answered.busy") - busy_before, 2);
    EXPECT_EQ(sim_get("requests.GetDrvVersion") - version_before, 3);
    case_end();

    case_begin("a failing request returns 0, the next succeeds");
    /* An ordinary failure must not be retried: only one is pending, so a second attempt would
       succeed and the call would not return 0. */
    SIM("fail 1");
    EXPECT_EQ(FLAT(GetWarningDOUT, &v), 0);
    EXPECT_TRUE(FLAT(GetWarningDOUT, &v) != 0);
    SIM("fail 1");
    EXPECT_EQ(FLAT(SetWarningDOUT, 1), 0);
    DUMP();
    /* The output has been 0 since the last reset, so a failed request that still took effect would
       show here as 1. */
    EXPECT_EQ(sim_get("out.1"), 0);
    case_end();

    case_begin("CloseDrvHandle, then requests fail and send nothing; EndIoctl");
    EXPECT_TRUE(FLAT(CloseDrvHandle) != 0);
    STATS();
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES);
    /* Taken after the close, so the equal count at the end shows that neither later GetDrvVersion
       call reached the driver. */
    version_before = sim_get("requests.GetDrvVersion");
    EXPECT_EQ(FLAT(GetDrvVersion, &a, &b), 0);
    EXPECT_EQ(FLAT(CloseDrvHandle), 0);
    FLAT(EndIoctl);
    EXPECT_EQ(FLAT(GetDrvVersion, &a, &b), 0);
    STATS();
    EXPECT_EQ(sim_get("requests.GetDrvVersion"), version_before);
    case_end();

    case_begin("GetDrvHandle(NULL) opens the device and returns 0");
    FLAT(InitIoctl);
    /* Without an out pointer the caller never sees the handle, but the library must keep it: the
       version request and the close below depend on it. */
    EXPECT_EQ(FLAT(GetDrvHandle, NULL), 0);
    STATS();
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
    EXPECT_TRUE(FLAT(GetDrvVersion, &a, &b) != 0);
    EXPECT_TRUE(FLAT(CloseDrvHandle) != 0);
    STATS();
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES);
    case_end();

    case_begin("handle closed behind the library's back: CloseDrvHandle returns 0 and "
               "forgets it, even once the value names a new handle");
    h = NULL;
    EXPECT_EQ(FLAT(GetDrvHandle, &h), 0);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(FLAT(CloseDrvHandle), 0);
    {
        /* Windows hands out the freed value again: a kept stale handle
         * would now reach this one. */
        HANDLE reused =
            CreateFileA("\\\\.\\Zqgauge", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
        EXPECT_TRUE(reused != INVALID_HANDLE_VALUE);
        /* Reuse of the value is usual but not guaranteed, so a different value is only noted and
           does not fail the case. */
        if (reused != h)
            printf("  note: the freed value was not reused (%p, %p)\n", h, reused);
        STATS();
        version_before = sim_get("requests.GetDrvVersion");
        EXPECT_EQ(FLAT(GetDrvVersion, &a, &b), 0);
        EXPECT_EQ(FLAT(CloseDrvHandle), 0);
        STATS();
        EXPECT_EQ(sim_get("requests.GetDrvVersion"), version_before);
        /* The handle opened above must still be counted. Had the library closed it through the old
           value, the count would be back at SIMCTL_HANDLES. */
        EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
        CloseHandle(reused);
    }
    FLAT(EndIoctl);
    case_end();
}

int main(int argc, char **argv) {
    int absent = argc > 1 && strcmp(argv[1], "absent") == 0;
    if (argc != 2 || (!absent && strcmp(argv[1], "session") != 0)) {
        fprintf(stderr, "usage: zq_flat_test absent|session\n");
        return 2;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    /* If the library did not load, no test runs, but the failed binding case still makes the exit
       code 1. */
    if (bind_library()) {
        if (absent)
            test_absent();
        else
            test_session();
#ifdef __i386__
        case_begin("every call left the stack balanced (callee removed its arguments)");
        if (unbalanced)
            printf("  %d of %d calls unbalanced\n", unbalanced, calls);
        /* Must come after case_begin, which sets the count to 0. However many calls were
           unbalanced, case_end records one failed case. */
        check_case_failures = unbalanced;
        case_end();
#endif
    }
    return check_summary();
}
