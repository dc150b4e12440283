// A program in the Visual C++ ABI (clang-cl) that links the exported
// classes through ZQ_IOC.lib: the converters, the class layout, objects on
// the stack and on the heap, delete through the base, copies, and every
// family of operations against the simulated driver.
//
//   zq_msvc_classes_test absent     the driver is not loaded
//   zq_msvc_classes_test session    the driver runs; run.sh has reset the
//                                   board, then set volt 4 to 10 and the
//                                   count of fan 7 to 466
#include "check.h"
#include "win32.h"
#include "zq_convert.h"
#include "zq_ioctl.h"

// The layout callers compile against: the vftable pointer and the eight
// fields of the request record, then the driver handle. On x86-64 the
// pointers and handles take 8 bytes, and a pointer after a DWORD is
// aligned to 8.
#ifdef _WIN64
const int kIocallSize = 64, kIoctlSize = 72, kOverlapped = 8, kDevice = 56, kDriver = 64;
#else
// Every member is 4 bytes here: the vftable pointer plus eight fields make 36, m_hDevice is the
// last of the eight at 4 + 7 * 4 = 32, and the driver handle brings the total to 40.
const int kIocallSize = 36, kIoctlSize = 40, kOverlapped = 4, kDevice = 32, kDriver = 36;
#endif
// A header change that moves the sizes stops the build here; test_layout adds the field offsets,
// which a size alone would not show.
static_assert(sizeof(CZQ_Iocall) == kIocallSize, "CZQ_Iocall size");
static_assert(sizeof(CZQ_Ioctl) == kIoctlSize, "CZQ_Ioctl size");

