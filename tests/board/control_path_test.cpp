// The simulation control path: setting registers, faults, dump and counters.
#include "board_fixture.h"

namespace {

// Drives the simulated board through its control requests and checks what that does to library
// answers, to the dump and to the counters. The tests set registers with set and arm faults with
// control_u32, send library requests with call or ok, and use raw where the size or code itself is
// under test. The board keeps its state from step to step, so a test that arms a fault must send
// its library requests in the order in which the fault is to be used up. Dumps taken before and
// after show whether a refused request or a reset left the expected state.
struct SetCase {
    uint8_t reg, index;
    int32_t value;
    zq_request read;
    Bytes read_in;
    size_t offset; // of the value in the reply
    Bytes expect;  // reply bytes from offset
};

TEST_F(BoardTest, ControlPathSetsWhatTheLibraryReads) {
    // Offsets follow the reply layouts. Voltage limits take two bytes per slot, so item 4 in slot
    // 5 has its first limit at 5 * 2 = 10. Fans take two bytes each, low byte first, so item 7
    // starts at (7 - 6) * 2 = 2 and 500 reads as 0xF4, 0x01. Temperatures are single signed bytes,
    // so -5 is 0xFB. The setup and version cases also cover the neighbouring byte, which must keep
    // its start value.
    const SetCase cases[] = {
        // voltage items map to the driver's slots: item 3 is slot 6, 5 slot 0
        {ZQ_SIM_REG_VOLT, 3, 123, ZQ_REQ_GET_CURRENT_VOLT, {}, 6, {123}},
        {ZQ_SIM_REG_VOLT, 5, 255, ZQ_REQ_GET_CURRENT_VOLT, {}, 0, {255}},
        {ZQ_SIM_REG_VOLT_SLOT, 1, 77, ZQ_REQ_GET_CURRENT_VOLT, {}, 1, {77}},
        {ZQ_SIM_REG_VOLT_PARAM1, 4, 9, ZQ_REQ_GET_VOLT_PARAM, {}, 10, {9}},
        {ZQ_SIM_REG_VOLT_PARAM2, 5, 20, ZQ_REQ_GET_VOLT_PARAM, {}, 1, {20}},
        {ZQ_SIM_REG_FAN, 7, 500, ZQ_REQ_GET_CURRENT_FAN, {}, 2, {0xF4, 0x01}},
        {ZQ_SIM_REG_FAN, 8, 65535, ZQ_REQ_GET_CURRENT_FAN, {}, 4, {0xFF, 0xFF}},
        {ZQ_SIM_REG_FAN_PARAM, 6, 135, ZQ_REQ_GET_FAN_PARAM, {}, 0, {0x87, 0x00}},
        {ZQ_SIM_REG_TEMP, 10, -5, ZQ_REQ_GET_CURRENT_TEMP, {}, 1, {0xFB}},
        {ZQ_SIM_REG_TEMP, 11, -128, ZQ_REQ_GET_CURRENT_TEMP, {}, 2, {0x80}},
        {ZQ_SIM_REG_TEMP_PARAM, 10, 127, ZQ_REQ_GET_TEMP_PARAM, {}, 2, {0x7F, 0x00}},
        {ZQ_SIM_REG_SETUP, 1, 0x20, ZQ_REQ_GET_MONITOR_SETUP, {}, 0, {0x7D, 0x20}},
        {ZQ_SIM_REG_EVENT, 2, 0x02, ZQ_REQ_GET_EVENT, {}, 2, {0x02}},
        {ZQ_SIM_REG_IDE_HARD, 0, 2, ZQ_REQ_GET_IDE_ERR_HARD, {}, 0, {2}},
        {ZQ_SIM_REG_OUT, 1, 2, ZQ_REQ_GET_WARNING_OUT, {1}, 0, {2}}, // DOUT reads 2
        {ZQ_SIM_REG_OUT, 3, 0x80, ZQ_REQ_GET_WARNING_OUT, {3}, 0, {0x80}},
        {ZQ_SIM_REG_VERSION, 0, 5, ZQ_REQ_GET_DRV_VERSION, {}, 0, {5, 1}},
    };
    // The board is not reset between cases, so a reply may also hold values from earlier ones;
    // comparing just the named bytes keeps the cases independent.
    for (const SetCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "reg " << int(c.reg) << " index " << int(c.index));
        ASSERT_EQ(set(c.reg, c.index, c.value), ZQ_BOARD_OK);
        Answer a = call(c.read, c.read_in);
        ASSERT_EQ(a.status, ZQ_BOARD_OK);
        EXPECT_EQ(Bytes(a.reply.begin() + long(c.offset),
                        a.reply.begin() + long(c.offset + c.expect.size())),
                  c.expect);
    }
}

