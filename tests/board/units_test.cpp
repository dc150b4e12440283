// zqsimctl's sensor names and units against the library's converters.
#include "units.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using simctl::Field;
using simctl::Kind;

// Each accepted name is parsed and then printed back, so parse_sensor and sensor_name must stay
// inverse to each other. Voltages count from 0 and take items 0 to 5, while fans and temperatures
// count from 1 and take items 6 to 8 and 9 to 11: "fan3.min" is item 8, "temp2.max" is item 10.
TEST(SimctlUnits, SensorNamesAreZqmonsAndNameTheirRegisters) {
    const struct {
        const char *name;
        Kind kind;
        int item;
        Field field;
    } good[] = {
        {"in0", Kind::volt, 0, Field::reading},    {"in5", Kind::volt, 5, Field::reading},
        {"in3.min", Kind::volt, 3, Field::min},    {"in4.max", Kind::volt, 4, Field::max},
        {"fan1", Kind::fan, 6, Field::reading},    {"fan3.min", Kind::fan, 8, Field::min},
        {"temp1", Kind::temp, 9, Field::reading},  {"temp3", Kind::temp, 11, Field::reading},
        {"temp2.max", Kind::temp, 10, Field::max},
    };
    for (const auto &g : good) {
        SCOPED_TRACE(g.name);
        simctl::Sensor s{};
        // An assertion, not an expectation, because the comparisons below mean nothing when the
        // name was refused.
        ASSERT_TRUE(simctl::parse_sensor(g.name, &s));
        EXPECT_EQ(s.kind, g.kind);
        EXPECT_EQ(s.item, g.item);
        EXPECT_EQ(s.field, g.field);
        char back[16];
        simctl::sensor_name(s, back, sizeof back);
        EXPECT_STREQ(back, g.name);
    }
    // Refusals: a number one past either end, a second spelling such as "in00", a limit the kind
    // does not have (fans have no max, temperatures no min), a broken suffix, upper case, and a
    // bare kind without a number.
    for (const char *bad :
         {"in6", "in", "in00", "fan0", "fan4", "temp0", "temp4", "fan1.max", "temp1.min", "in0.mid",
          "in0.", "in0min", "volt", "fan", "temp", "fan.param", "IN0", ""}) {
        simctl::Sensor s{};
        EXPECT_FALSE(simctl::parse_sensor(bad, &s)) << bad;
    }
}

