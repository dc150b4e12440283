// What each operation puts on the wire, and what it refuses to send.
#include "fixture.h"

#include "zq_requests.h"

#include <algorithm>
#include <functional>

namespace {

// Targets for the getters in the table below, whose lambdas capture nothing and so need static
// storage. The decoded values are not checked in the tests that use them.
int out1, out2;

// One operation and the exact request it must produce. The two empty markers are strict: the test
// expects a null pointer as well as a zero size, not a buffer of length zero.
struct WireCase {
    const char *name;
    std::function<int(CZQ_Ioctl &)> call;
    DWORD code;
    fake::Bytes in; // empty: no input buffer
    DWORD out_size; // 0: no reply buffer
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside
// WireCase. Without it a failing row would be printed as raw object bytes instead of its name.
void PrintTo(const WireCase &c, std::ostream *os) {
    *os << c.name;
}

// The rows show two ways of choosing an item. Voltage, fan, temperature, setup and event getters
// send no input and ask for the whole reply block, whatever the item: GetFanParam for 8 and
// GetCurrentFan for 6 both request 6 bytes. The getters for warning outputs, universal inputs and
// the watchdog mask send the item number as one input byte and get one byte back. A new row needs
// arguments inside the accepted range, or nothing is sent, and a unique name, which becomes part
// of the test name.
const WireCase kWire[] = {
    {"GetDrvVersion",
     [](CZQ_Ioctl &io) { return io.GetDrvVersion(&out1, &out2); },
     0xA0286800,
     {},
     2},
    {"GetMonitorSetup",
     [](CZQ_Ioctl &io) { return io.GetMonitorSetup(0, &out1); },
     0xA0286840,
     {},
     2},
    {"GetVoltParam",
     [](CZQ_Ioctl &io) { return io.GetVoltParam(5, &out1, &out2); },
     0xA0286880,
     {},
     14},
    {"GetCurrentVolt",
     [](CZQ_Ioctl &io) { return io.GetCurrentVolt(0, &out1); },
     0xA0286884,
     {},
     7},
    {"GetFanParam", [](CZQ_Ioctl &io) { return io.GetFanParam(8, &out1); }, 0xA02868C0, {}, 6},
    {"GetCurrentFan", [](CZQ_Ioctl &io) { return io.GetCurrentFan(6, &out1); }, 0xA02868C4, {}, 6},
    {"GetTempParam", [](CZQ_Ioctl &io) { return io.GetTempParam(11, &out1); }, 0xA0286900, {}, 6},
    {"GetCurrentTemp",
     [](CZQ_Ioctl &io) { return io.GetCurrentTemp(10, &out1); },
     0xA0286904,
     {},
     3},
    {"SetWdtCounter_5", [](CZQ_Ioctl &io) { return io.SetWdtCounter(5); }, 0xA028A940, {0x05}, 0},
    {"SetWdtCounter_255",
     [](CZQ_Ioctl &io) { return io.SetWdtCounter(255); },
     0xA028A940,
     {0xFF},
     0},
    {"GetWdtCounter", [](CZQ_Ioctl &io) { return io.GetWdtCounter(&out1); }, 0xA0286944, {}, 1},
    {"SetWdtMask", [](CZQ_Ioctl &io) { return io.SetWdtMask(3, 1); }, 0xA028A948, {0x03, 0x01}, 0},
    {"GetWdtMask", [](CZQ_Ioctl &io) { return io.GetWdtMask(2, &out1); }, 0xA028E94C, {0x02}, 1},
    {"StartWdt", [](CZQ_Ioctl &io) { return io.StartWdt(); }, 0xA0282950, {}, 0},
    {"StopWdt", [](CZQ_Ioctl &io) { return io.StopWdt(); }, 0xA0282954, {}, 0},
    {"RestartWdt", [](CZQ_Ioctl &io) { return io.RestartWdt(); }, 0xA0282958, {}, 0},
    {"RunningWdt", [](CZQ_Ioctl &io) { return io.RunningWdt(&out1); }, 0xA028695C, {}, 1},
    {"GetWdtTimeout", [](CZQ_Ioctl &io) { return io.GetWdtTimeout(&out1); }, 0xA0286960, {}, 1},
    {"ClearWdtTimeout", [](CZQ_Ioctl &io) { return io.ClearWdtTimeout(); }, 0xA0282964, {}, 0},
    {"SetWarningOut",
     [](CZQ_Ioctl &io) { return io.SetWarningOut(3, 1); },
     0xA028A980,
     {0x03, 0x01},
     0},
    {"GetWarningOut",
     [](CZQ_Ioctl &io) { return io.GetWarningOut(2, &out1); },
     0xA0286984,
     {0x02},
     1},
    {"SetWarningDOUT",
     [](CZQ_Ioctl &io) { return io.SetWarningDOUT(1); },
     0xA028A980,
     {0x01, 0x01},
     0},
    {"SetWarningDOUT_off",
     [](CZQ_Ioctl &io) { return io.SetWarningDOUT(0); },
     0xA028A980,
     {0x01, 0x00},
     0},
    {"GetWarningDOUT",
     [](CZQ_Ioctl &io) { return io.GetWarningDOUT(&out1); },
     0xA0286984,
     {0x01},
     1},
    {"GetUniversalIn",
     [](CZQ_Ioctl &io) { return io.GetUniversalIn(2, &out1); },
     0xA028E9C0,
     {0x02},
     1},
    {"ClearUniversalIn",
     [](CZQ_Ioctl &io) { return io.ClearUniversalIn(1); },
     0xA028A9C4,
     {0x01},
     0},
    {"SetUniversalInMask",
     [](CZQ_Ioctl &io) { return io.SetUniversalInMask(2, 1); },
     0xA028A9C8,
     {0x02, 0x01},
     0},
    {"GetUniversalInMask",
     [](CZQ_Ioctl &io) { return io.GetUniversalInMask(1, &out1); },
     0xA028E9CC,
     {0x01},
     1},
    {"SetResetMask", [](CZQ_Ioctl &io) { return io.SetResetMask(1); }, 0xA028AA00, {0x01}, 0},
    {"GetResetMask", [](CZQ_Ioctl &io) { return io.GetResetMask(&out1); }, 0xA0286A04, {}, 1},
    {"SetIdeErr", [](CZQ_Ioctl &io) { return io.SetIdeErr(0); }, 0xA028AA40, {0x00}, 0},
    {"GetIdeErr", [](CZQ_Ioctl &io) { return io.GetIdeErr(&out1); }, 0xA0286A44, {}, 1},
    {"GetIdeErrHard", [](CZQ_Ioctl &io) { return io.GetIdeErrHard(0, &out1); }, 0xA0286A48, {}, 1},
    {"GetEvent", [](CZQ_Ioctl &io) { return io.GetEvent(13, &out1); }, 0xA0286A80, {}, 4},
    {"ClearEvent_5",
     [](CZQ_Ioctl &io) { return io.ClearEvent(5); },
     0xA028AA84,
     {0x01, 0, 0, 0},
     0},
    {"ClearEvent_3",
     [](CZQ_Ioctl &io) { return io.ClearEvent(3); },
     0xA028AA84,
     {0x40, 0, 0, 0},
     0},
    {"ClearEvent_10",
     [](CZQ_Ioctl &io) { return io.ClearEvent(10); },
     0xA028AA84,
     {0, 0, 0x02, 0},
     0},
    {"StartInsideBuzzer",
     [](CZQ_Ioctl &io) { return io.StartInsideBuzzer(65537, -2); },
     0xA028B000,
     {0x01, 0x00, 0xFE, 0xFF},
     0},
    {"StartInsideBuzzer_plain",
     [](CZQ_Ioctl &io) { return io.StartInsideBuzzer(0x1234, 0x00AB); },
     0xA028B000,
     {0x34, 0x12, 0xAB, 0x00},
     0},
    {"StopInsideBuzzer", [](CZQ_Ioctl &io) { return io.StopInsideBuzzer(); }, 0xA0283004, {}, 0},
    {"ChkInsideBuzzer", [](CZQ_Ioctl &io) { return io.ChkInsideBuzzer(&out1); }, 0xA0287008, {}, 1},
};

// OpenDriver is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base and make its members ambiguous.
class Wire : public OpenDriver, public ::testing::WithParamInterface<WireCase> {};

TEST_P(Wire, SendsOneRequestWithTheCodeBytesAndReplySizeOfTheDriverTable) {
    const WireCase &c = GetParam();
    // Only the return value is arranged, with no reply bytes, since this test looks at the request
    // and not at decoding. The value is neither 0 nor 1, so a result reduced to true or false
    // would be noticed.
    kernel.reply(0x5A);
    // The kernel's own success value comes back unreduced.
    EXPECT_EQ(c.call(io), 0x5A);
    // This also checks that the operation made exactly one request; the fixture cleared nothing
    // but the opens, so an extra request from opening would show up here as well.
    const fake::Request &r = only_request();
    EXPECT_EQ(r.handle, fake::Kernel::handle());
    EXPECT_EQ(r.code, c.code);
    // The bytes pin down narrowing and bit order. StartInsideBuzzer(65537, -2) keeps the low 16
    // bits of each argument, 0x0001 and 0xFFFE, and stores them low byte first as 01 00 FE FF.
    // ClearEvent sends a four-byte mask in which the event number is not the bit number: event 5
    // sets bit 0 of the first byte, event 3 sets bit 6 of it, and event 10 sets bit 1 of the third
    // byte.
    EXPECT_EQ(r.in, c.in);
    EXPECT_EQ(r.in_size, c.in.size());
    EXPECT_EQ(r.in_null, c.in.empty());
    EXPECT_EQ(r.out_size, c.out_size);
    EXPECT_EQ(r.out_null, c.out_size == 0);
    // These two belong together: a DeviceIoControl call without an overlapped structure must
    // supply an address for the returned byte count.
    EXPECT_TRUE(r.bytes_returned_given);
    EXPECT_TRUE(r.overlapped_null);
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, Wire, ::testing::ValuesIn(kWire),
                         [](const ::testing::TestParamInfo<WireCase> &i) { return i.param.name; });

// Rebuilds each code from its table fields with the Windows macro, independently of the literal
// codes in the rows above. Such a code holds the device type from bit 16 up, the access in bits 14
// and 15, the function from bit 2 and the method in the lowest two bits. For GetWdtMask,
// 0xA028E94C splits into device 0xA028, access 3 for read and write, function 0xA53 and method 0.
TEST(RequestTable, CodesAreTheKernelsControlCodeLayout) {
    // Indexed by the table's access field, so the order matters: 0 is any, 1 read, 2 write and 3
    // both.
    const DWORD access[] = {FILE_ANY_ACCESS, FILE_READ_ACCESS, FILE_WRITE_ACCESS,
                            FILE_READ_ACCESS | FILE_WRITE_ACCESS};
    // The request enumerators must run from 0 without gaps and in the same order as zq_requests,
    // because the loop uses one index for both.
    for (int i = 0; i < ZQ_REQ_COUNT; ++i) {
        const zq_request_info &r = zq_requests[i];
        EXPECT_EQ(zq_request_code(static_cast<zq_request>(i)),
                  CTL_CODE(0xA028, r.function, METHOD_BUFFERED, access[r.access]))
            << r.name;
    }
}

// The library's buffers are sized by these bounds: a table entry beyond one
// would be written past a buffer's end, a bound above every entry hides a
// stale one.
TEST(RequestTable, BufferBoundsAreTheLargestSizesInTheTable) {
    // In the rows of kWire the largest reply is the 14 bytes of GetVoltParam and the largest input
    // is 4 bytes, used by ClearEvent and StartInsideBuzzer. A table entry larger than the current
    // maximum needs its bound raised in the same change.
    unsigned largest_reply = 0, largest_input = 0;
    for (const zq_request_info &r : zq_requests) {
        largest_reply = std::max(largest_reply, r.out_size);
        largest_input = std::max(largest_input, r.in_size);
    }
    EXPECT_EQ(largest_reply, ZQ_MAX_REPLY_SIZE);
    EXPECT_EQ(largest_input, ZQ_MAX_INPUT_SIZE);
}

// The item ranges index the per-item tables and, one after the other, the
// setup bits; the watchdog's is the last event bit.
TEST(RequestTable, ItemRangesMatchTheirTables) {
    // sizeof counts bytes, so these comparisons work as entry counts only while the tables have
    // one-byte elements. With voltage items 0 to 5 the left side is 5 - 0 + 1 = 6.
    EXPECT_EQ(ZQ_VOLT_LAST - ZQ_VOLT_FIRST + 1, int(sizeof zq_volt_slot));
    // Voltages, fans and temperatures share one numbering without gaps: 0 to 5, 6 to 8 and 9 to
    // 11. Widening one group therefore shifts the groups after it and changes the total of 12
    // setup items.
    EXPECT_EQ(ZQ_FAN_FIRST, ZQ_VOLT_LAST + 1);
    EXPECT_EQ(ZQ_TEMP_FIRST, ZQ_FAN_LAST + 1);
    EXPECT_EQ(ZQ_TEMP_LAST - ZQ_TEMP_FIRST + 1, int(sizeof zq_temp_param_offset));
    EXPECT_EQ(ZQ_TEMP_LAST - ZQ_TEMP_FIRST + 1, int(sizeof zq_temp_reading_offset));
    EXPECT_EQ(ZQ_TEMP_LAST + 1, ZQ_SETUP_ITEMS);
    // The watchdog event follows directly after the universal input events and must stay last,
    // because the number of events is derived from it here.
    EXPECT_EQ(ZQ_EVENT_WDT, ZQ_EVENT_UIN_LAST + 1);
    EXPECT_EQ(ZQ_EVENT_WDT + 1, ZQ_EVENT_ITEMS);
}

// Out of range: 0 returned, nothing sent, -999 in every out-parameter.
struct RejectCase {
    const char *name;
    // The test passes in the addresses, so each row starts from fresh marker values. Rows without
    // out-parameters ignore both pointers.
    std::function<int(CZQ_Ioctl &, int *, int *)> call;
    int outs; // out-parameters that must read -999
};

void PrintTo(const RejectCase &c, std::ostream *os) {
    *os << c.name;
}

// Most rows sit one step outside a range: fans 5 and 9 surround 6 to 8, and watchdog counts 4 and
// 256 surround 5 to 255. Where a call takes two arguments to check, only one is wrong, so the row
// fails if that single check is lost. SetWdtCounter(-5) guards against narrowing before the check:
// cut to a byte, -5 becomes 251, which would look valid.
const RejectCase kRejects[] = {
    {"SetWarningOut_output_0", [](CZQ_Ioctl &io, int *, int *) { return io.SetWarningOut(0, 1); },
     0},
    {"SetWarningOut_output_4", [](CZQ_Ioctl &io, int *, int *) { return io.SetWarningOut(4, 0); },
     0},
    {"SetWarningOut_state_2", [](CZQ_Ioctl &io, int *, int *) { return io.SetWarningOut(1, 2); },
     0},
    {"SetWarningOut_state_-1", [](CZQ_Ioctl &io, int *, int *) { return io.SetWarningOut(1, -1); },
     0},
    {"SetWarningDOUT_2", [](CZQ_Ioctl &io, int *, int *) { return io.SetWarningDOUT(2); }, 0},
    {"GetWarningOut_0", [](CZQ_Ioctl &io, int *a, int *) { return io.GetWarningOut(0, a); }, 1},
    {"GetWarningOut_4", [](CZQ_Ioctl &io, int *a, int *) { return io.GetWarningOut(4, a); }, 1},
    {"GetUniversalIn_0", [](CZQ_Ioctl &io, int *a, int *) { return io.GetUniversalIn(0, a); }, 1},
    {"GetUniversalIn_3", [](CZQ_Ioctl &io, int *a, int *) { return io.GetUniversalIn(3, a); }, 1},
    {"ClearUniversalIn_0", [](CZQ_Ioctl &io, int *, int *) { return io.ClearUniversalIn(0); }, 0},
    {"ClearUniversalIn_3", [](CZQ_Ioctl &io, int *, int *) { return io.ClearUniversalIn(3); }, 0},
    {"SetUniversalInMask_input_0",
     [](CZQ_Ioctl &io, int *, int *) { return io.SetUniversalInMask(0, 1); }, 0},
    {"SetUniversalInMask_input_3",
     [](CZQ_Ioctl &io, int *, int *) { return io.SetUniversalInMask(3, 0); }, 0},
    {"SetUniversalInMask_mask_-1",
     [](CZQ_Ioctl &io, int *, int *) { return io.SetUniversalInMask(1, -1); }, 0},
    {"SetUniversalInMask_mask_2",
     [](CZQ_Ioctl &io, int *, int *) { return io.SetUniversalInMask(2, 2); }, 0},
    {"GetUniversalInMask_0",
     [](CZQ_Ioctl &io, int *a, int *) { return io.GetUniversalInMask(0, a); }, 1},
    {"GetUniversalInMask_3",
     [](CZQ_Ioctl &io, int *a, int *) { return io.GetUniversalInMask(3, a); }, 1},
    {"SetResetMask_-1", [](CZQ_Ioctl &io, int *, int *) { return io.SetResetMask(-1); }, 0},
    {"SetResetMask_2", [](CZQ_Ioctl &io, int *, int *) { return io.SetResetMask(2); }, 0},
    {"SetIdeErr_-1", [](CZQ_Ioctl &io, int *, int *) { return io.SetIdeErr(-1); }, 0},
    {"SetIdeErr_2", [](CZQ_Ioctl &io, int *, int *) { return io.SetIdeErr(2); }, 0},
    {"GetIdeErrHard_-1", [](CZQ_Ioctl &io, int *a, int *) { return io.GetIdeErrHard(-1, a); }, 1},
    {"GetIdeErrHard_2", [](CZQ_Ioctl &io, int *a, int *) { return io.GetIdeErrHard(2, a); }, 1},
    {"GetVoltParam_-1", [](CZQ_Ioctl &io, int *a, int *b) { return io.GetVoltParam(-1, a, b); }, 2},
    {"GetVoltParam_6", [](CZQ_Ioctl &io, int *a, int *b) { return io.GetVoltParam(6, a, b); }, 2},
    {"GetCurrentVolt_-1", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentVolt(-1, a); }, 1},
    {"GetCurrentVolt_6", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentVolt(6, a); }, 1},
    {"GetFanParam_5", [](CZQ_Ioctl &io, int *a, int *) { return io.GetFanParam(5, a); }, 1},
    {"GetFanParam_9", [](CZQ_Ioctl &io, int *a, int *) { return io.GetFanParam(9, a); }, 1},
    {"GetCurrentFan_5", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentFan(5, a); }, 1},
    {"GetCurrentFan_9", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentFan(9, a); }, 1},
    {"GetTempParam_8", [](CZQ_Ioctl &io, int *a, int *) { return io.GetTempParam(8, a); }, 1},
    {"GetTempParam_12", [](CZQ_Ioctl &io, int *a, int *) { return io.GetTempParam(12, a); }, 1},
    {"GetCurrentTemp_8", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentTemp(8, a); }, 1},
    {"GetCurrentTemp_12", [](CZQ_Ioctl &io, int *a, int *) { return io.GetCurrentTemp(12, a); }, 1},
    {"SetWdtCounter_4", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtCounter(4); }, 0},
    {"SetWdtCounter_256", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtCounter(256); }, 0},
    {"SetWdtCounter_-5", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtCounter(-5); }, 0},
    {"SetWdtMask_1_0", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtMask(1, 0); }, 0},
    {"SetWdtMask_4_1", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtMask(4, 1); }, 0},
    {"SetWdtMask_2_-1", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtMask(2, -1); }, 0},
    {"SetWdtMask_3_2", [](CZQ_Ioctl &io, int *, int *) { return io.SetWdtMask(3, 2); }, 0},
    {"GetWdtMask_1", [](CZQ_Ioctl &io, int *a, int *) { return io.GetWdtMask(1, a); }, 1},
    {"GetWdtMask_4", [](CZQ_Ioctl &io, int *a, int *) { return io.GetWdtMask(4, a); }, 1},
    {"GetMonitorSetup_-1", [](CZQ_Ioctl &io, int *a, int *) { return io.GetMonitorSetup(-1, a); },
     1},
    {"GetMonitorSetup_12", [](CZQ_Ioctl &io, int *a, int *) { return io.GetMonitorSetup(12, a); },
     1},
    {"GetEvent_-1", [](CZQ_Ioctl &io, int *a, int *) { return io.GetEvent(-1, a); }, 1},
    {"GetEvent_14", [](CZQ_Ioctl &io, int *a, int *) { return io.GetEvent(14, a); }, 1},
    {"ClearEvent_-1", [](CZQ_Ioctl &io, int *, int *) { return io.ClearEvent(-1); }, 0},
    {"ClearEvent_14", [](CZQ_Ioctl &io, int *, int *) { return io.ClearEvent(14); }, 0},
};