TEST_F(BoardTest, ControlPathRefusesOutOfRangeRegistersAndValues) {
    // Most cases sit one step outside a range: voltage items end at 5 and slots at 6, fans are
    // items 6 to 8, temperatures 9 to 11, and inputs and outputs are numbered from 1. Values must
    // fit their register: 0 to 255 for a voltage, up to 65535 for a fan count, -128 to 127 for a
    // temperature.
    const struct {
        uint8_t reg, index;
        int32_t value;
    } cases[] = {
        {0, 0, 0},
        {99, 0, 0},
        {ZQ_SIM_REG_VOLT, 6, 1},
        {ZQ_SIM_REG_VOLT, 0, 256},
        {ZQ_SIM_REG_VOLT, 0, -1},
        {ZQ_SIM_REG_VOLT_SLOT, 7, 1},
        {ZQ_SIM_REG_FAN, 5, 1},
        {ZQ_SIM_REG_FAN, 9, 1},
        {ZQ_SIM_REG_FAN, 6, 65536},
        {ZQ_SIM_REG_TEMP, 8, 1},
        {ZQ_SIM_REG_TEMP, 12, 1},
        {ZQ_SIM_REG_TEMP, 9, 128},
        {ZQ_SIM_REG_TEMP, 9, -129},
        {ZQ_SIM_REG_SETUP, 2, 1},
        {ZQ_SIM_REG_EVENT, 4, 1},
        {ZQ_SIM_REG_UIN, 0, 1},
        {ZQ_SIM_REG_UIN, 3, 1},
        {ZQ_SIM_REG_OUT, 0, 1},
        {ZQ_SIM_REG_OUT, 4, 1},
        {ZQ_SIM_REG_OUT, 1, 256},
        {ZQ_SIM_REG_IDE_HARD, 1, 1},
        {ZQ_SIM_REG_VERSION, 2, 1},
    };
    // Comparing whole dumps catches a refused request that still changed some register, not just
    // the one it named.
    zq_sim_state before = dump();
    for (const auto &c : cases)
        EXPECT_EQ(set(c.reg, c.index, c.value), ZQ_BOARD_INVALID_PARAMETER)
            << "reg " << int(c.reg) << " index " << int(c.index) << " value " << c.value;

    // Register, index and value 1 would be accepted on their own, so the refusal can come only
    // from the nonzero reserved byte. The next two requests are each one byte short, in the input
    // and in the output buffer.
    Bytes padded = {ZQ_SIM_REG_OUT, 1, 0, 1, 1, 0, 0, 0}; // reserved byte set
    EXPECT_EQ(raw(ZQ_SIM_SET, padded, 0).status, ZQ_BOARD_INVALID_PARAMETER);
    EXPECT_EQ(raw(ZQ_SIM_SET, Bytes(7, 0), 0).status, ZQ_BOARD_INVALID_PARAMETER);
    EXPECT_EQ(raw(ZQ_SIM_DUMP, {}, sizeof(zq_sim_state) - 1).status, ZQ_BOARD_INVALID_PARAMETER);
    zq_sim_state after = dump();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(BoardTest, BusyAnswersTheNextLibraryRequestsThenServes) {
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 2), ZQ_BOARD_OK);
    EXPECT_EQ(call(ZQ_REQ_GET_DRV_VERSION).status, ZQ_BOARD_BUSY);
    // The control path is never faulted and does not use up the fault.
    EXPECT_EQ(dump().fault_busy, 1u);
    // Asks for output 1 to be switched on. The read that follows is the third library request,
    // after both busy answers are spent, so its 0 shows that the write was dropped and not merely
    // delayed.
    Answer busy = call(ZQ_REQ_SET_WARNING_OUT, {1, 1});
    EXPECT_EQ(busy.status, ZQ_BOARD_BUSY);
    EXPECT_EQ(busy.returned, 0u);
    EXPECT_EQ(byte(ZQ_REQ_GET_WARNING_OUT, {1}), 0) << "a busy request is not carried out";
    EXPECT_EQ(stats().answered_busy, 2u);
}

