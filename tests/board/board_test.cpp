// The board model answering the library's requests directly.
#include "board_fixture.h"

namespace {

// Compares the raw bytes of two dumps, so a change in any field shows up without the fields being
// listed here.
bool same_state(const zq_sim_state &a, const zq_sim_state &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(BoardTest, EveryRequestOfTheTableIsAnsweredWithItsReplySize) {
    for (int r = 0; r < ZQ_REQ_COUNT; ++r) {
        // Input bytes that every request accepts: output, input 1; mask 2.
        Bytes in(zq_requests[r].in_size, 0);
        // The watchdog masks accept only 2 and 3, so 1 would be refused there. Elsewhere 1 is a
        // valid output, input or on value, and the remaining bytes stay 0.
        if (!in.empty())
            in[0] = (r == ZQ_REQ_SET_WDT_MASK || r == ZQ_REQ_GET_WDT_MASK) ? 2 : 1;
        Answer a = call(zq_request(r), in);
        EXPECT_EQ(a.status, ZQ_BOARD_OK) << zq_requests[r].name;
        EXPECT_EQ(a.returned, zq_requests[r].out_size) << zq_requests[r].name;
    }
}

TEST_F(BoardTest, WrongBufferSizesAreRefusedAndChangeNothing) {
    zq_sim_state before = dump();
    for (int r = 0; r < ZQ_REQ_COUNT; ++r) {
        const zq_request_info &info = zq_requests[r];
        uint32_t code = zq_request_code(zq_request(r));
        // Four pairs, each wrong in one size only: input or output too long, then input or output
        // too short. A size of 0 cannot shrink, and subtracting 1 would wrap around, so 8 or 16 is
        // used instead.
        struct {
            uint32_t in, out;
        } wrong[] = {{info.in_size + 1, info.out_size},
                     {info.in_size, info.out_size + 1},
                     {info.in_size ? info.in_size - 1 : 8, info.out_size},
                     {info.in_size, info.out_size ? info.out_size - 1 : 16}};
        for (auto w : wrong) {
            Answer a = raw(code, Bytes(w.in, 1), w.out);
            EXPECT_EQ(a.status, ZQ_BOARD_INVALID_PARAMETER)
                << info.name << " in " << w.in << " out " << w.out;
            EXPECT_EQ(a.returned, 0u) << info.name;
            // The buffer was prefilled with 0xEE, so finding only that value shows that the board
            // wrote no part of a reply.
            EXPECT_EQ(a.reply, Bytes(w.out, 0xEE)) << info.name << ": reply written";
        }
    }
    EXPECT_TRUE(same_state(before, dump()));
    // Four refusals for each request in the table. The dump requests made in between do not add to
    // this counter.
    EXPECT_EQ(stats().refused, uint32_t(4 * ZQ_REQ_COUNT));
}

TEST_F(BoardTest, CodesOfNeitherTableAreUnknown) {
    // A valid code to vary. In a Windows control code the low two bits hold the method, the next
    // twelve the function, then come two access bits, and the device type starts at bit 16.
    const uint32_t version = zq_request_code(ZQ_REQ_GET_DRV_VERSION);
    const uint32_t unknown[] = {
        ZQ_CONTROL_CODE(0xA01, ZQ_ACCESS_READ),       // unused function
        ZQ_CONTROL_CODE(0xA00, ZQ_ACCESS_ANY),        // right function, other access
        ZQ_CONTROL_CODE(0xA61, ZQ_ACCESS_READ_WRITE), // GetWarningOut is read only
        version | 3u,                                 // METHOD_NEITHER
        (version & 0xFFFFu) | (0x0022u << 16),        // another device type
        ZQ_CONTROL_CODE(0xF07, ZQ_ACCESS_ANY),        // past the control path
        0,
    };
    for (uint32_t code : unknown) {
        Answer a = raw(code, {}, 2);
        EXPECT_EQ(a.status, ZQ_BOARD_INVALID_REQUEST) << std::hex << code;
        EXPECT_EQ(a.returned, 0u);
    }
    // Unknown codes have a counter of their own, separate from the refused requests with bad
    // sizes.
    EXPECT_EQ(stats().unknown_requests, uint32_t(std::size(unknown)));
}

// A request with an input of the right length but an unacceptable value, so that the value alone
// is the reason for the refusal.
struct BadInput {
    zq_request request;
    Bytes in;
};

TEST_F(BoardTest, OutOfRangeInputBytesAreRefusedAndChangeNothing) {
    // The values sit mostly at the edges of the accepted ranges: outputs 1 to 3, inputs 1 and 2,
    // watchdog masks 2 and 3, and switches 0 or 1. A watchdog counter of 0 is refused too.
    const BadInput cases[] = {
        {ZQ_REQ_SET_WARNING_OUT, {0, 1}},
        {ZQ_REQ_SET_WARNING_OUT, {4, 0}},
        {ZQ_REQ_SET_WARNING_OUT, {1, 2}},
        {ZQ_REQ_GET_WARNING_OUT, {0}},
        {ZQ_REQ_GET_WARNING_OUT, {4}},
        {ZQ_REQ_GET_UNIVERSAL_IN, {0}},
        {ZQ_REQ_GET_UNIVERSAL_IN, {3}},
        {ZQ_REQ_CLEAR_UNIVERSAL_IN, {3}},
        {ZQ_REQ_SET_UNIVERSAL_IN_MASK, {3, 0}},
        {ZQ_REQ_SET_UNIVERSAL_IN_MASK, {1, 2}},
        {ZQ_REQ_GET_UNIVERSAL_IN_MASK, {0}},
        {ZQ_REQ_SET_RESET_MASK, {2}},
        {ZQ_REQ_SET_IDE_ERR, {0xFF}},
        {ZQ_REQ_SET_WDT_MASK, {1, 0}},
        {ZQ_REQ_SET_WDT_MASK, {4, 1}},
        {ZQ_REQ_SET_WDT_MASK, {2, 2}},
        {ZQ_REQ_GET_WDT_MASK, {1}},
        {ZQ_REQ_GET_WDT_MASK, {4}},
        {ZQ_REQ_SET_WDT_COUNTER, {0}},
    };
    zq_sim_state before = dump();
    for (const BadInput &c : cases) {
        Answer a = call(c.request, c.in);
        EXPECT_EQ(a.status, ZQ_BOARD_INVALID_PARAMETER)
            << zq_requests[c.request].name << " " << int(c.in[0]);
        EXPECT_EQ(a.returned, 0u);
    }
    // Compared once after all the cases, so a refused request that altered a register would show
    // here.
    EXPECT_TRUE(same_state(before, dump()));
}

TEST_F(BoardTest, StartsWithPlausibleReadings) {
    Answer volt = call(ZQ_REQ_GET_CURRENT_VOLT);
    // Slots: item 5, unused, items 0, 1, 2, 4, 3 (16 mV counts before scaling).
    EXPECT_EQ(volt.reply, (Bytes{156, 0, 94, 123, 188, 188, 188}));
    // The limits are in the same 16 mV counts, rounded down: 2750 / 16 gives 171 and 2250 / 16
    // gives 140.
    Answer param = call(ZQ_REQ_GET_VOLT_PARAM);
    EXPECT_EQ(param.reply[0], 171); // item 5: 2.5 V + 10%
    EXPECT_EQ(param.reply[1], 140); //          2.5 V - 10%
    EXPECT_EQ(param.reply[2], 0);   // the unused slot
    EXPECT_EQ(param.reply[3], 0);

    Answer fan = call(ZQ_REQ_GET_CURRENT_FAN);
    const int rpm[3] = {3000, 3375, 4500};
    for (int i = 0; i < 3; ++i) {
        // Each fan takes two bytes, low byte first. The speed is 1350000 divided by the count, so
        // 3000 rpm is a count of 450, 3375 is 400 and 4500 is 300.
        unsigned count = fan.reply[2 * i] | fan.reply[2 * i + 1] << 8;
        // Stops the test here, because the next line divides by the count.
        ASSERT_NE(count, 0u);
        EXPECT_EQ(1350000u / count, unsigned(rpm[i])) << "fan " << 6 + i;
        EXPECT_LT(count, 500u) << "the library reads 500 and up as a stopped fan";
    }

    EXPECT_EQ(call(ZQ_REQ_GET_CURRENT_TEMP).reply, (Bytes{40, 42, 38}));
    EXPECT_EQ(call(ZQ_REQ_GET_TEMP_PARAM).reply, (Bytes{70, 0, 75, 0, 65, 0}));
    EXPECT_EQ(call(ZQ_REQ_GET_DRV_VERSION).reply, (Bytes{2, 1}));
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 30);
    EXPECT_EQ(byte(ZQ_REQ_RUNNING_WDT), 0);
}

TEST_F(BoardTest, EveryNamedItemStartsWithItsSetupBit) {
    // One reply holds the bits of all items, and the table gives the byte and mask where each
    // item's bit is found.
    Bytes setup = call(ZQ_REQ_GET_MONITOR_SETUP).reply;
    for (int item = 0; item < ZQ_SETUP_ITEMS; ++item)
        EXPECT_TRUE(setup[zq_setup_bits[item].byte] & zq_setup_bits[item].mask) << item;
    EXPECT_FALSE(setup[0] & 0x02) << "mask 0x02 of byte 0 belongs to no item";
}

// A setter with its input, the getter that should show the effect, and the first reply byte
// expected from it.
struct RoundTrip {
    zq_request set;
    Bytes set_in;
    zq_request get;
    Bytes get_in;
    uint8_t expect;
};

TEST_F(BoardTest, WhatASetterWritesItsGetterReadsBack) {
    const RoundTrip cases[] = {
        {ZQ_REQ_SET_WARNING_OUT, {1, 1}, ZQ_REQ_GET_WARNING_OUT, {1}, 1},
        {ZQ_REQ_SET_WARNING_OUT, {2, 1}, ZQ_REQ_GET_WARNING_OUT, {2}, 1},
        {ZQ_REQ_SET_WARNING_OUT, {3, 1}, ZQ_REQ_GET_WARNING_OUT, {3}, 1},
        {ZQ_REQ_SET_WARNING_OUT, {3, 0}, ZQ_REQ_GET_WARNING_OUT, {3}, 0},
        {ZQ_REQ_SET_UNIVERSAL_IN_MASK, {1, 1}, ZQ_REQ_GET_UNIVERSAL_IN_MASK, {1}, 1},
        {ZQ_REQ_SET_UNIVERSAL_IN_MASK, {2, 1}, ZQ_REQ_GET_UNIVERSAL_IN_MASK, {2}, 1},
        {ZQ_REQ_SET_RESET_MASK, {1}, ZQ_REQ_GET_RESET_MASK, {}, 1},
        {ZQ_REQ_SET_IDE_ERR, {1}, ZQ_REQ_GET_IDE_ERR, {}, 1},
        {ZQ_REQ_SET_WDT_MASK, {2, 1}, ZQ_REQ_GET_WDT_MASK, {2}, 1},
        {ZQ_REQ_SET_WDT_MASK, {3, 1}, ZQ_REQ_GET_WDT_MASK, {3}, 1},
        {ZQ_REQ_SET_WDT_COUNTER, {255}, ZQ_REQ_GET_WDT_COUNTER, {}, 255},
        {ZQ_REQ_SET_WDT_COUNTER, {5}, ZQ_REQ_GET_WDT_COUNTER, {}, 5},
        {ZQ_REQ_START_INSIDE_BUZZER, {1, 0, 0xFE, 0xFF}, ZQ_REQ_CHK_INSIDE_BUZZER, {}, 1},
    };
    // All cases run on one board, so their order matters: the third case turns output 3 on, and
    // only then does the fourth prove that it can be turned off.
    for (const RoundTrip &c : cases) {
        // Adds the setter's name to failures reported from inside the helpers, which would
        // otherwise name only the request that failed.
        SCOPED_TRACE(zq_requests[c.set].name);
        ok(c.set, c.set_in);
        EXPECT_EQ(byte(c.get, c.get_in), c.expect);
    }
}

TEST_F(BoardTest, SettersTouchOnlyTheirOwnRegister) {
    // Uses the middle output, so that a write spilling over to either neighbour would be seen.
    ok(ZQ_REQ_SET_WARNING_OUT, {2, 1});
    EXPECT_EQ(byte(ZQ_REQ_GET_WARNING_OUT, {1}), 0);
    EXPECT_EQ(byte(ZQ_REQ_GET_WARNING_OUT, {3}), 0);
    ok(ZQ_REQ_SET_UNIVERSAL_IN_MASK, {2, 1});
    EXPECT_EQ(byte(ZQ_REQ_GET_UNIVERSAL_IN_MASK, {1}), 0);
    ok(ZQ_REQ_SET_WDT_MASK, {3, 1});
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_MASK, {2}), 0);
}