TEST(SimctlUnits, ValuesParseExactlyInTheirUnits) {
    const struct {
        Kind kind;
        const char *text;
        bool ok;
        int64_t millionths;
    } cases[] = {
        {Kind::volt, "1.664", true, 1664000},
        {Kind::volt, "1.664V", true, 1664000},
        {Kind::volt, "1.664v", true, 1664000},
        {Kind::volt, "1664mV", true, 1664000},
        {Kind::volt, "1664.5MV", true, 1664500},
        {Kind::volt, "-5.013", true, -5013000},
        {Kind::volt, ".5", true, 500000},
        {Kind::volt, "0.000001", true, 1},
        {Kind::volt, "0.0000001", false, 0},
        {Kind::volt, "1.6645mV", false, 0},
        {Kind::volt, "1.", false, 0},
        {Kind::volt, "1.6.6", false, 0},
        {Kind::volt, "1664 mV", false, 0},
        {Kind::volt, "1.6rpm", false, 0},
        {Kind::volt, "", false, 0},
        {Kind::volt, "-", false, 0},
        {Kind::volt, "0x10", false, 0},
        {Kind::volt, "1234567890123", false, 0},
        {Kind::fan, "900", true, 900000000},
        {Kind::fan, "900rpm", true, 900000000},
        {Kind::fan, "900RPM", true, 900000000},
        {Kind::fan, "2700.5", true, 2700500000},
        {Kind::fan, "-900", false, 0},
        {Kind::fan, "900V", false, 0},
        {Kind::temp, "71", true, 71000000},
        {Kind::temp, "71C", true, 71000000},
        {Kind::temp, "-12c", true, -12000000},
        {Kind::temp, "71F", false, 0},
        {Kind::temp, "+71", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The start value differs from every expected result, including 0, so a refusal that
        // stores anything shows up.
        int64_t v = -77;
        EXPECT_EQ(simctl::parse_value(c.kind, c.text, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.millionths : -77) << "a refusal writes nothing";
    }
}

// Every raw value the library reads distinctly comes back from its own
// reading, on every rail: the search and the converters agree.
TEST(SimctlUnits, EveryDistinctReadingLeadsBackToItsRawValue) {
    // A voltage count maps to its own reading on each of the six items, so all 256 counts can be
    // asked back.
    for (int item = 0; item <= 5; ++item)
        for (int32_t raw = 0; raw <= 255; ++raw) {
            // No count is negative, so a search that succeeds without storing its result fails
            // even for raw 0.
            int32_t back = -1;
            ASSERT_TRUE(simctl::nearest_raw(Kind::volt, item,
                                            simctl::reading(Kind::volt, item, raw), &back))
                << "in" << item << " raw " << raw;
            EXPECT_EQ(back, raw) << "in" << item;
        }
    // Temperatures are signed bytes of one degree a step, hence the range from -128 to 127.
    for (int32_t raw = -128; raw <= 127; ++raw) {
        int32_t back = 0;
        ASSERT_TRUE(simctl::nearest_raw(Kind::temp, 9, simctl::reading(Kind::temp, 9, raw), &back));
        EXPECT_EQ(back, raw);
    }
    // The list stops at 499 because 1350000 / 499 is about 2705 rpm, while 500 gives 2700, which
    // reads as 0. Slower counts share that reading of 0 and could not be told apart on the way
    // back.
    for (int32_t count : {1, 2, 3, 135, 300, 450, 482, 499}) {
        int32_t back = 0;
        ASSERT_TRUE(simctl::nearest_raw(Kind::fan, 6, simctl::reading(Kind::fan, 6, count), &back));
        EXPECT_EQ(back, count);
    }
}

// The search accepts a value outside the readable range only while it is less than one whole step
// from the end. That step is the gap between the last reading and its neighbour, so it differs by
// kind and rail: 16 mV on item 0, one degree for temperatures, 675000 rpm above the fastest fan
// count.
TEST(SimctlUnits, AValueGoesToTheNearestReadingAndNoFurtherThanOneStepOut) {
    // Factors that turn the table's units into the millionths nearest_raw takes: 1664 * mv is
    // 1664000.
    const int64_t mv = 1000, rpm = 1000000, deg = 1000000;
    const struct {
        Kind kind;
        int item;
        int64_t value;
        bool ok;
        int32_t raw;
    } cases[] = {
        {Kind::volt, 0, 1664 * mv, true, 104},  // 104 * 16 mV
        {Kind::volt, 0, 1671 * mv, true, 104},  // nearer 1.664 than 1.680
        {Kind::volt, 0, 1672 * mv, true, 104},  // half way: the lower count
        {Kind::volt, 0, 1673 * mv, true, 105},  //
        {Kind::volt, 0, 4095 * mv, true, 255},  // 4.080 V is the top, one step 16 mV
        {Kind::volt, 0, 4096 * mv, false, 0},   // a whole step beyond
        {Kind::volt, 0, -15 * mv, true, 0},     //
        {Kind::volt, 0, -16 * mv, false, 0},    //
        {Kind::volt, 1, 3306 * mv, true, 123},  // 3.3 V rail, 26.88 mV a count
        {Kind::volt, 3, -5013 * mv, true, 188}, // -5 V rail
        {Kind::volt, 3, -6826 * mv, true, 255}, // -6.800 V is the bottom, one step 27 mV
        {Kind::volt, 3, -6827 * mv, false, 0},  //
        {Kind::volt, 3, 25 * mv, true, 0},      // a count of 0 reads 0 V, the top
        {Kind::volt, 3, 27 * mv, false, 0},     //
        {Kind::volt, 4, -12032 * mv, true, 188},
        {Kind::fan, 6, 2800 * rpm, true, 482},
        {Kind::fan, 6, 3000 * rpm, true, 450},
        {Kind::fan, 6, 2702 * rpm, true, 499},  // 2705 rpm is read nearer than 0
        {Kind::fan, 6, 900 * rpm, true, 1500},  // read as 0, the tachometer's 900 rpm
        {Kind::fan, 6, 0, true, 0},             // stopped
        {Kind::fan, 6, 1350000 * rpm, true, 1}, // the fastest count
        {Kind::fan, 6, 2024999 * rpm, true, 1}, // next is 675000 rpm: one step is 675000
        {Kind::fan, 6, 2025000 * rpm, false, 0},
        {Kind::temp, 9, 71 * deg, true, 71},
        {Kind::temp, 9, 127 * deg + 900000, true, 127},
        {Kind::temp, 9, 128 * deg, false, 0},
        {Kind::temp, 9, -128 * deg - 900000, true, -128},
        {Kind::temp, 9, -129 * deg, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " value " << c.value);
        // Outside the expected raw values, so an unwanted write on refusal is visible.
        int32_t raw = -777;
        EXPECT_EQ(simctl::nearest_raw(c.kind, c.item, c.value, &raw), c.ok);
        EXPECT_EQ(raw, c.ok ? c.raw : -777) << "a refusal writes nothing";
    }
}

// The two limit bytes of a voltage carry no fixed role; the one that reads lower is the min. On a
// negative rail the larger count reads lower, so the same order of bytes gives the opposite
// answer. Equal bytes fall back to a fixed role for the rail.
TEST(SimctlUnits, TheMinIsTheParameterByteTheLibraryReadsLower) {
    const struct {
        int item;
        uint8_t first, second;
        int min_byte;
    } cases[] = {
        {0, 103, 84, 2},  // start layout, positive rail: the first byte is +10%
        {0, 84, 103, 1},  // the other order
        {3, 206, 169, 1}, // negative rail: 206 counts are -5.493 V
        {3, 169, 206, 2}, //
        {3, 0, 169, 2},   // a count of 0 reads 0 V, above -4.506 V
        {0, 94, 94, 2},   // alike: the start layout's roles
        {3, 94, 94, 1},   //
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "in" << c.item << " " << int(c.first) << " " << int(c.second));
        EXPECT_EQ(simctl::volt_limit_byte(c.item, c.first, c.second, Field::min), c.min_byte);
        // The bytes are numbered 1 and 2, so 3 minus one gives the other. Min and max must never
        // name the same byte, even when both hold the same count.
        EXPECT_EQ(simctl::volt_limit_byte(c.item, c.first, c.second, Field::max), 3 - c.min_byte);
    }
}

// Volts print with three decimals, fans and temperatures as whole numbers. The -0.266 V case has a
// whole part of 0, so its sign cannot come from that part.
TEST(SimctlUnits, ReadingsPrintInTheirUnits) {
    const struct {
        Kind kind;
        int64_t value;
        const char *text;
    } cases[] = {
        {Kind::volt, 1664000, "1.664 V"},    {Kind::volt, -5013000, "-5.013 V"},
        {Kind::volt, -266000, "-0.266 V"},   {Kind::volt, 0, "0.000 V"},
        {Kind::fan, 2800000000, "2800 RPM"}, {Kind::temp, -12000000, "-12 C"},
    };
    for (const auto &c : cases) {
        char out[24];
        simctl::format_reading(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    int64_t low = 0, high = 0;
    // On a negative rail count 255 gives the low end and count 0 the high end, yet the range still
    // comes back in ascending order.
    simctl::reading_range(Kind::volt, 4, &low, &high);
    EXPECT_EQ(low, -16320000); // 255 counts of the -12 V rail
    EXPECT_EQ(high, 0);
    // The low end is 0 because slow counts read as 0; the high end is count 1, 1350000 rpm in
    // millionths.
    simctl::reading_range(Kind::fan, 6, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 1350000000000);
}

} // namespace