TEST_F(BoardTest, FailAnswersTheNextLibraryRequestsWithAnError) {
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL, 1), ZQ_BOARD_OK);
    Answer a = call(ZQ_REQ_GET_CURRENT_TEMP);
    EXPECT_EQ(a.status, ZQ_BOARD_FAILED);
    EXPECT_EQ(a.reply, Bytes(3, 0xEE)) << "nothing written on failure";
    EXPECT_EQ(call(ZQ_REQ_GET_CURRENT_TEMP).status, ZQ_BOARD_OK);
    EXPECT_EQ(stats().answered_failed, 1u);
}

// The two faults are counted separately. The busy answer leaves the pending failure in place, so
// the second request still fails and the third is served.
TEST_F(BoardTest, BusyComesBeforeFailure) {
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 1), ZQ_BOARD_OK);
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL, 1), ZQ_BOARD_OK);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).status, ZQ_BOARD_BUSY);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).status, ZQ_BOARD_FAILED);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).status, ZQ_BOARD_OK);
}

TEST_F(BoardTest, MalformedRequestsDoNotUseUpFaults) {
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 1), ZQ_BOARD_OK);
    // An event reply is four bytes, so a three-byte buffer is refused. Size and code are checked
    // before a fault is taken, which leaves the single busy answer for the valid request at the
    // end.
    EXPECT_EQ(raw(zq_request_code(ZQ_REQ_GET_EVENT), {}, 3).status, ZQ_BOARD_INVALID_PARAMETER);
    EXPECT_EQ(raw(ZQ_CONTROL_CODE(0xA01, 1), {}, 0).status, ZQ_BOARD_INVALID_REQUEST);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).status, ZQ_BOARD_BUSY);
}

TEST_F(BoardTest, FailCodeFailsEveryRequestOfThatCodeUntilCleared) {
    uint32_t code = zq_request_code(ZQ_REQ_GET_WARNING_OUT);
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL_CODE, code), ZQ_BOARD_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(ZQ_REQ_GET_WARNING_OUT, {1}).status, ZQ_BOARD_FAILED);
    // Setting the same output has a different code and goes through while reads of it fail. The
    // read after clearing the fault returns the 1 written here.
    EXPECT_EQ(call(ZQ_REQ_SET_WARNING_OUT, {1, 1}).status, ZQ_BOARD_OK);
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL_CODE, 0), ZQ_BOARD_OK);
    EXPECT_EQ(byte(ZQ_REQ_GET_WARNING_OUT, {1}), 1);

    EXPECT_EQ(control_u32(ZQ_SIM_FAIL_CODE, ZQ_SIM_DUMP), ZQ_BOARD_INVALID_PARAMETER)
        << "only library codes can be made to fail";
}

