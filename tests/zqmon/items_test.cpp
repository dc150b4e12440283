// Values in their units, and the item and event tables.
#include "core/items.h"
#include "core/snapshot.h"

#include <gtest/gtest.h>

#include <climits>

using namespace zqmon;

TEST(FormatValue, VoltsRoundToHundredthsAwayFromZero) {
    struct Case {
        int mv;
        bool sign;
        const char *text;
    } cases[] = {
        {1504, true, "+1.50"},     {1505, true, "+1.51"},   {-5013, true, "-5.01"},
        {-5015, true, "-5.02"},    {12032, false, "12.03"}, {0, true, "+0.00"},
        {-4, true, "+0.00"},       {-5, true, "-0.01"},     {999, false, "1.00"},
        {-12032, false, "-12.03"}, {50, false, "0.05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_value(Kind::volt, c.mv, c.sign), c.text) << c.mv;
}

// The table, the check line and the exposition text all print through
// fixed(): rounding to fewer decimals, trimming, and signs.
TEST(Fixed, ScalesRoundsAndTrimsWithoutTheLocale) {
    // The number printed is value divided by ten to the power of scale, rounded to the given
    // decimals. Trim then drops trailing zeros and a bare point: 1500 at scale 3 gives 1.5, and
    // 1000 gives 1. LLONG_MIN is listed because its magnitude does not fit in a long long, so
    // plainly negating it would overflow.
    struct Case {
        long long value;
        int scale, decimals;
        bool trim;
        const char *text;
    } cases[] = {
        {1505, 3, 2, false, "1.51"},
        {1504, 3, 2, false, "1.50"},
        {-1505, 3, 2, false, "-1.51"},
        {-4, 3, 2, false, "0.00"}, // no minus sign on a value that rounds to zero
        {-5, 3, 2, false, "-0.01"},
        {1500, 3, 3, true, "1.5"},
        {1000, 3, 3, true, "1"},
        {-500, 3, 3, true, "-0.5"},
        {12032, 3, 3, true, "12.032"},
        {50, 3, 3, false, "0.050"},
        {0, 3, 3, true, "0"},
        {42, 0, 0, true, "42"},
        {-7, 0, 0, false, "-7"},
        {999, 3, 0, false, "1"},
        {LLONG_MIN, 0, 0, true, "-9223372036854775808"},
        {LLONG_MIN, 3, 3, true, "-9223372036854775.808"},
        {LLONG_MAX, 3, 3, true, "9223372036854775.807"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fixed(c.value, c.scale, c.decimals, c.trim), c.text) << c.value;
}

TEST(FormatValue, FansAndTemperaturesAreWhole) {
    EXPECT_EQ(format_value(Kind::fan, 3000), "3000");
    EXPECT_EQ(format_value(Kind::fan, 0), "0");
    // The flag adds a plus only; a negative value shows its minus with or without it.
    EXPECT_EQ(format_value(Kind::temp, 40, true), "+40");
    EXPECT_EQ(format_value(Kind::temp, -40, true), "-40");
    EXPECT_EQ(format_value(Kind::temp, -128), "-128");
    EXPECT_EQ(format_value(Kind::temp, 0, true), "+0");
}

TEST(Items, LibraryNumbersAndEventBits) {
    // Item numbers in order; temperature item 11 has no event bit.
    for (int i = 0; i < reading_count; ++i) {
        // A reading's position in the table is its item number, so the table can be indexed by
        // item directly.
        EXPECT_EQ(readings[i].item, i);
        EXPECT_EQ(readings[i].event, i == 11 ? -1 : i);
        EXPECT_EQ(readings[i].kind, i < 6 ? Kind::volt : i < 9 ? Kind::fan : Kind::temp) << i;
    }
    // Comparing addresses proves that the lookup returns the table's own entry. Temperatures start
    // at item 9 and are named from 1, so temp3 is item 11.
    EXPECT_EQ(find_reading("temp3"), &readings[11]);
    EXPECT_EQ(find_reading("fan1"), &readings[6]);
    // Voltages are named from 0 and there are six, which makes in6 the first name past the end.
    // Names match by exact case.
    EXPECT_EQ(find_reading("in6"), nullptr);
    EXPECT_EQ(find_reading("IN0"), nullptr);
}

TEST(Items, EventBitsLiveWhereTheSnapshotKeepsThem) {
    Snapshot s;
    s.item[10].alarm = {true, 1};
    s.input[0].alarm = {true, 1};
    s.wdt.alarm = {true, 1};
    // Addresses are compared because several alarms hold equal values, and a value check could not
    // tell one slot from another. Event 11 belongs to the first input, not to item 11.
    EXPECT_EQ(&event_value(s, 10), &s.item[10].alarm);
    EXPECT_EQ(&event_value(s, 11), &s.input[0].alarm);
    EXPECT_EQ(&event_value(s, 12), &s.input[1].alarm);
    EXPECT_EQ(&event_value(s, 13), &s.wdt.alarm);
    // An ASSERT, since the next line dereferences the result.
    ASSERT_NE(find_event("uin2"), nullptr);
    EXPECT_EQ(find_event("uin2")->event, 12);
    EXPECT_EQ(find_event("wdt")->event, 13);
    EXPECT_EQ(find_event("temp3"), nullptr); // no event bit
}