namespace {

// Walks both strings to the first difference or the end of a, so a mere prefix fails: "absen"
// against "absent" stops at the terminator and compares it with 't'. Neither pointer may be null.
bool same(const char *a, const char *b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Offsets are taken from the addresses of a live object, because offsetof is only conditionally
// supported for a class with virtual functions.
void test_layout() {
    case_begin(
        "class sizes (36 and 40, 64 and 72 on x86-64); the record's fields in declaration order");
    EXPECT_EQ(sizeof(CZQ_Iocall), kIocallSize);
    EXPECT_EQ(sizeof(CZQ_Ioctl), kIoctlSize);
    CZQ_Ioctl io;
    const char *base = reinterpret_cast<const char *>(&io);
    EXPECT_EQ(reinterpret_cast<const char *>(&io.m_lpOverlapped) - base, kOverlapped);
    EXPECT_EQ(reinterpret_cast<const char *>(&io.m_hDevice) - base, kDevice);
    EXPECT_EQ(reinterpret_cast<const char *>(&io.m_hDriver) - base, kDriver);
    case_end();
}

struct volt_case {
    int item, raw, mv;
};
// The fraction is dropped after the multiplication: item 3 gives -26 for raw 1 but -266 for raw
// 10, not -260. Products outside the int range stop at its limits, and item 6, past the last
// voltage, yields -999. The lowest int is written as a subtraction because 2147483648 does not fit
// an int literal.
const volt_case volt_cases[] = {
    {0, 1, 16},
    {1, 1, 26},
    {2, 1, 64},
    {3, 1, -26},
    {4, 1, -64},
    {5, 1, 16},
    {0, 10, 160},
    {1, 10, 268},
    {2, 10, 640},
    {3, 10, -266},
    {4, 10, -640},
    {5, 10, 160},
    {1, 255, 6854},
    {0, 4007, 64112},
    {3, 1029, -27440},
    {0, 2000000000, 2147483647},
    {3, 2147483647, -2147483647 - 1},
    {6, 10, -999},
};

struct fan_case {
    int count, rpm;
};
// The speed is 1350000 / count, with 0 for anything not above 2700: 499 gives 2705.4 and so 2705,
// while 500 gives exactly 2700 and so 0. Zero and negative counts also give 0.
const fan_case fan_cases[] = {
    {1, 1350000}, {135, 10000}, {466, 2897}, {499, 2705}, {500, 0}, {65535, 0}, {-3, 0}, {0, 0},
};

struct temp_case {
    unsigned char raw;
    int celsius;
};
// The raw byte is a two's complement number: 0xD8 is 216 - 256 = -40.
const temp_case temp_cases[] = {
    {0x00, 0}, {0x28, 40}, {0x7F, 127}, {0x80, -128}, {0xD8, -40}, {0xFF, -1},
};

void test_converters() {
    case_begin("CZQ_Volt, CZQ_Fan, CZQ_Temp Calc across the DLL boundary");
    CZQ_Volt volt;
    for (const volt_case &c : volt_cases) {
        // A start value that no table row expects makes a Calc that writes nothing fail; the fan
        // and temperature loops do the same.
        int mv = 12345;
        volt.Calc(c.item, c.raw, &mv);
        EXPECT_EQ(mv, c.mv);
    }
    CZQ_Fan fan;
    for (const fan_case &c : fan_cases) {
        int rpm = 12345;
        fan.Calc(c.count, &rpm);
        EXPECT_EQ(rpm, c.rpm);
    }
    CZQ_Temp temp;
    for (const temp_case &c : temp_cases) {
        int celsius = 12345;
        temp.Calc(c.raw, &celsius);
        EXPECT_EQ(celsius, c.celsius);
    }
    // The copy members are exported too; assignment returns its target.
    CZQ_Fan fan2(fan);
    CZQ_Temp temp2;
    EXPECT_TRUE(&(temp2 = temp) == &temp2);
    CZQ_Volt volt2;
    EXPECT_TRUE(&(volt2 = volt) == &volt2);
    int rpm = 0, celsius = 0;
    fan2.Calc(450, &rpm);
    temp2.Calc(0x2A, &celsius);
    EXPECT_EQ(rpm, 3000);
    EXPECT_EQ(celsius, 42);
    case_end();
}

// Objects this program allocates are freed by the DLL's deleting
// destructors: from the process heap (this program's operator new, as
// Visual C++'s run time does) and from a heap of another run time.
void test_heap() {
    // HeapValidate on a single block succeeds only while that block is allocated in the given
    // heap, so it serves as the probe before and after each delete.
    case_begin("delete through an exported virtual destructor frees the caller's block");
    HANDLE process = GetProcessHeap();
    CZQ_Volt *volt = new CZQ_Volt;
    CZQ_Iocall *call = new CZQ_Ioctl;
    CZQ_Iocall *base = new CZQ_Iocall;
    EXPECT_TRUE(HeapValidate(process, 0, call));
    int mv = 0;
    volt->Calc(2, 10, &mv);
    EXPECT_EQ(mv, 640);
    delete volt;
    delete call;
    delete base;
    // The deleted pointers are used only as addresses to look up. An allocation between the
    // deletes and these checks could reuse an address and make a freed block look live.
    EXPECT_TRUE(!HeapValidate(process, 0, volt));
    EXPECT_TRUE(!HeapValidate(process, 0, call));
    EXPECT_TRUE(!HeapValidate(process, 0, base));

    HANDLE other = HeapCreate(0, 0, 0);
    EXPECT_TRUE(other != nullptr);
    void *memory = HeapAlloc(other, 0, sizeof(CZQ_Ioctl));
    // Placement new puts the object in a block the process heap does not own, so the delete below
    // passes only if the destructor finds the right heap.
    CZQ_Iocall *foreign = new (memory) CZQ_Ioctl;
    EXPECT_TRUE(HeapValidate(other, 0, memory));
    delete foreign;
    EXPECT_TRUE(!HeapValidate(other, 0, memory));
    // The private heap has to outlive the check above, which needs its handle.
    HeapDestroy(other);
    case_end();
}

void test_absent() {
    case_begin("CZQ_Ioctl without a driver: GetDrvHandle 1, m_hDriver -1, requests 0");
    CZQ_Ioctl io;
    // GetDrvHandle reports success as 0 and failure as 1, the reverse of the other calls, which
    // return 0 on failure.
    EXPECT_EQ(io.GetDrvHandle(), 1);
    EXPECT_TRUE(io.m_hDriver == INVALID_HANDLE_VALUE);
    // Starting from 7 shows that the failed version request still sets its output to 0.
    int a = 7, b = 7;
    EXPECT_EQ(io.GetDrvVersion(&a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(io.GetCurrentFan(6, &a), 0);
    EXPECT_EQ(io.StartWdt(), 0);
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    CZQ_Ioctl *heap = new CZQ_Ioctl;
    EXPECT_EQ(heap->GetDrvHandle(), 1);
    EXPECT_EQ(heap->GetCurrentTemp(9, &a), 0);
    delete heap;
    case_end();
}

// The blocks share one open handle and one board, so their order matters: later reads depend on
// earlier writes, and io is closed only at the end. Each getter overwrites v.
void test_session() {
    case_begin("GetDrvHandle 0; m_hDriver and m_hDevice the same handle; version 2.1");
    CZQ_Ioctl io;
    EXPECT_EQ(io.GetDrvHandle(), 0);
    EXPECT_TRUE(io.m_hDriver != INVALID_HANDLE_VALUE);
    EXPECT_TRUE(io.m_hDriver == io.m_hDevice);
    int a = -1, b = -1, v = -1;
    EXPECT_TRUE(io.GetDrvVersion(&a, &b) != 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    case_end();

    case_begin("voltages, fans and temperatures, converted");
    EXPECT_TRUE(io.GetCurrentVolt(4, &v) != 0);
    EXPECT_EQ(v, -640);
    EXPECT_TRUE(io.GetCurrentVolt(2, &v) != 0);
    EXPECT_EQ(v, 188 * 64);
    EXPECT_TRUE(io.GetVoltParam(5, &a, &b) != 0);
    // Integer division cuts each limit to a whole raw count before scaling: 156 * 11 / 10 is 171,
    // giving 2736, and 156 * 9 / 10 is 140, giving 2240. Reordering the factors would change the
    // expected values.
    EXPECT_EQ(a, 156 * 11 / 10 * 16);
    EXPECT_EQ(b, 156 * 9 / 10 * 16);
    EXPECT_TRUE(io.GetCurrentFan(6, &v) != 0);
    EXPECT_EQ(v, 3000);
    EXPECT_TRUE(io.GetCurrentFan(7, &v) != 0);
    EXPECT_EQ(v, 2897); // 1350000 / 466 = 2896.9957: the fraction carries
    EXPECT_TRUE(io.GetFanParam(8, &v) != 0);
    EXPECT_EQ(v, 2800);
    EXPECT_TRUE(io.GetCurrentTemp(10, &v) != 0);
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(io.GetTempParam(11, &v) != 0);
    EXPECT_EQ(v, 65);
    // Item numbers run on across the sensor kinds: 0 to 5 are voltages, 6 to 8 fans, 9 to 11
    // temperatures. A number of the wrong kind returns 0 and sets the output to -999.
    EXPECT_EQ(io.GetCurrentVolt(6, &v), 0);
    EXPECT_EQ(v, -999);
    EXPECT_EQ(io.GetFanParam(9, &v), 0);
    EXPECT_EQ(v, -999);
    case_end();

    case_begin("warning outputs, universal inputs, reset mask, IDE flags, buzzer");
    EXPECT_TRUE(io.SetWarningDOUT(1) != 0);
    EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.SetWarningOut(3, 1) != 0);
    EXPECT_TRUE(io.GetWarningOut(3, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(io.SetWarningOut(4, 1), 0);
    io.SetWarningOutMask();
    io.GetWarningOutMask();
    EXPECT_TRUE(io.GetUniversalIn(1, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(io.ClearUniversalIn(2) != 0);
    EXPECT_TRUE(io.SetUniversalInMask(2, 1) != 0);
    EXPECT_TRUE(io.GetUniversalInMask(2, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.SetResetMask(1) != 0);
    EXPECT_TRUE(io.GetResetMask(&v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.SetIdeErr(1) != 0);
    EXPECT_TRUE(io.GetIdeErr(&v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.GetIdeErrHard(1, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(io.StartInsideBuzzer(440, 100) != 0);
    EXPECT_TRUE(io.ChkInsideBuzzer(&v) != 0);
    // Only nonzero is required while the buzzer sounds; after the stop the value must be exactly
    // 0.
    EXPECT_TRUE(v != 0);
    EXPECT_TRUE(io.StopInsideBuzzer() != 0);
    EXPECT_TRUE(io.ChkInsideBuzzer(&v) != 0);
    EXPECT_EQ(v, 0);
    case_end();

    case_begin("watchdog, setup bits and events");
    EXPECT_TRUE(io.SetWdtCounter(200) != 0);
    EXPECT_TRUE(io.GetWdtCounter(&v) != 0);
    EXPECT_EQ(v, 200);
    EXPECT_EQ(io.SetWdtCounter(4), 0);
    EXPECT_TRUE(io.SetWdtMask(3, 1) != 0);
    EXPECT_TRUE(io.GetWdtMask(3, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.StartWdt() != 0);
    EXPECT_TRUE(io.RunningWdt(&v) != 0);
    EXPECT_TRUE(v != 0);
    EXPECT_TRUE(io.RestartWdt() != 0);
    EXPECT_TRUE(io.StopWdt() != 0);
    EXPECT_TRUE(io.RunningWdt(&v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(io.GetWdtTimeout(&v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(io.ClearWdtTimeout() != 0);
    EXPECT_TRUE(io.GetMonitorSetup(11, &v) != 0);
    EXPECT_EQ(v, 1);
    EXPECT_TRUE(io.GetEvent(13, &v) != 0);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(io.ClearEvent(12) != 0);
    EXPECT_EQ(io.GetEvent(14, &v), 0);
    EXPECT_EQ(v, -999);
    case_end();

    case_begin("copy and assignment share the handle; destroying them closes nothing");
    {
        CZQ_Ioctl copy(io);
        EXPECT_TRUE(copy.m_hDriver == io.m_hDriver);
        EXPECT_TRUE(copy.SetWarningDOUT(0) != 0);
        EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
        EXPECT_EQ(v, 0);
        CZQ_Ioctl assigned;
        EXPECT_TRUE(&(assigned = io) == &assigned);
        EXPECT_TRUE(assigned.m_hDriver == io.m_hDriver);
        // Warning output 1 is the same output that SetWarningDOUT drives. This write therefore
        // turns the 0 set through copy back into the 1 that io reads after the scope ends.
        EXPECT_TRUE(assigned.SetWarningOut(1, 1) != 0);
        EXPECT_TRUE(copy.GetWarningOut(1, &v) != 0);
        EXPECT_EQ(v, 1);
        CZQ_Iocall record;
        // Assigning to the base type slices: the request record with m_hDevice is copied,
        // m_hDriver is not.
        record = io;
        EXPECT_TRUE(record.m_hDevice == io.m_hDevice);
    }
    // Three objects holding this handle value have just been destroyed; a successful request
    // proves it is still open.
    EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
    EXPECT_EQ(v, 1);
    case_end();

    case_begin("CZQ_Iocall::CommDev sends the record as filled");
    {
        CZQ_Iocall call;
        unsigned char reply[2] = {0, 0};
        call.m_hDevice = io.m_hDriver;
        call.m_dwIoControlCode = 0xA0286800; // the driver's version request
        call.m_lpInBuffer = nullptr;
        call.m_nInBufferSize = 0;
        call.m_lpOutBuffer = reply;
        call.m_nOutBufferSize = sizeof reply;
        EXPECT_TRUE(call.CommDev() != 0);
        EXPECT_EQ(reply[0], 2);
        EXPECT_EQ(reply[1], 1);
        // The other fields keep their values from the first call, so the size alone causes the
        // refusal.
        call.m_nOutBufferSize = 1; // a size the driver refuses
        EXPECT_EQ(call.CommDev(), 0);
    }
    case_end();

    case_begin("an object on the heap opens its own handle; deleted through the base");
    {
        CZQ_Iocall *base = new CZQ_Ioctl;
        CZQ_Ioctl *other = static_cast<CZQ_Ioctl *>(base);
        EXPECT_EQ(other->GetDrvHandle(), 0);
        EXPECT_TRUE(other->m_hDriver != io.m_hDriver);
        EXPECT_TRUE(other->GetCurrentTemp(9, &v) != 0);
        EXPECT_EQ(v, 40);
        // Destruction does not close the handle, so it is closed explicitly before the delete. The
        // request on io afterwards shows that its separate handle is unaffected.
        EXPECT_TRUE(other->CloseDrvHandle() != 0);
        EXPECT_EQ(other->GetCurrentTemp(9, &v), 0);
        delete base;
        EXPECT_TRUE(io.GetCurrentTemp(9, &v) != 0);
    }
    EXPECT_TRUE(io.CloseDrvHandle() != 0);
    EXPECT_EQ(io.GetWarningDOUT(&v), 0);
    case_end();
}

} // namespace

int test_main(int argc, char **argv) {
    // argv holds no program name here: argv[0] is the first real argument, and argc is 1 when the
    // mode is given.
    bool absent = argc == 1 && same(argv[0], "absent");
    if (!absent && !(argc == 1 && same(argv[0], "session"))) {
        out("usage: zq_msvc_classes_test absent|session\n");
        return 2;
    }
    // These three need no driver, so they run in both modes.
    test_layout();
    test_converters();
    test_heap();
    if (absent)
        test_absent();
    else
        test_session();
    return check_summary();
}
