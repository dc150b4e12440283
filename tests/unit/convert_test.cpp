/*
 * Checks how raw counts turn into millivolts, fan speeds and degrees, and the truncation helper
 * zq_truncate2. The voltage and fan sweeps recompute each expected value in double precision and
 * compare it with what the converter writes. Tables of fixed values cover the edges: carries at
 * the second decimal, values beyond the int range, and invalid items or counts.
 */
#include "converters.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>

namespace {

TEST(Truncate, RoundsToTwoDecimalsThenCutsTowardZero) {
    // Rounding to two decimals comes first: 9.996 becomes 10.00 and gives 10, while 9.994 becomes
    // 9.99 and is cut to 9. Values beyond the int range stop at its limits, and NaN gives 0.
    struct {
        double in;
        int out;
    } const cases[] = {
        {9.996, 10},
        {9.994, 9},
        {-80.996, -81},
        {-26.67, -26},
        {-0.4, 0},
        {0.0, 0},
        {2896.9957, 2897},
        {2705.41, 2705},
        {-0.996, -1},
        {123.0, 123},
        {1e12, INT_MAX},
        {-1e12, INT_MIN},
        {2147483647.0, INT_MAX},
        {2147483647.999, INT_MAX},
        {-2147483648.0, INT_MIN},
        {-2147483648.9, INT_MIN},
        {NAN, 0},
        {INFINITY, INT_MAX},
        {-INFINITY, INT_MIN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zq_truncate2(c.in), c.out) << c.in;
}

TEST(Truncate, IgnoresTheHostsDecimalComma) {
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char *chosen = nullptr;
    // setlocale returns null for a locale that isn't installed, so the loop keeps the first name
    // that works.
    for (const char *n : names)
        if (std::setlocale(LC_NUMERIC, n)) {
            chosen = n;
            break;
        }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_EQ(zq_truncate2(9.996), 10);
    EXPECT_EQ(zq_truncate2(-26.67), -26);
    EXPECT_EQ(volt(0, 4007), 64112);
    EXPECT_EQ(fan(466), 2897);
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which let the test run on to this line after a mismatch.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(VoltCalc, MatchesTheRailFormulaForEveryRegisterValue) {
    for (int item = 0; item < 6; ++item)
        for (int raw = 0; raw <= 255; ++raw)
            EXPECT_EQ(volt(item, raw), static_cast<int>(std::trunc(volt_product(item, raw))))
                << "item " << item << " raw " << raw;
}

TEST(VoltCalc, KnownRailValues) {
    const int raw1[6] = {16, 26, 64, -26, -64, 16};
    // Fractions are cut toward zero: 268.8 gives 268 and -266.67 gives -266.
    const int raw10[6] = {160, 268, 640, -266, -640, 160};
    for (int item = 0; item < 6; ++item) {
        EXPECT_EQ(volt(item, 1), raw1[item]);
        EXPECT_EQ(volt(item, 10), raw10[item]);
    }
}

TEST(VoltCalc, ProductJustBelowAWholeNumberCarries) {
    // 4007 counts on rail 0 is 64111.99999999999 mV as a double.
    EXPECT_LT(volt_product(0, 4007), 64112.0);
    // The exact product is 4007 * 16 = 64112. Cutting the double directly would give 64111;
    // rounding to two decimals first restores the whole number.
    EXPECT_EQ(volt(0, 4007), 64112);
    EXPECT_EQ(volt(2, 4007), 256448);
    EXPECT_EQ(volt(3, 1029), -27440);
    EXPECT_EQ(volt(4, 4015), -256960);
}

TEST(VoltCalc, OutOfRangeInputsHaveDefinedResults) {
    // Items outside 0 to 5 write -999 instead of a voltage.
    EXPECT_EQ(volt(-1, 10), -999);
    EXPECT_EQ(volt(6, 10), -999);
    EXPECT_EQ(volt(0, INT_MAX), INT_MAX);
    // Rail 3 has a negative factor, so the largest count ends at the lower limit.
    EXPECT_EQ(volt(3, INT_MAX), INT_MIN);
    EXPECT_EQ(volt(0, INT_MIN), INT_MIN);
    EXPECT_EQ(volt(0, -10), -160);
}

TEST(FanCalc, MatchesTheTachometerFormulaForEveryCount) {
    for (int count = 1; count <= 65535; ++count) {
        double q = 1350000.0 / count;
        int expected = 0;
        // The limit is exclusive: count 500 gives exactly 2700 and reads as 0, while 499 gives
        // 2705.41 and reads as 2705.
        if (q > 2700.0) {
            double whole = std::floor(q);
            double fraction = q - whole;
            if (std::fabs(fraction - 0.995) < 1e-9)
                continue; // a tie in decimal: left to the formatting
            // A fraction of 0.995 or more carries at two decimals: count 466 gives 2896.9957, so
            // 2897 is expected.
            expected = static_cast<int>(whole) + (fraction >= 0.995 ? 1 : 0);
        }
        EXPECT_EQ(fan(count), expected) << count;
    }
}

TEST(FanCalc, EdgeCounts) {
    struct {
        int count, rpm;
    } const cases[] = {{1, 1350000}, {135, 10000}, {466, 2897}, {499, 2705}, {500, 0},
                       {65535, 0},   {0, 0},       {-1, 0},     {INT_MIN, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(fan(c.count), c.rpm) << c.count;
}

TEST(TempCalc, IsTheSignedByte) {
    CZQ_Temp t;
    for (int raw = 0; raw <= 255; ++raw) {
        // No byte converts to 999, so a Calc that wrote nothing would be noticed.
        int c = 999;
        t.Calc(static_cast<unsigned char>(raw), &c);
        EXPECT_EQ(c, raw < 128 ? raw : raw - 256);
    }
}

TEST(Converters, CopyAndAssignAreHarmless) {
    CZQ_Volt v, v2(v);
    CZQ_Fan f, f2(f);
    CZQ_Temp t, t2(t);
    EXPECT_EQ(&(v2 = v), &v2);
    EXPECT_EQ(&(f2 = f), &f2);
    EXPECT_EQ(&(t2 = t), &t2);
    int out = 0;
    // The object that was copied and then assigned must still convert: one count on rail 0 is 16
    // mV.
    v2.Calc(0, 1, &out);
    EXPECT_EQ(out, 16);
}

} // namespace
