// The library talking to the simulated board through the fake kernel, as a
// program talks to the real driver: flat calls in, board registers out.
#include "kernel_board.h"
#include "zq_ioc.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs the library's flat calls against the simulated board, with the fake kernel passing each
// request on and turning the board's status into an error code. Tests change readings and faults
// through the board's control requests, which bypass the library, and then check what the library
// returns, or look at the board's registers directly. The watchdog test moves the fixture's now,
// which the board receives with each request. LatchAgreement builds on the same path and uses the
// library's converted readings and limits as the measure for the board's event bits.
class RoundTrip : public KernelBoard {
protected:
    // The base set-up comes first, so that the board and the kernel's dispatch are in place before
    // the library opens its handle. GetDrvHandle returns 0 on success, unlike the calls in the
    // tests, where 0 means failure.
    void SetUp() override {
        KernelBoard::SetUp();
        InitIoctl();
        HANDLE h = INVALID_HANDLE_VALUE;
        ASSERT_EQ(GetDrvHandle(&h), 0);
    }

    // Undoes the set-up in reverse: the handle is closed before the library is shut down.
    void TearDown() override {
        CloseDrvHandle();
        EndIoctl();
    }

    void fault(uint32_t code, uint32_t n) { control(code, n); }
};

TEST_F(RoundTrip, DoutSetIsReadBack) {
    int v = -1;
    EXPECT_NE(SetWarningDOUT(1), 0);
    EXPECT_NE(GetWarningDOUT(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_NE(SetWarningDOUT(0), 0);
    EXPECT_NE(GetWarningDOUT(&v), 0);
    EXPECT_EQ(v, 0);
    // Looks past the library at the register, so a value merely remembered on the library's side
    // would not pass.
    EXPECT_EQ(board.regs.warning_out[0], 0);
}

TEST_F(RoundTrip, EachWarningOutputIsItsOwn) {
    EXPECT_NE(SetWarningOut(3, 1), 0);
    int v[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(GetWarningOut(i + 1, &v[i]), 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 1);
}

// The library passes the byte on as it is and does not reduce it to 0 or 1.
TEST_F(RoundTrip, ARawDoutByteReachesTheCaller) {
    set(ZQ_SIM_REG_OUT, 1, 2);
    int v = -1;
    EXPECT_NE(GetWarningDOUT(&v), 0);
    EXPECT_EQ(v, 2);
}

TEST_F(RoundTrip, StartReadingsConvertToPlausibleUnits) {
    // Millivolts from the start counts: in0 has 94 counts of 16 mV, 1504, and in3 has 188 counts
    // of 80/3 mV on a negative rail, -5013 with the fraction dropped.
    const int volts[6] = {1504, 3306, 12032, -5013, -12032, 2496};
    for (int item = 0; item < 6; ++item) {
        int mv = 0;
        EXPECT_NE(GetCurrentVolt(item, &mv), 0);
        EXPECT_EQ(mv, volts[item]) << "voltage item " << item;
    }
    int hi = 0, lo = 0;
    EXPECT_NE(GetVoltParam(5, &hi, &lo), 0);
    EXPECT_EQ(hi, 2736);
    EXPECT_EQ(lo, 2240);

    // These come from counts 450, 400 and 300, as 1350000 / 450 = 3000; the limit count of 482
    // gives 2800 with the fraction dropped.
    const int rpm[3] = {3000, 3375, 4500};
    for (int item = 6; item <= 8; ++item) {
        int r = 0, p = 0;
        EXPECT_NE(GetCurrentFan(item, &r), 0);
        EXPECT_EQ(r, rpm[item - 6]) << "fan item " << item;
        EXPECT_NE(GetFanParam(item, &p), 0);
        EXPECT_EQ(p, 2800);
    }

    const int celsius[3] = {40, 42, 38}, limit[3] = {70, 75, 65};
    for (int item = 9; item <= 11; ++item) {
        int t = 0, p = 0;
        EXPECT_NE(GetCurrentTemp(item, &t), 0);
        EXPECT_EQ(t, celsius[item - 9]) << "temperature item " << item;
        EXPECT_NE(GetTempParam(item, &p), 0);
        EXPECT_EQ(p, limit[item - 9]);
    }

    int major = 0, minor = 0;
    EXPECT_NE(GetDrvVersion(&major, &minor), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
}

TEST_F(RoundTrip, ReadingsSetThroughTheControlPathAreConverted) {
    set(ZQ_SIM_REG_VOLT, 3, 10);
    set(ZQ_SIM_REG_FAN, 7, 135);
    set(ZQ_SIM_REG_FAN, 8, 500);
    set(ZQ_SIM_REG_TEMP, 10, -5);
    // Ten counts on in3 are 10 * 80 / 3 = 266 mV below zero, and 1350000 / 135 is 10000 rpm. r8
    // starts at -1 because its expected value is 0, which an untouched variable must not match.
    int mv = 0, r7 = 0, r8 = -1, t = 0;
    EXPECT_NE(GetCurrentVolt(3, &mv), 0);
    EXPECT_EQ(mv, -266);
    EXPECT_NE(GetCurrentFan(7, &r7), 0);
    EXPECT_EQ(r7, 10000);
    EXPECT_NE(GetCurrentFan(8, &r8), 0);
    EXPECT_EQ(r8, 0) << "a count of 500 is a stopped fan";
    EXPECT_NE(GetCurrentTemp(10, &t), 0);
    EXPECT_EQ(t, -5);
}

TEST_F(RoundTrip, SetupBitsFollowTheBoard) {
    for (int item = 0; item <= 11; ++item) {
        int v = -1;
        EXPECT_NE(GetMonitorSetup(item, &v), 0);
        EXPECT_EQ(v, 1) << "item " << item;
    }
    set(ZQ_SIM_REG_SETUP, 0, 0x40);
    // Bit 0x40 of the first setup byte belongs to item 3. Starting from -1 makes a call that
    // writes nothing fail the checks below.
    int item3 = -1, item4 = -1;
    GetMonitorSetup(3, &item3);
    GetMonitorSetup(4, &item4);
    EXPECT_EQ(item3, 1);
    EXPECT_EQ(item4, 0);
}

// The board's comparison against the library's own readings: for each kind,
// every raw value of a span around a few limits, the item's event after a
// reading is set exactly when the library reads the item beyond its limits.
class LatchAgreement : public RoundTrip {
protected:
    // Setting the raw value may already have latched the event, so it is cleared first and the
    // result belongs to this reading alone. The same item number serves the reading and its event,
    // so the item must be one with an event bit. If the event cannot be read, the returned -1
    // matches neither outcome of the callers' comparison.
    int event_after_reading(int item, int (*read)(int, int *), int *value) {
        EXPECT_NE(ClearEvent(item), 0);
        EXPECT_NE(read(item, value), 0);
        int pending = -1;
        EXPECT_NE(GetEvent(item, &pending), 0);
        return pending;
    }
};

TEST_F(LatchAgreement, VoltagesOutsideTheLibrarysMinAndMaxLatch) {
    // Covers the full range, both orders of the same pair, equal limits where a single count is
    // inside, and ranges at either end of the scale.
    const uint8_t limits[][2] = {{0, 255}, {84, 103}, {103, 84}, {150, 150}, {0, 20}, {200, 255}};
    for (int item = 0; item <= 5; ++item)
        for (const auto &l : limits) {
            set(ZQ_SIM_REG_VOLT_PARAM1, uint8_t(item), l[0]);
            set(ZQ_SIM_REG_VOLT_PARAM2, uint8_t(item), l[1]);
            int first = 0, second = 0;
            ASSERT_NE(GetVoltParam(item, &first, &second), 0);
            // Which limit is lower depends on the order given and on the rail's sign: counts 103
            // and 84 on in3 are -2746 and -2240 mV, so there the first is the minimum.
            int low = std::min(first, second), high = std::max(first, second);
            for (int raw = 0; raw <= 255; ++raw) {
                set(ZQ_SIM_REG_VOLT, uint8_t(item), raw);
                int mv = 0;
                int pending = event_after_reading(item, GetCurrentVolt, &mv);
                // Stops at the first disagreement, since one wrong rule could otherwise report
                // thousands of the 9216 readings.
                ASSERT_EQ(pending, mv < low || mv > high)
                    << "in" << item << " raw " << raw << " " << mv << " mV, limits " << first
                    << " and " << second << " mV";
            }
        }
}

TEST_F(LatchAgreement, FansSlowerThanTheLibrarysLimitLatch) {
    // Limit counts 0 and 500 mean 0 rpm, which no fan can be slower than, while count 1 is the
    // fastest limit and makes each other count latch. 499 is the slowest count that still reads as
    // turning.
    const uint16_t limits[] = {0, 1, 135, 450, 482, 499, 500, 65535};
    for (uint16_t limit : limits) {
        set(ZQ_SIM_REG_FAN_PARAM, 7, limit);
        int limit_rpm = -1;
        ASSERT_NE(GetFanParam(7, &limit_rpm), 0);
        // Runs well past 500, where the speed drops from 2705 rpm to 0, and includes count 0,
        // which is also a stopped fan.
        for (int count = 0; count <= 1100; ++count) {
            set(ZQ_SIM_REG_FAN, 7, count);
            int rpm = -1;
            int pending = event_after_reading(7, GetCurrentFan, &rpm);
            ASSERT_EQ(pending, rpm < limit_rpm)
                << "count " << count << " (" << rpm << " rpm), limit count " << limit << " ("
                << limit_rpm << " rpm)";
        }
    }
}

TEST_F(LatchAgreement, TemperaturesAboveTheLibrarysLimitLatch) {
    // At the ends, a limit of 127 can never be exceeded and one of -128 is exceeded by each
    // reading except -128 itself. Item 10 is used because it has an event bit, which item 11
    // lacks.
    const int limits[] = {-128, -10, 0, 70, 127};
    for (int limit : limits) {
        set(ZQ_SIM_REG_TEMP_PARAM, 10, limit);
        int limit_c = 0;
        ASSERT_NE(GetTempParam(10, &limit_c), 0);
        for (int t = -128; t <= 127; ++t) {
            set(ZQ_SIM_REG_TEMP, 10, t);
            int c = 0;
            int pending = event_after_reading(10, GetCurrentTemp, &c);
            ASSERT_EQ(pending, c > limit_c) << t << " C, limit " << limit_c << " C";
        }
    }
}

TEST_F(RoundTrip, WatchdogExpiresAndClearEventClearsIt) {
    EXPECT_NE(SetWdtCounter(5), 0);
    EXPECT_NE(StartWdt(), 0);
    // Time is in milliseconds: four of the five seconds pass and the counter reads 1. The next
    // 1000 bring it to its end, which stops the watchdog and sets both the timeout flag and event
    // 13.
    now += 4000;
    int counter = 0, running = 0, timeout = -1, pending = -1;
    EXPECT_NE(GetWdtCounter(&counter), 0);
    EXPECT_EQ(counter, 1);
    now += 1000;
    EXPECT_NE(RunningWdt(&running), 0);
    EXPECT_EQ(running, 0);
    EXPECT_NE(GetWdtTimeout(&timeout), 0);
    EXPECT_EQ(timeout, 1);
    EXPECT_NE(GetEvent(13, &pending), 0);
    EXPECT_EQ(pending, 1);

    // Clearing the event takes the timeout flag with it, so a caller that still needs the flag
    // must read it first.
    EXPECT_NE(ClearEvent(13), 0);
    EXPECT_NE(GetWdtTimeout(&timeout), 0);
    EXPECT_EQ(timeout, 0);
    EXPECT_NE(GetEvent(13, &pending), 0);
    EXPECT_EQ(pending, 0);
}

TEST_F(RoundTrip, WatchdogMasksAreKeptApart) {
    EXPECT_NE(SetWdtMask(3, 1), 0);
    int m2 = -1, m3 = -1;
    EXPECT_NE(GetWdtMask(2, &m2), 0);
    EXPECT_NE(GetWdtMask(3, &m3), 0);
    EXPECT_EQ(m2, 0);
    EXPECT_EQ(m3, 1);
}

TEST_F(RoundTrip, ClearEventOfAUniversalInputClearsValueAndEvent) {
    set(ZQ_SIM_REG_UIN, 2, 1);
    int value = 0, pending = 0;
    EXPECT_NE(GetUniversalIn(2, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_NE(GetEvent(12, &pending), 0);
    EXPECT_EQ(pending, 1);
    // Input 2 reports through event 12, and clearing that event also resets the input's value to
    // 0.
    EXPECT_NE(ClearEvent(12), 0);
    EXPECT_NE(GetUniversalIn(2, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_NE(GetEvent(12, &pending), 0);
    EXPECT_EQ(pending, 0);
}

TEST_F(RoundTrip, MasksAndFlagsAreReadBack) {
    int v = -1;
    EXPECT_NE(SetUniversalInMask(1, 1), 0);
    EXPECT_NE(GetUniversalInMask(1, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_NE(SetResetMask(1), 0);
    EXPECT_NE(GetResetMask(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_NE(SetIdeErr(1), 0);
    EXPECT_NE(GetIdeErr(&v), 0);
    EXPECT_EQ(v, 1);
}

TEST_F(RoundTrip, HardIdeBitsAreSelectedFromTheBoardByte) {
    set(ZQ_SIM_REG_IDE_HARD, 0, 2);
    // The board's byte is 2, binary 10, so bit 0 is clear and bit 1 is set.
    int bit0 = -1, bit1 = -1;
    EXPECT_NE(GetIdeErrHard(0, &bit0), 0);
    EXPECT_NE(GetIdeErrHard(1, &bit1), 0);
    EXPECT_EQ(bit0, 0);
    EXPECT_EQ(bit1, 1);
}

TEST_F(RoundTrip, BuzzerGetsTheLow16BitsOfEachParameter) {
    // 65537 is 0x10001 and keeps 1; -2 keeps 0xFFFE.
    EXPECT_NE(StartInsideBuzzer(65537, -2), 0);
    EXPECT_EQ(board.regs.buzzer_param[0], 1);
    EXPECT_EQ(board.regs.buzzer_param[1], 0xFFFE);
    int status = -1;
    EXPECT_NE(ChkInsideBuzzer(&status), 0);
    EXPECT_EQ(status, 1);
    EXPECT_NE(StopInsideBuzzer(), 0);
    EXPECT_NE(ChkInsideBuzzer(&status), 0);
    EXPECT_EQ(status, 0);
}

TEST_F(RoundTrip, BusyTwiceThenTheRequestSucceeds) {
    fault(ZQ_SIM_BUSY, 2);
    EXPECT_NE(SetWarningDOUT(1), 0);
    // The library waits 100 ms after each busy answer and sends the request again: two waits and
    // three counted requests for one call.
    EXPECT_EQ(kernel.sleeps, (std::vector<DWORD>{100, 100}));
    EXPECT_EQ(board.regs.warning_out[0], 1);
    EXPECT_EQ(board.stats.requests[ZQ_REQ_SET_WARNING_OUT], 3u);
}

TEST_F(RoundTrip, AFailedRequestReturnsZero) {
    fault(ZQ_SIM_FAIL, 1);
    int v = -1;
    EXPECT_EQ(GetWarningDOUT(&v), 0);
    EXPECT_TRUE(kernel.sleeps.empty()) << "only busy is retried";
    // The single failure is used up, so the same call now succeeds without the handle being
    // reopened.
    EXPECT_NE(GetWarningDOUT(&v), 0);
}

} // namespace