TEST_F(BoardTest, BuzzerKeepsItsParametersAndStops) {
    // Two 16-bit values, low byte first: 34 12 is read as 0x1234 and FE FF as 0xFFFE.
    ok(ZQ_REQ_START_INSIDE_BUZZER, {0x34, 0x12, 0xFE, 0xFF});
    zq_sim_state s = dump();
    EXPECT_EQ(s.buzzer_param[0], 0x1234);
    EXPECT_EQ(s.buzzer_param[1], 0xFFFE);
    ok(ZQ_REQ_STOP_INSIDE_BUZZER);
    EXPECT_EQ(byte(ZQ_REQ_CHK_INSIDE_BUZZER), 0);
}

TEST_F(BoardTest, SharedSystemBufferIsReadBeforeTheReplyOverwritesIt) {
    // METHOD_BUFFERED: the kernel passes one buffer for input and reply.
    ok(ZQ_REQ_SET_WARNING_OUT, {2, 1});
    // The byte is output number 2 on entry and that output's state, 1, on return. The two values
    // differ, so a buffer left unwritten cannot pass for a correct reply.
    uint8_t buffer[1] = {2};
    uint32_t returned = 0;
    EXPECT_EQ(zq_board_request(&board, zq_request_code(ZQ_REQ_GET_WARNING_OUT), buffer, 1, buffer,
                               1, &returned, now),
              ZQ_BOARD_OK);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(returned, 1u);
}

