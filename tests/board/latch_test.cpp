// The monitor's limit comparison: which readings latch their item's event
// bit, when, and how long the bit stays.
#include "board_fixture.h"

namespace {

// Checks when the board compares a reading with its limits and records the result in the item's
// event bit. The comparison happens both when the control path sets a reading or limit and when a
// library request reads that kind of item, so tests clear the events between the two to see each
// by itself. Unmonitored items do not latch, and a latched bit outlives its condition until it is
// cleared. A table of single-item cases covers the limits, and the later tests cover the order of
// setting, reading and clearing.
struct Set {
    uint8_t reg, index;
    int32_t value;
};

// The sets must not be empty, because the last one is applied separately as the step under test
// and the ones before it only prepare the board.
struct LatchCase {
    const char *what;
    std::vector<Set> sets; // from the start state; the last one is the reading or limit
    zq_request reading;    // the request that converts the item
    int event;             // the item whose bit latches, -1: none
};

class Latch : public BoardTest {
protected:
    // Reading the events does not compare anything again, so it can be repeated without changing
    // what it reports.
    Bytes events() { return call(ZQ_REQ_GET_EVENT).reply; }
    // The request takes a mask of four bytes and clears the bits that are set in it, here the
    // whole event register.
    void clear_events() { ok(ZQ_REQ_CLEAR_EVENT, {0xFF, 0xFF, 0xFF, 0xFF}); }
    // A failed assertion here leaves only this helper; the calling test goes on.
    void apply(const Set &s) {
        ASSERT_EQ(set(s.reg, s.index, s.value), ZQ_BOARD_OK)
            << "reg " << int(s.reg) << " index " << int(s.index) << " value " << s.value;
    }
    // The table gives the byte and mask of an item: temperature item 9 is bit 0x01 of byte 2. The
    // item must have an entry there.
    bool latched(int item) {
        const zq_bit &bit = zq_event_bits[item];
        return events()[bit.byte] & bit.mask;
    }
};

// Builds the complete four-byte reply, so comparing with it also fails when some other item's bit
// is set. Item 9 gives 0, 0, 1, 0, and -1 gives four zeros.
Bytes only_bit(int event) {
    Bytes b(4, 0);
    if (event >= 0)
        b[zq_event_bits[event].byte] = zq_event_bits[event].mask;
    return b;
}

// Start state: in0 reads 94 with parameters 103 and 84, in3 (-5 V) 188 with
// 206 and 169; fans 450, 400, 300 with a limit count of 482 (2800 rpm);
// temperatures 40, 42, 38 with limits 70, 75, 65.
TEST_F(Latch, AnItemBeyondItsLimitsLatchesWhenSetAndWhenConverted) {
    // A reading equal to a limit is still inside. Fan counts run against speed: the rpm figures
    // match 1350000 / count, so 482 is 2800 rpm and 483 is 2795, which is too slow, while counts
    // of 0 and from 500 up read as stopped. With a limit of 0 rpm no fan can be too slow. On the
    // negative rails a count of 0 is 0 V, which lies above the maximum and latches.
    const LatchCase cases[] = {
        {"in0 at its max", {{ZQ_SIM_REG_VOLT, 0, 103}}, ZQ_REQ_GET_CURRENT_VOLT, -1},
        {"in0 at its min", {{ZQ_SIM_REG_VOLT, 0, 84}}, ZQ_REQ_GET_CURRENT_VOLT, -1},
        {"in0 one count above", {{ZQ_SIM_REG_VOLT, 0, 104}}, ZQ_REQ_GET_CURRENT_VOLT, 0},
        {"in0 one count below", {{ZQ_SIM_REG_VOLT, 0, 83}}, ZQ_REQ_GET_CURRENT_VOLT, 0},
        {"in0 full scale", {{ZQ_SIM_REG_VOLT, 0, 255}}, ZQ_REQ_GET_CURRENT_VOLT, 0},
        {"in0 no reading (0 V)", {{ZQ_SIM_REG_VOLT, 0, 0}}, ZQ_REQ_GET_CURRENT_VOLT, 0},
        {"in0 limits in the other order, inside",
         {{ZQ_SIM_REG_VOLT_PARAM1, 0, 84}, {ZQ_SIM_REG_VOLT_PARAM2, 0, 103}},
         ZQ_REQ_GET_CURRENT_VOLT,
         -1},
        {"in0 limits in the other order, above",
         {{ZQ_SIM_REG_VOLT_PARAM1, 0, 84},
          {ZQ_SIM_REG_VOLT_PARAM2, 0, 103},
          {ZQ_SIM_REG_VOLT, 0, 104}},
         ZQ_REQ_GET_CURRENT_VOLT,
         0},
        {"in2 far below", {{ZQ_SIM_REG_VOLT, 2, 20}}, ZQ_REQ_GET_CURRENT_VOLT, 2},
        // Negative rails: more counts are more negative volts.
        {"in3 at -5.493 V (its min)", {{ZQ_SIM_REG_VOLT, 3, 206}}, ZQ_REQ_GET_CURRENT_VOLT, -1},
        {"in3 at -4.506 V (its max)", {{ZQ_SIM_REG_VOLT, 3, 169}}, ZQ_REQ_GET_CURRENT_VOLT, -1},
        {"in3 just below its min", {{ZQ_SIM_REG_VOLT, 3, 207}}, ZQ_REQ_GET_CURRENT_VOLT, 3},
        {"in3 just above its max", {{ZQ_SIM_REG_VOLT, 3, 168}}, ZQ_REQ_GET_CURRENT_VOLT, 3},
        {"in3 no reading (0 V)", {{ZQ_SIM_REG_VOLT, 3, 0}}, ZQ_REQ_GET_CURRENT_VOLT, 3},
        {"in4 far below", {{ZQ_SIM_REG_VOLT, 4, 255}}, ZQ_REQ_GET_CURRENT_VOLT, 4},
        {"in5 through its slot", {{ZQ_SIM_REG_VOLT_SLOT, 0, 200}}, ZQ_REQ_GET_CURRENT_VOLT, 5},
        {"the unused slot", {{ZQ_SIM_REG_VOLT_SLOT, 1, 255}}, ZQ_REQ_GET_CURRENT_VOLT, -1},
        {"in0 max lowered below the reading",
         {{ZQ_SIM_REG_VOLT_PARAM1, 0, 93}},
         ZQ_REQ_GET_CURRENT_VOLT,
         0},

        {"fan1 at its limit", {{ZQ_SIM_REG_FAN, 6, 482}}, ZQ_REQ_GET_CURRENT_FAN, -1},
        {"fan1 one count slower", {{ZQ_SIM_REG_FAN, 6, 483}}, ZQ_REQ_GET_CURRENT_FAN, 6},
        {"fan2 at 2705 rpm", {{ZQ_SIM_REG_FAN, 7, 499}}, ZQ_REQ_GET_CURRENT_FAN, 7},
        {"fan3 read as stopped", {{ZQ_SIM_REG_FAN, 8, 500}}, ZQ_REQ_GET_CURRENT_FAN, 8},
        {"fan3 slowest count", {{ZQ_SIM_REG_FAN, 8, 65535}}, ZQ_REQ_GET_CURRENT_FAN, 8},
        {"fan3 count 0 (stopped)", {{ZQ_SIM_REG_FAN, 8, 0}}, ZQ_REQ_GET_CURRENT_FAN, 8},
        {"fan3 fastest count", {{ZQ_SIM_REG_FAN, 8, 1}}, ZQ_REQ_GET_CURRENT_FAN, -1},
        {"fan1 limit raised above its speed",
         {{ZQ_SIM_REG_FAN_PARAM, 6, 449}},
         ZQ_REQ_GET_CURRENT_FAN,
         6},
        {"fan1 limit 0 rpm (count 0), fan stopped",
         {{ZQ_SIM_REG_FAN_PARAM, 6, 0}, {ZQ_SIM_REG_FAN, 6, 600}},
         ZQ_REQ_GET_CURRENT_FAN,
         -1},
        {"fan1 limit 0 rpm (count 500), fan at count 0",
         {{ZQ_SIM_REG_FAN_PARAM, 6, 500}, {ZQ_SIM_REG_FAN, 6, 0}},
         ZQ_REQ_GET_CURRENT_FAN,
         -1},
        {"fan1 limit 2705 rpm, fan stopped",
         {{ZQ_SIM_REG_FAN_PARAM, 6, 499}, {ZQ_SIM_REG_FAN, 6, 500}},
         ZQ_REQ_GET_CURRENT_FAN,
         6},

        {"temp1 at its limit", {{ZQ_SIM_REG_TEMP, 9, 70}}, ZQ_REQ_GET_CURRENT_TEMP, -1},
        {"temp1 one degree above", {{ZQ_SIM_REG_TEMP, 9, 71}}, ZQ_REQ_GET_CURRENT_TEMP, 9},
        {"temp1 hottest", {{ZQ_SIM_REG_TEMP, 9, 127}}, ZQ_REQ_GET_CURRENT_TEMP, 9},
        {"temp1 coldest", {{ZQ_SIM_REG_TEMP, 9, -128}}, ZQ_REQ_GET_CURRENT_TEMP, -1},
        {"temp2 above, signed limit",
         {{ZQ_SIM_REG_TEMP_PARAM, 10, -10}, {ZQ_SIM_REG_TEMP, 10, -9}},
         ZQ_REQ_GET_CURRENT_TEMP,
         10},
        {"temp2 at a signed limit",
         {{ZQ_SIM_REG_TEMP_PARAM, 10, -10}, {ZQ_SIM_REG_TEMP, 10, -10}},
         ZQ_REQ_GET_CURRENT_TEMP,
         -1},
        {"temp1 limit lowered below it",
         {{ZQ_SIM_REG_TEMP_PARAM, 9, 39}},
         ZQ_REQ_GET_CURRENT_TEMP,
         9},
        {"temp3 has no event bit", {{ZQ_SIM_REG_TEMP, 11, 127}}, ZQ_REQ_GET_CURRENT_TEMP, -1},

        {"in3 unmonitored",
         {{ZQ_SIM_REG_SETUP, 0, 0x3D}, {ZQ_SIM_REG_VOLT, 3, 0}},
         ZQ_REQ_GET_CURRENT_VOLT,
         -1},
        {"in3 monitored, another rail not",
         {{ZQ_SIM_REG_SETUP, 0, 0x79}, {ZQ_SIM_REG_VOLT, 3, 0}},
         ZQ_REQ_GET_CURRENT_VOLT,
         3},
        {"fan3 unmonitored",
         {{ZQ_SIM_REG_SETUP, 1, 0x3B}, {ZQ_SIM_REG_FAN, 8, 600}},
         ZQ_REQ_GET_CURRENT_FAN,
         -1},
        {"temp1 unmonitored",
         {{ZQ_SIM_REG_SETUP, 1, 0x37}, {ZQ_SIM_REG_TEMP, 9, 100}},
         ZQ_REQ_GET_CURRENT_TEMP,
         -1},
    };
    for (const LatchCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs the start state, since limits, setup bits and events from the case
        // before would change its result.
        zq_board_init(&board, now);
        for (size_t i = 0; i + 1 < c.sets.size(); ++i)
            apply(c.sets[i]);
        // Preparing steps can latch by themselves. With the limits swapped, setting the first to
        // 84 while the second is still 84 leaves the reading of 94 outside both; without this
        // clear that bit would be taken for the result of the last step.
        clear_events();
        apply(c.sets.back());
        EXPECT_EQ(events(), only_bit(c.event)) << "when set";
        // Removes the bit latched by the set, so that what appears next can come only from the
        // reading request.
        clear_events();
        EXPECT_EQ(call(c.reading).status, ZQ_BOARD_OK);
        EXPECT_EQ(events(), only_bit(c.event)) << "when converted";
    }
}

TEST_F(Latch, EachReadingRequestConvertsOnlyItsOwnKind) {
    // With monitoring off, the out-of-range readings below can be stored without latching. That
    // leaves three waiting conditions and no event bits once monitoring is turned on again.
    apply({ZQ_SIM_REG_SETUP, 0, 0});
    apply({ZQ_SIM_REG_SETUP, 1, 0});
    apply({ZQ_SIM_REG_VOLT, 0, 255});
    apply({ZQ_SIM_REG_FAN, 6, 600});
    apply({ZQ_SIM_REG_TEMP, 9, 100});
    apply({ZQ_SIM_REG_SETUP, 0, 0x7D});
    apply({ZQ_SIM_REG_SETUP, 1, 0x3F});
    EXPECT_EQ(events(), Bytes(4, 0)) << "setting the setup bits converts nothing";
    ok(ZQ_REQ_GET_VOLT_PARAM);
    ok(ZQ_REQ_GET_FAN_PARAM);
    ok(ZQ_REQ_GET_TEMP_PARAM);
    ok(ZQ_REQ_GET_MONITOR_SETUP);
    EXPECT_EQ(events(), Bytes(4, 0)) << "limits and setup are read, not converted";
    // The fan request goes first and alone, so a board that compared every kind on any reading
    // would show extra bits here.
    ok(ZQ_REQ_GET_CURRENT_FAN);
    EXPECT_EQ(events(), only_bit(6));
    ok(ZQ_REQ_GET_CURRENT_TEMP);
    ok(ZQ_REQ_GET_CURRENT_VOLT);
    EXPECT_EQ(events(), (Bytes{0x04, 0x01, 0x01, 0x00}));
}

TEST_F(Latch, TheBitStaysUntilClearedAndReturnsWhileTheConditionLasts) {
    apply({ZQ_SIM_REG_TEMP, 9, 71});
    EXPECT_TRUE(latched(9));
    // Another hot reading while the bit is set; the register then still holds 72 when the bit is
    // cleared, which is why the next conversion latches it again.
    apply({ZQ_SIM_REG_TEMP, 9, 72});
    ok(ZQ_REQ_CLEAR_EVENT, {0, 0, 0x01, 0});
    EXPECT_FALSE(latched(9)) << "reading the events converts nothing";
    ok(ZQ_REQ_GET_CURRENT_TEMP);
    EXPECT_TRUE(latched(9)) << "still too hot: the next conversion latches again";

    // Setting a value inside the limit runs the comparison too, but that only ever sets the bit
    // and does not take it back.
    apply({ZQ_SIM_REG_TEMP, 9, 40});
    ok(ZQ_REQ_GET_CURRENT_TEMP);
    EXPECT_TRUE(latched(9)) << "back inside: the bit stays until cleared";
    ok(ZQ_REQ_CLEAR_EVENT, {0, 0, 0x01, 0});
    ok(ZQ_REQ_GET_CURRENT_TEMP);
    EXPECT_FALSE(latched(9)) << "cleared after the condition ended";
}

TEST_F(Latch, ALimitSetThroughTheControlPathLatchesOnTheNextReading) {
    // Each limit is moved just past a start reading. Fan 2 runs at count 400, 3375 rpm, and a
    // limit count of 399 asks for 3383 rpm.
    const Set limits[] = {
        {ZQ_SIM_REG_VOLT_PARAM2, 1, 124}, // in1's min above its 123
        {ZQ_SIM_REG_FAN_PARAM, 7, 399},   // fan2's limit above its speed
        {ZQ_SIM_REG_TEMP_PARAM, 10, 41},  // temp2's limit below its 42
    };
    for (const Set &s : limits)
        apply(s);
    // Setting the limits may already have latched the bits, so they are cleared to leave the
    // result to the three readings.
    clear_events();
    ok(ZQ_REQ_GET_CURRENT_VOLT);
    ok(ZQ_REQ_GET_CURRENT_FAN);
    ok(ZQ_REQ_GET_CURRENT_TEMP);
    EXPECT_EQ(events(), (Bytes{0x08, 0x02, 0x02, 0x00}));
}

TEST_F(Latch, AFaultedReadingRequestConvertsNothing) {
    // Latches at once, as 90 is above the limit of 70, so the bit has to be cleared before the
    // faulted reading can prove anything.
    apply({ZQ_SIM_REG_TEMP, 9, 90});
    clear_events();
    // Exactly one busy answer: the reading uses it up, and the event request inside latched is
    // served normally.
    ASSERT_EQ(control_u32(ZQ_SIM_BUSY, 1), ZQ_BOARD_OK);
    EXPECT_EQ(call(ZQ_REQ_GET_CURRENT_TEMP).status, ZQ_BOARD_BUSY);
    EXPECT_FALSE(latched(9));
}

} // namespace