class Reject : public OpenDriver, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(Reject, ReturnsZeroSendsNothingAndMarksTheOutParameters) {
    const RejectCase &c = GetParam();
    // An arbitrary marker that differs from -999, so an untouched variable can be told from one
    // that was written.
    int a = 12345, b = 12345;
    EXPECT_EQ(c.call(io, &a, &b), 0);
    // A return of 0 is also what a failed request gives; the empty list shows that the call was
    // refused before reaching the driver.
    EXPECT_TRUE(kernel.requests.empty());
    // For GetVoltParam_6, outs is 2 and both variables must read -999. For GetFanParam_5 it is 1,
    // so a reads -999 and b keeps 12345. For setters it is 0 and both keep their marker.
    EXPECT_EQ(a, c.outs >= 1 ? -999 : 12345);
    EXPECT_EQ(b, c.outs >= 2 ? -999 : 12345);
}

INSTANTIATE_TEST_SUITE_P(EveryCheckedArgument, Reject, ::testing::ValuesIn(kRejects),
                         [](const ::testing::TestParamInfo<RejectCase> &i) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the minus sign is replaced: GetEvent_-1 runs as
                             // GetEvent_m1.
                             std::string n = i.param.name;
                             for (char &ch : n)
                                 if (ch == '-')
                                     ch = 'm';
                             return n;
                         });

