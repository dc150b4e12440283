// The two-decimal truncation by arithmetic against the rule it replaces:
// format with "%.2f" and read the leading integer back with "%d". The text
// rule lives here only, as the oracle.
#include "converters.h"
#include "internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <sstream>

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitized build walks the big ranges in steps; the plain build takes
// every value.
const int kStride = 61;
#else
const int kStride = 1;
#endif

int text_truncate2(double value) {
    if (value != value)
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    char text[32] = {0};
    std::snprintf(text, sizeof text, "%.2f", value);
    int result = 0;
    if (std::sscanf(text, "%d", &result) != 1)
        return 0;
    return result;
}

double fan_quotient(int count) {
    if (count == 0)
        return 0.0;
    double q = 1350000.0 / count;
    return q <= 2700.0 ? 0.0 : q;
}

// Collects disagreements; millions of cases make one gtest check each too
// slow, so the first few are shown and the rest counted.
class Mismatches {
public:
    void check_volt(int item, int raw) {
        ++cases_;
        int got = volt(item, raw), want = text_truncate2(volt_product(item, raw));
        if (got != want && ++count_ <= 10)
            text_ << "CZQ_Volt::Calc(" << item << ", " << raw << "): got " << got
                  << ", the text rule gives " << want << "\n";
    }
    void check_fan(int count) {
        ++cases_;
        int got = fan(count), want = text_truncate2(fan_quotient(count));
        if (got != want && ++count_ <= 10)
            text_ << "CZQ_Fan::Calc(" << count << "): got " << got << ", the text rule gives "
                  << want << "\n";
    }
    void check_value(double x) {
        ++cases_;
        int got = zq_truncate2(x), want = text_truncate2(x);
        if (got != want && ++count_ <= 10) {
            char name[64];
            std::snprintf(name, sizeof name, "%.17g", x);
            text_ << "zq_truncate2(" << name << "): got " << got << ", the text rule gives " << want
                  << "\n";
        }
    }
    long cases() const { return cases_; }
    ::testing::AssertionResult none() const {
        if (count_ == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << count_ << " of " << cases_ << " cases differ\n"
                                             << text_.str();
    }

private:
    long cases_ = 0;
    long count_ = 0;
    std::ostringstream text_;
};

TEST(TruncateAgainstTextRule, EveryRawByteOfEveryVoltageItem) {
    Mismatches m;
    for (int item = 0; item < 6; ++item)
        for (int raw = 0; raw <= 255; ++raw)
            m.check_volt(item, raw);
    EXPECT_TRUE(m.none());
}

TEST(TruncateAgainstTextRule, EveryFanCount) {
    Mismatches m;
    for (int count = 0; count <= 65535; ++count)
        m.check_fan(count);
    EXPECT_TRUE(m.none());
}

// One test per item, so that the runner spreads them over the cores.
class EveryRawWithinTwoToTheTwenty : public ::testing::TestWithParam<int> {};

TEST_P(EveryRawWithinTwoToTheTwenty, MatchesTheTextRule) {
    Mismatches m;
    for (int raw = -(1 << 20); raw <= (1 << 20); raw += kStride)
        m.check_volt(GetParam(), raw);
    EXPECT_TRUE(m.none());
    EXPECT_GT(m.cases(), (2L << 20) / kStride);
}

INSTANTIATE_TEST_SUITE_P(VoltageItems, EveryRawWithinTwoToTheTwenty, ::testing::Range(0, 6));

TEST(TruncateAgainstTextRule, RandomIntsOverTheWholeRange) {
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    Mismatches m;
    const int n = 3000000 / kStride;
    for (int i = 0; i < n; ++i) {
        int raw = any(rng);
        m.check_volt(i % 6, raw);
        m.check_fan(raw);
    }
    EXPECT_TRUE(m.none());
}

// Random doubles inside the 32-bit range, all fractions equally likely.
TEST(TruncateAgainstTextRule, RandomDoublesInsideTheRange) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-2147483648.0, 2147483647.0);
    std::uniform_real_distribution<double> narrow(-1000.0, 1000.0);
    Mismatches m;
    const int n = 1000000 / kStride;
    for (int i = 0; i < n; ++i) {
        m.check_value(wide(rng));
        m.check_value(narrow(rng));
    }
    EXPECT_TRUE(m.none());
}

// The doubles on both sides of k + 0.995 and k - 0.995, a few steps each
// way: the one place where the carry decides.
TEST(TruncateAgainstTextRule, DoublesNextToPointNineNineFive) {
    const double wholes[] = {0,     1,   2,        9,       63,           80,          2896,
                             99999, 1e6, 12345678, 1 << 30, 2147483645.0, 2147483646.0};
    Mismatches m;
    for (double k : wholes)
        for (double sign : {1.0, -1.0}) {
            double x = sign * (k + 0.995);
            for (int i = 0; i < 8; ++i)
                x = std::nextafter(x, -sign * INFINITY);
            for (int i = 0; i < 16; ++i, x = std::nextafter(x, sign * INFINITY))
                m.check_value(x);
        }
    EXPECT_TRUE(m.none());
    // The nearest double lies below 0.995: a fraction equal to it does not
    // carry, the next one up does.
    EXPECT_EQ(zq_truncate2(0.995), 0);
    EXPECT_EQ(zq_truncate2(std::nextafter(0.995, 1.0)), 1);
    EXPECT_EQ(zq_truncate2(-0.995), 0);
    EXPECT_EQ(zq_truncate2(std::nextafter(-0.995, -1.0)), -1);
}

// Raws whose product's fraction lies within a few thousandths of .995,
// sampled over the whole 32-bit range (the exhaustive range above holds
// every small one), and the raws at the edges of the 32-bit range.
TEST(TruncateAgainstTextRule, RawsNextToTheCarryAndTheBounds) {
    Mismatches m;
    long near_carry = 0;
    const long step = 7919L * kStride;
    for (int item = 0; item < 6; ++item) {
        for (long raw = INT_MIN; raw <= INT_MAX; raw += step) {
            double w = volt_product(item, static_cast<int>(raw));
            double f = std::fabs(w - std::trunc(w));
            if (std::fabs(f - 0.995) < 0.006) {
                ++near_carry;
                m.check_volt(item, static_cast<int>(raw));
            }
        }
        double per_count = std::fabs(volt_product(item, 1));
        int edge = static_cast<int>(2147483647.0 / per_count);
        for (int raw = edge - 2000; raw <= edge + 2000 && raw > 0; ++raw) {
            m.check_volt(item, raw);
            m.check_volt(item, -raw);
        }
    }
    for (int raw : {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1})
        for (int item = 0; item < 6; ++item)
            m.check_volt(item, raw);
    for (double x : std::initializer_list<double>{
             2147483646.994, 2147483646.996, 2147483647.0, 2147483647.5, 2147483648.0,
             -2147483647.994, -2147483647.996, -2147483648.0, -2147483648.5, -2147483649.0, 1e300,
             -1e300, INFINITY, -INFINITY, NAN})
        m.check_value(x);
    EXPECT_TRUE(m.none());
    EXPECT_GT(near_carry, 0);
}

} // namespace