TEST_F(BoardTest, ClearEventClearsExactlyTheNamedBits) {
    // All 32 event bits are raised first, so that any bit cleared by mistake is visible.
    for (uint8_t i = 0; i < 4; ++i)
        ASSERT_EQ(set(ZQ_SIM_REG_EVENT, i, 0xFF), ZQ_BOARD_OK);
    ok(ZQ_REQ_CLEAR_EVENT, {0x04, 0x00, 0x02, 0x80});
    // Bits set in the request are removed from each byte: 0xFF without 0x04 is 0xFB, and 0xFF
    // without 0x80 is 0x7F. The zero byte leaves its register alone.
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply, (Bytes{0xFB, 0xFF, 0xFD, 0x7F}));
}

TEST_F(BoardTest, UniversalInputSetsItsEventUnlessMasked) {
    // A mask of 1 suppresses the event of input 2. The input's value is still stored, as the
    // getter shows below.
    ok(ZQ_REQ_SET_UNIVERSAL_IN_MASK, {2, 1});
    ASSERT_EQ(set(ZQ_SIM_REG_UIN, 1, 5), ZQ_BOARD_OK);
    ASSERT_EQ(set(ZQ_SIM_REG_UIN, 2, 7), ZQ_BOARD_OK);
    EXPECT_EQ(byte(ZQ_REQ_GET_UNIVERSAL_IN, {1}), 5);
    EXPECT_EQ(byte(ZQ_REQ_GET_UNIVERSAL_IN, {2}), 7);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0x01) << "input 2 is masked";

    // Clearing the input leaves its event for ClearEvent, as the library
    // clears them with two requests.
    ok(ZQ_REQ_CLEAR_UNIVERSAL_IN, {1});
    EXPECT_EQ(byte(ZQ_REQ_GET_UNIVERSAL_IN, {1}), 0);
    EXPECT_EQ(byte(ZQ_REQ_GET_UNIVERSAL_IN, {2}), 7);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0x01);

    // The event bit has to be cleared first, or the last check could not tell an old event from a
    // new one.
    ok(ZQ_REQ_CLEAR_EVENT, {0, 0, 0, 0x01});
    ASSERT_EQ(set(ZQ_SIM_REG_UIN, 1, 0), ZQ_BOARD_OK);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0x00) << "a low input raises no event";
}