// The widest accepted values are sent, not refused.
TEST_F(OpenDriver, BoundaryValuesInsideTheRangesAreSent) {
    // One variable serves all getters, even twice in GetVoltParam, because only the return value
    // matters here.
    int v = 0;
    // No reply is arranged, so a nonzero result is the fake driver's default answer, while a
    // refusal would give 0. Several of these calls take the end of a range that kWire does not,
    // such as voltage item 0 here and item 5 there.
    EXPECT_NE(io.SetWarningOut(1, 0), 0);
    EXPECT_NE(io.GetUniversalIn(1, &v), 0);
    EXPECT_NE(io.GetUniversalInMask(2, &v), 0);
    EXPECT_NE(io.SetUniversalInMask(1, 0), 0);
    EXPECT_NE(io.SetResetMask(0), 0);
    EXPECT_NE(io.SetIdeErr(1), 0);
    EXPECT_NE(io.GetIdeErrHard(1, &v), 0);
    EXPECT_NE(io.GetVoltParam(0, &v, &v), 0);
    EXPECT_NE(io.GetCurrentVolt(5, &v), 0);
    EXPECT_NE(io.GetCurrentFan(8, &v), 0);
    EXPECT_NE(io.GetCurrentTemp(11, &v), 0);
    EXPECT_NE(io.GetWdtMask(3, &v), 0);
    EXPECT_NE(io.SetWdtMask(2, 0), 0);
    EXPECT_NE(io.GetMonitorSetup(11, &v), 0);
    EXPECT_NE(io.GetEvent(0, &v), 0);
    EXPECT_NE(io.ClearEvent(0), 0);
    // One request for each of the 16 calls above; adding a call means raising this number.
    EXPECT_EQ(kernel.requests.size(), 16u);
}

