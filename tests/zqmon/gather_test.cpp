// gather() through the library and the fake kernel against the board model.
#include "board/gather.h"
#include "board_fixture.h"
#include "print/output.h"

#include "zq_ioc.h"

#include <gtest/gtest.h>

using namespace zqmon;

namespace {

class Gather : public fixture::Board {
protected:
    void SetUp() override {
        Board::SetUp();
        InitIoctl();
        HANDLE h;
        ASSERT_EQ(GetDrvHandle(&h), 0);
    }
    void TearDown() override {
        CloseDrvHandle();
        EndIoctl();
    }
};

} // namespace

TEST_F(Gather, ReadsTheBoardStartStateCompletely) {
    Snapshot s = gather(true);
    EXPECT_TRUE(s.complete());
    // Every field: the printed document covers the whole snapshot.
    EXPECT_EQ(print_json(s), print_json(fixture::board_start()));
}

TEST_F(Gather, OneRequestPerValueAndOnlyReads) {
    gather(true);
    // 1 version; voltages 6 x (reading, parameters, setup, event); fans and
    // temperatures 6 x (reading, parameter, setup) + 5 events; watchdog 3 +
    // 2 masks + its event; 3 outputs; inputs 2 x (value, mask, event); reset
    // mask, IDE error, 2 hard IDE bits, buzzer.
    EXPECT_EQ(total(), 68u);
    EXPECT_EQ(count(ZQ_REQ_GET_EVENT), 14u);
    EXPECT_EQ(count(ZQ_REQ_GET_MONITOR_SETUP), 12u);
    for (zq_request r : {ZQ_REQ_SET_WDT_COUNTER, ZQ_REQ_SET_WDT_MASK, ZQ_REQ_START_WDT,
                         ZQ_REQ_STOP_WDT, ZQ_REQ_RESTART_WDT, ZQ_REQ_CLEAR_WDT_TIMEOUT,
                         ZQ_REQ_SET_WARNING_OUT, ZQ_REQ_CLEAR_UNIVERSAL_IN,
                         ZQ_REQ_SET_UNIVERSAL_IN_MASK, ZQ_REQ_SET_RESET_MASK, ZQ_REQ_SET_IDE_ERR,
                         ZQ_REQ_CLEAR_EVENT, ZQ_REQ_START_INSIDE_BUZZER, ZQ_REQ_STOP_INSIDE_BUZZER})
        EXPECT_EQ(count(r), 0u) << zq_requests[r].name;
}

TEST_F(Gather, TakesWhatTheBoardReports) {
    set(ZQ_SIM_REG_VOLT_PARAM1, 0, 80); // first parameter the smaller one
    set(ZQ_SIM_REG_VOLT_PARAM2, 0, 100);
    set(ZQ_SIM_REG_TEMP, 10, -40);
    set(ZQ_SIM_REG_TEMP_PARAM, 11, -5);
    set(ZQ_SIM_REG_FAN, 8, 600);            // a count of 500 and up reads as 0 rpm
    set(ZQ_SIM_REG_SETUP, 1, 0x3F & ~0x02); // fan2 not monitored
    set(ZQ_SIM_REG_EVENT, 0, 0x40);         // in3
    set(ZQ_SIM_REG_EVENT, 3, 0x80);         // watchdog time-out
    set(ZQ_SIM_REG_UIN, 2, 7);              // latches uin2's event
    set(ZQ_SIM_REG_OUT, 3, 1);
    set(ZQ_SIM_REG_IDE_HARD, 0, 2);
    set(ZQ_SIM_REG_VERSION, 1, 9);

    Snapshot s = gather(true);
    EXPECT_TRUE(s.complete());
    EXPECT_EQ(s.item[0].low.value, 1280);
    EXPECT_EQ(s.item[0].high.value, 1600);
    // Negative rails: min and max by value, whatever the driver's order.
    EXPECT_LT(s.item[3].low.value, s.item[3].high.value);
    EXPECT_LT(s.item[4].low.value, s.item[4].high.value);
    EXPECT_EQ(s.item[10].reading.value, -40);
    EXPECT_EQ(s.item[11].limit.value, -5);
    EXPECT_EQ(s.item[8].reading.value, 0);
    EXPECT_EQ(s.item[7].monitored.value, 0);
    EXPECT_EQ(s.item[6].monitored.value, 1);
    EXPECT_EQ(s.item[3].alarm.value, 1);
    EXPECT_EQ(s.item[4].alarm.value, 0);
    EXPECT_EQ(s.wdt.alarm.value, 1);
    EXPECT_EQ(s.input[1].value.value, 7);
    EXPECT_EQ(s.input[1].alarm.value, 1);
    EXPECT_EQ(s.input[0].alarm.value, 0);
    EXPECT_EQ(s.out[2].value, 1);
    EXPECT_EQ(s.ide_hard[0].value, 0);
    EXPECT_EQ(s.ide_hard[1].value, 1);
    EXPECT_EQ(s.version_minor.value, 9);
}

TEST_F(Gather, AFailedRequestMarksOnlyItsValues) {
    fail_code(zq_request_code(ZQ_REQ_GET_FAN_PARAM));
    Snapshot s = gather(true);
    EXPECT_FALSE(s.complete());
    EXPECT_EQ(s.requests_failed, 3);
    for (int i = 6; i < 9; ++i) {
        EXPECT_FALSE(s.item[i].limit.read);
        EXPECT_TRUE(s.item[i].reading.read);
    }
    EXPECT_EQ(s.item[6].reading.value, 3000);
    EXPECT_EQ(s.item[9].limit.value, 70);
    EXPECT_TRUE(s.buzzer.read);
}

TEST_F(Gather, NothingIsSentWithoutTheDriver) {
    Snapshot s = gather(false);
    EXPECT_FALSE(s.complete());
    EXPECT_FALSE(s.item[0].reading.read);
    EXPECT_EQ(total(), 0u);
}