// The watchdog against a scripted clock: now advances only where the test
// says so.
class WatchdogTest : public BoardTest {
protected:
    // No time passes between the two requests, so the countdown begins with the full number of
    // seconds.
    void start(uint8_t seconds) {
        ok(ZQ_REQ_SET_WDT_COUNTER, {seconds});
        ok(ZQ_REQ_START_WDT);
    }
    void after_ms(uint64_t ms) { now += ms; }
    // Expiry must show in three places at once: the time-out flag is set, the watchdog no longer
    // runs, and bit 0x80 of the last event byte is raised.
    bool expired() {
        return byte(ZQ_REQ_GET_WDT_TIMEOUT) == 1 && byte(ZQ_REQ_RUNNING_WDT) == 0 &&
               (call(ZQ_REQ_GET_EVENT).reply[3] & 0x80);
    }
};

TEST_F(WatchdogTest, CountsDownInSecondsAndExpiresWithItsEvent) {
    start(5);
    EXPECT_EQ(byte(ZQ_REQ_RUNNING_WDT), 1);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 5);
    after_ms(1);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 5) << "whole seconds, rounded up";
    // Now 4000 of the 5000 ms have passed and the remaining 1000 read as 1. After another 999 ms a
    // single millisecond is left, so nothing has expired yet, and the next one ends the countdown.
    after_ms(3999);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 1);
    after_ms(999);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_TIMEOUT), 0);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0);
    after_ms(1);
    EXPECT_TRUE(expired());
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 5) << "stopped: the programmed counter";

    // The time-out and its event are cleared separately.
    ok(ZQ_REQ_CLEAR_WDT_TIMEOUT);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_TIMEOUT), 0);
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0x80);
    ok(ZQ_REQ_CLEAR_EVENT, {0, 0, 0, 0x80});
    EXPECT_EQ(call(ZQ_REQ_GET_EVENT).reply[3], 0);
}