// A null out-parameter from a caller must not crash the host program.
TEST_F(OpenDriver, NullOutParametersAreRefusedBeforeAnythingIsSent) {
    // The valid address for getters with two out-parameters, which appear twice with each pointer
    // null in turn, since each needs its own check.
    int v = 0;
    // These lambdas capture the fixture's own object, so the list is local and not a static table
    // like the others. GetWarningOut(9, nullptr) has both a bad item and a null address: the range
    // failure must not write its -999 through the null pointer.
    const std::function<int()> getters[] = {
        [&] { return io.GetDrvVersion(nullptr, &v); },
        [&] { return io.GetDrvVersion(&v, nullptr); },
        [&] { return io.GetWarningOut(1, nullptr); },
        [&] { return io.GetWarningOut(9, nullptr); },
        [&] { return io.GetWarningDOUT(nullptr); },
        [&] { return io.GetUniversalIn(1, nullptr); },
        [&] { return io.GetUniversalInMask(1, nullptr); },
        [&] { return io.GetResetMask(nullptr); },
        [&] { return io.GetIdeErr(nullptr); },
        [&] { return io.GetIdeErrHard(0, nullptr); },
        [&] { return io.ChkInsideBuzzer(nullptr); },
        [&] { return io.GetVoltParam(0, nullptr, &v); },
        [&] { return io.GetVoltParam(0, &v, nullptr); },
        [&] { return io.GetCurrentVolt(0, nullptr); },
        [&] { return io.GetFanParam(6, nullptr); },
        [&] { return io.GetCurrentFan(6, nullptr); },
        [&] { return io.GetTempParam(9, nullptr); },
        [&] { return io.GetCurrentTemp(9, nullptr); },
        [&] { return io.GetWdtCounter(nullptr); },
        [&] { return io.GetWdtMask(2, nullptr); },
        [&] { return io.RunningWdt(nullptr); },
        [&] { return io.GetWdtTimeout(nullptr); },
        [&] { return io.GetMonitorSetup(0, nullptr); },
        [&] { return io.GetEvent(0, nullptr); },
    };
    for (const auto &g : getters)
        EXPECT_EQ(g(), 0);
    // Requests accumulate over the loop, so this one check covers all the getters.
    EXPECT_TRUE(kernel.requests.empty());
}

// The fixture has already opened the device, so an empty list means that these operations send
// nothing themselves, not that there was no handle to send with.
TEST_F(OpenDriver, OutputMaskOperationsDoNothing) {
    io.SetWarningOutMask();
    io.GetWarningOutMask();
    EXPECT_TRUE(kernel.requests.empty());
}

} // namespace
