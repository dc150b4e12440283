// A C++ program linked with the import library that uses the exported
// classes directly: converters, the control object with its copies, and the
// request channel of the base class.
//
//   zq_classes_test absent | session
#include <malloc.h>
#include <string.h>
#include <windows.h>

#include "check.h"
#include "sim.h"
#include "zq_convert.h"
#include "zq_ioctl.h"

namespace {

// One voltage conversion: the item picks the scale and its sign for the raw value. Item 1 expects
// 26 for raw 1 but 268 for raw 10, so the scale has a fraction, and it may be cut off only after
// the multiplication.
struct volt_case {
    int item, raw, mv;
};
const volt_case volt_cases[] = {
    {0, 1, 16},    {1, 1, 26},   {2, 1, 64},   {3, 1, -26},    {4, 1, -64},
    {5, 1, 16},    {0, 10, 160}, {1, 10, 268}, {2, 10, 640},   {3, 10, -266},
    {4, 10, -640}, {5, 10, 160}, {2, 0, 0},    {1, 255, 6854}, {4, 255, -16320},
};

struct fan_case {
    int count, rpm;
};
const fan_case fan_cases[] = {
    {1, 1350000}, {135, 10000}, {466, 2897}, {499, 2705}, {500, 0}, {65535, 0}, {-3, 0},
};

// The raw byte is a two's complement number: 0xD8 is 216, and 216 - 256 = -40. The cases 0x7F and
// 0x80 sit on either side of the sign change.
struct temp_case {
    unsigned char raw;
    int celsius;
};
const temp_case temp_cases[] = {
    {0x00, 0}, {0x28, 40}, {0x7F, 127}, {0x80, -128}, {0xD8, -40}, {0xFF, -1},
};

// Bytes in use in a heap.
SIZE_T busy_bytes(HANDLE heap) {
    PROCESS_HEAP_ENTRY entry;
    // A null lpData makes HeapWalk start at the first entry. Each call then steps on from the
    // entry the last one filled in, so the loop body must not change it.
    entry.lpData = nullptr;
    SIZE_T total = 0;
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            total += entry.cbData;
    return total;
}

void test_converters() {
    case_begin("CZQ_Volt, CZQ_Fan, CZQ_Temp Calc across the DLL boundary");
    CZQ_Volt volt;
    for (const volt_case &c : volt_cases) {
        // No expected value in the table is -1, so a Calc that writes nothing shows as a mismatch.
        // The loops here print the inputs along with the result, and so must count the failure
        // themselves, which EXPECT_EQ would otherwise do.
        int mv = -1;
        volt.Calc(c.item, c.raw, &mv);
        if (mv != c.mv) {
            printf("  CZQ_Volt::Calc(%d, %d) gave %d, expected %d\n", c.item, c.raw, mv, c.mv);
            ++check_case_failures;
        }
    }
    CZQ_Fan fan;
    for (const fan_case &c : fan_cases) {
        int rpm = -1;
        fan.Calc(c.count, &rpm);
        if (rpm != c.rpm) {
            printf("  CZQ_Fan::Calc(%d) gave %d, expected %d\n", c.count, rpm, c.rpm);
            ++check_case_failures;
        }
    }
    CZQ_Temp temp;
    for (const temp_case &c : temp_cases) {
        // Starts at 0 because -1 is a real result here, for raw 0xFF.
        int celsius = 0;
        temp.Calc(c.raw, &celsius);
        if (celsius != c.celsius) {
            printf("  CZQ_Temp::Calc(0x%02X) gave %d, expected %d\n", c.raw, celsius, c.celsius);
            ++check_case_failures;
        }
    }
    // The copy members are exported too; the copies convert alike.
    CZQ_Fan fan2(fan);
    CZQ_Temp temp2;
    temp2 = temp;
    int rpm = 0, celsius = 0;
    // One copy came from the copy constructor and one from assignment, so both kinds are
    // exercised: 1350000 / 450 = 3000, and 0x2A is 42.
    fan2.Calc(450, &rpm);
    temp2.Calc(0x2A, &celsius);
    EXPECT_EQ(rpm, 3000);
    EXPECT_EQ(celsius, 42);
    case_end();

    // The deleting destructors are the DLL's, which has no C run time: it
    // must give the block back to the heap this program's run time
    // (msvcrt.dll) took it from, a heap of its own, not the process heap.
    case_begin("delete through an exported virtual destructor frees into the caller's heap");
    HANDLE crt_heap = reinterpret_cast<HANDLE>(_get_heap_handle());
    EXPECT_TRUE(crt_heap != GetProcessHeap());
    CZQ_Volt *heap_volt = new CZQ_Volt;
    CZQ_Iocall *heap_call = new CZQ_Ioctl;
    // Shows that both blocks really lie in this heap. Without it, the checks after the deletes
    // would also hold for blocks that had never been there.
    EXPECT_TRUE(HeapValidate(crt_heap, 0, heap_volt));
    EXPECT_TRUE(HeapValidate(crt_heap, 0, heap_call));
    delete heap_volt;
    delete heap_call;
    // These checks must follow the deletes directly: an allocation in between could take over a
    // freed address and make it valid again.
    EXPECT_TRUE(!HeapValidate(crt_heap, 0, heap_volt));
    EXPECT_TRUE(!HeapValidate(crt_heap, 0, heap_call));
    // Many cycles: a leak would leave megabytes in use.
    SIZE_T before = busy_bytes(crt_heap);
    for (int i = 0; i < 100000; ++i)
        delete static_cast<CZQ_Iocall *>(new CZQ_Ioctl);
    // The limit is less than one byte for each of the 100000 cycles, so one lost block per cycle
    // exceeds it, while small changes elsewhere in the heap do not.
    EXPECT_TRUE(busy_bytes(crt_heap) < before + 65536);
    case_end();
}

void test_absent() {
    case_begin("CZQ_Ioctl without a driver: GetDrvHandle 1, m_hDriver -1, requests 0");
    CZQ_Ioctl io;
    EXPECT_EQ(io.GetDrvHandle(), 1);
    EXPECT_TRUE(io.m_hDriver == INVALID_HANDLE_VALUE);
    int a = 0, b = 0;
    EXPECT_EQ(io.GetDrvVersion(&a, &b), 0);
    EXPECT_EQ(io.GetCurrentFan(6, &a), 0);
    EXPECT_EQ(io.StartWdt(), 0);
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    case_end();
}

void test_session() {
    case_begin("CZQ_Ioctl: GetDrvHandle 0, m_hDriver and m_hDevice the same handle");
    EXPECT_EQ(sim_run("reset"), 0);
    CZQ_Ioctl io;
    EXPECT_EQ(io.GetDrvHandle(), 0);
    EXPECT_TRUE(io.m_hDriver != INVALID_HANDLE_VALUE);
    EXPECT_TRUE(io.m_hDriver == io.m_hDevice);
    EXPECT_TRUE(sim_query("stats"));
    // SIMCTL_HANDLES is the count expected while this program holds no handle, as the last check
    // of this function shows. The one above it is io's.
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
    case_end();

    case_begin("CZQ_Ioctl operations read what the board holds");
    EXPECT_TRUE(sim_query("dump"));
    int a = -1, b = -1, v = -1;
    EXPECT_TRUE(io.GetDrvVersion(&a, &b) != 0);
    EXPECT_EQ(a, sim_get("version.major"));
    EXPECT_EQ(b, sim_get("version.minor"));
    EXPECT_TRUE(io.GetCurrentTemp(10, &v) != 0);
    EXPECT_EQ(v, sim_get("temp.10"));
    EXPECT_TRUE(io.GetFanParam(8, &v) != 0);
    EXPECT_EQ(v, 1350000 / sim_get("fan.8.param"));
    EXPECT_EQ(sim_run("set volt 4 10"), 0);
    EXPECT_TRUE(io.GetCurrentVolt(4, &v) != 0);
    EXPECT_EQ(v, -640);
    // Item 6 lies past the voltage items 0 to 5. The call reports failure with 0 but still
    // overwrites v, with -999.
    EXPECT_EQ(io.GetCurrentVolt(6, &v), 0);
    EXPECT_EQ(v, -999);
    case_end();

    case_begin("a copy of the control object uses the same handle");
    {
        CZQ_Ioctl copy(io);
        EXPECT_TRUE(copy.m_hDriver == io.m_hDriver);
        EXPECT_TRUE(copy.SetWarningDOUT(1) != 0);
        EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
        EXPECT_EQ(v, 1);
        CZQ_Ioctl assigned;
        assigned = io;
        // Output 1 is the one SetWarningDOUT switched on above, so reading 0 through the other
        // copy shows that this write reached the board.
        EXPECT_TRUE(assigned.SetWarningOut(1, 0) != 0);
        EXPECT_TRUE(copy.GetWarningOut(1, &v) != 0);
        EXPECT_EQ(v, 0);
    }
    // Destroying the copies closed nothing.
    EXPECT_TRUE(sim_query("stats"));
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
    EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
    case_end();

    case_begin("SetWarningOutMask and GetWarningOutMask send nothing");
    EXPECT_TRUE(sim_query("stats"));
    long before = sim_get("requests.SetWarningOut") + sim_get("requests.GetWarningOut");
    io.SetWarningOutMask();
    io.GetWarningOutMask();
    EXPECT_TRUE(sim_query("stats"));
    EXPECT_EQ(sim_get("requests.SetWarningOut") + sim_get("requests.GetWarningOut"), before);
    case_end();

    case_begin("CZQ_Iocall::CommDev sends the record as filled, retrying busy answers");
    {
        // The base class alone, with its request record filled in by hand. It borrows io's handle,
        // which must stay open because io is used again in the next case.
        CZQ_Iocall call;
        unsigned char reply[2] = {0, 0};
        call.m_hDevice = io.m_hDriver;
        call.m_dwIoControlCode = 0xA0286800; // the driver's version request
        call.m_lpInBuffer = nullptr;
        call.m_nInBufferSize = 0;
        call.m_lpOutBuffer = reply;
        call.m_nOutBufferSize = sizeof reply;
        EXPECT_EQ(sim_run("busy 2"), 0);
        // Two busy answers are pending, so only the third attempt can succeed. The fault.busy
        // check below shows that both were used up.
        EXPECT_TRUE(call.CommDev() != 0);
        EXPECT_TRUE(sim_query("dump"));
        EXPECT_EQ(reply[0], sim_get("version.major"));
        EXPECT_EQ(reply[1], sim_get("version.minor"));
        EXPECT_EQ(sim_get("fault.busy"), 0);
        call.m_nOutBufferSize = 1; // a size the driver refuses
        EXPECT_EQ(call.CommDev(), 0);
    }
    case_end();

    case_begin("a second object opens its own handle; CloseDrvHandle closes only it");
    {
        CZQ_Iocall *base = new CZQ_Ioctl;
        CZQ_Ioctl *other = static_cast<CZQ_Ioctl *>(base);
        EXPECT_EQ(other->GetDrvHandle(), 0);
        EXPECT_TRUE(other->m_hDriver != io.m_hDriver);
        EXPECT_TRUE(sim_query("stats"));
        EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 2);
        // Closed before the delete, so the count after it must have dropped by exactly one, and io
        // must still work.
        EXPECT_TRUE(other->CloseDrvHandle() != 0);
        delete base; // through the base's exported virtual destructor
        EXPECT_TRUE(sim_query("stats"));
        EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES + 1);
        EXPECT_TRUE(io.GetWarningDOUT(&v) != 0);
    }
    EXPECT_TRUE(io.CloseDrvHandle() != 0);
    EXPECT_EQ(io.GetWarningDOUT(&v), 0);
    EXPECT_TRUE(sim_query("stats"));
    EXPECT_EQ(sim_get("handles.open"), SIMCTL_HANDLES);
    case_end();
}

} // namespace

int main(int argc, char **argv) {
    bool absent = argc > 1 && strcmp(argv[1], "absent") == 0;
    if (argc != 2 || (!absent && strcmp(argv[1], "session") != 0)) {
        fprintf(stderr, "usage: zq_classes_test absent|session\n");
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The converters need no driver, so they are tested in both modes.
    test_converters();
    if (absent)
        test_absent();
    else
        test_session();
    return check_summary();
}