TEST_F(WatchdogTest, ExpiresOnTheFirstRequestAfterALongSilence) {
    start(10);
    after_ms(3600u * 1000u * 24u * 365u * 100u); // beyond 32 bits of milliseconds
    EXPECT_TRUE(expired());
}

TEST_F(WatchdogTest, StopHaltsTheCountdown) {
    start(5);
    after_ms(2000);
    ok(ZQ_REQ_STOP_WDT);
    after_ms(60000);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_TIMEOUT), 0);
    EXPECT_EQ(byte(ZQ_REQ_RUNNING_WDT), 0);
    // The 5000 ms less the 2000 that ran are kept, and the minute after the stop takes nothing
    // away.
    EXPECT_EQ(dump().wdt_remaining_ms, 3000u);
}

TEST_F(WatchdogTest, RestartAndNewCounterReloadTheCountdown) {
    start(5);
    after_ms(4000);
    ok(ZQ_REQ_RESTART_WDT);
    // Eight seconds have passed since the start, more than the counter of 5, so only the reload by
    // the restart keeps the watchdog running.
    after_ms(4000);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_TIMEOUT), 0);
    // A new counter takes effect on the running countdown at once: the 1000 ms that were left
    // become 3000.
    ok(ZQ_REQ_SET_WDT_COUNTER, {3});
    after_ms(2999);
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 1);
    after_ms(1);
    EXPECT_TRUE(expired());
}

TEST_F(WatchdogTest, RestartAlsoStartsAStoppedWatchdog) {
    ok(ZQ_REQ_SET_WDT_COUNTER, {5});
    // No start request comes before this one, so the expiry below shows that the restart alone set
    // the countdown going.
    ok(ZQ_REQ_RESTART_WDT);
    after_ms(5000);
    EXPECT_TRUE(expired());
}

TEST_F(WatchdogTest, AClockThatGoesBackIsNoElapsedTime) {
    start(5);
    // An unsigned difference from the earlier time would wrap to a huge value and expire the
    // watchdog at once. The board must report the full 5 seconds instead.
    now -= 4000;
    EXPECT_EQ(byte(ZQ_REQ_GET_WDT_COUNTER), 5);
    after_ms(4999);
    EXPECT_EQ(byte(ZQ_REQ_RUNNING_WDT), 1);
}

} // namespace