TEST_F(BoardTest, StatsCountHandlesAndLibraryRequestsByCode) {
    // Two opens and one close leave one handle open, so the three handle counters each get a
    // different reason to be right.
    zq_board_opened(&board);
    zq_board_opened(&board);
    zq_board_closed(&board);
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 1), ZQ_BOARD_OK);
    call(ZQ_REQ_GET_EVENT); // busy, still counted: the client sent it
    call(ZQ_REQ_GET_EVENT);
    call(ZQ_REQ_CLEAR_EVENT);
    dump();
    zq_sim_stats s = stats();
    EXPECT_EQ(s.creates, 2u);
    EXPECT_EQ(s.closes, 1u);
    EXPECT_EQ(s.open_handles, 1u);
    EXPECT_EQ(s.requests[ZQ_REQ_GET_EVENT], 2u);
    EXPECT_EQ(s.requests[ZQ_REQ_CLEAR_EVENT], 1u);
    // Summing over all codes would also reveal a control request counted under some library code;
    // the fault, the dump and the stats request must add nothing to the three calls.
    uint32_t total = 0;
    for (uint32_t n : s.requests)
        total += n;
    EXPECT_EQ(total, 3u) << "control requests are not library requests";
}

TEST_F(BoardTest, ResetRestoresTheStartStateButKeepsHandleCounts) {
    zq_sim_state start = dump();
    zq_board_opened(&board);
    ASSERT_EQ(set(ZQ_SIM_REG_OUT, 1, 2), ZQ_BOARD_OK);
    ASSERT_EQ(set(ZQ_SIM_REG_TEMP, 9, -40), ZQ_BOARD_OK);
    // Library requests have to come before the failures are armed below, or they would be the ones
    // to fail.
    ok(ZQ_REQ_SET_WDT_COUNTER, {9});
    ok(ZQ_REQ_START_WDT);
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL, 5), ZQ_BOARD_OK);
    // Moves time on before the reset by more than the watchdog's 30 second start value, so a reset
    // that kept the old clock would show up in the counter read at the end.
    now += 100000;
    EXPECT_EQ(raw(ZQ_SIM_RESET, {}, 0).status, ZQ_BOARD_OK);
    zq_sim_state after = dump();
    EXPECT_EQ(std::memcmp(&start, &after, sizeof start), 0);
    // Read before the watchdog is started again, since that start would raise the request count
    // that is expected to be 0 here.
    zq_sim_stats s = stats();
    EXPECT_EQ(s.open_handles, 1u);
    EXPECT_EQ(s.requests[ZQ_REQ_START_WDT], 0u);
    EXPECT_EQ(s.answered_failed, 0u);
    // The reset took the clock too: no watchdog time has passed since.
    ok(ZQ_REQ_START_WDT);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 30);
}

TEST_F(BoardTest, DumpReportsEveryRegisterFamily) {
    ok(ZQ_REQ_SET_WARNING_OUT, {2, 1});
    ok(ZQ_REQ_SET_UNIVERSAL_IN_MASK, {1, 1});
    ok(ZQ_REQ_SET_WDT_MASK, {3, 1});
    ok(ZQ_REQ_SET_IDE_ERR, {1});
    ok(ZQ_REQ_SET_RESET_MASK, {1});
    ASSERT_EQ(set(ZQ_SIM_REG_FAN, 8, 1234), ZQ_BOARD_OK);
    // Armed after the library requests above, which would otherwise be answered busy. Setting a
    // register and dumping are control requests and leave the count at 7.
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 7), ZQ_BOARD_OK);
    ASSERT_EQ(control_u32(ZQ_SIM_FAIL_CODE, zq_request_code(ZQ_REQ_STOP_WDT)), ZQ_BOARD_OK);
    zq_sim_state s = dump();
    // The dump's arrays start at 0 while the numbers in requests do not: output 2 is
    // warning_out[1], watchdog mask 3 is wdt_mask[1] because those masks start at 2, and fan item
    // 8 is fan[2].
    EXPECT_EQ(s.warning_out[1], 1);
    EXPECT_EQ(s.uin_mask[0], 1);
    EXPECT_EQ(s.wdt_mask[1], 1);
    EXPECT_EQ(s.ide_err, 1);
    EXPECT_EQ(s.reset_mask, 1);
    EXPECT_EQ(s.fan[2], 1234);
    EXPECT_EQ(s.fault_busy, 7u);
    // The dump holds the full request code, not the request's index. The literal also pins the
    // code's value, which a comparison through zq_request_code would not.
    EXPECT_EQ(s.fault_fail_code, 0xA0282954u);
}

} // namespace
