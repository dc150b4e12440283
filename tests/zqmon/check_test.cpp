// The check: ranges, thresholds, states and performance data.
#include "fixtures.h"
#include "judge/thresholds.h"
#include "print/output.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zqmon;
using fixture::v;

namespace {

// An empty string from parse_range means success. A refused text fails the test without stopping
// it, with the text in the message, and the caller still gets a Range back, so the later
// comparison may fail as well.
Range range(const std::string &text) {
    Range r;
    EXPECT_EQ(parse_range(text, r), "") << text;
    return r;
}

} // namespace

// Each text is parsed and printed again, so the second column is the normal form. A bare number is
// an upper end counted from 0 ("10" gives "0:10"), "~" leaves the low end open and nothing after
// the colon leaves the high end open. A plus sign is dropped and ".5" gains its zero.
TEST(CheckRange, ParsesThePluginForms) {
    struct Case {
        const char *text, *formatted;
    } cases[] = {
        {"10", "0:10"},         {"5:", "5:"},
        {"~:70", "~:70"},       {"-5.5:-4.5", "-5.5:-4.5"},
        {"@1:2", "@1:2"},       {"1.234:1.5", "1.234:1.5"},
        {"-10:-10", "-10:-10"}, {"~:", "~:"},
        {"+3:4", "3:4"},        {"0.005:.5", "0.005:0.5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(format_range(range(c.text)), c.formatted) << c.text;
}

// Values hold thousandths, so a fourth decimal as in "1.2345" is refused instead of rounded.
// Reversed ends are judged by signed value: -4:-5 starts above its end.
TEST(CheckRange, RefusesWhatIsNotARange) {
    for (const char *bad : {"", "@", "abc", "1.2345", "5:3", "-4:-5", "1:x", "1.5.2", "--1", "~",
                            "1:2:3", "1e3", " 5"}) {
        Range r;
        EXPECT_NE(parse_range(bad, r), "") << bad;
    }
}

// A plain range alerts outside its ends, and one with "@" alerts inside them, the ends included.
// With "-5.5:-4.5" the ends are -5500 and -4500, so -4500 passes and -4499 alerts. The value 5000
// is there to catch a comparison that loses the sign.
TEST(CheckRange, EndsAreInclusiveAndNegativeValuesCompareRightly) {
    struct Case {
        const char *range;
        int64_t value; // thousandths
        bool alert;
    } cases[] = {
        {"-5.5:-4.5", -5500, false},
        {"-5.5:-4.5", -4500, false},
        {"-5.5:-4.5", -4499, true},
        {"-5.5:-4.5", -5501, true},
        {"-5.5:-4.5", 0, true},
        {"-5.5:-4.5", 5000, true},
        {"~:70", 70000, false},
        {"~:70", 70001, true},
        {"~:70", -128000, false},
        {"2800:", 2800000, false},
        {"2800:", 2799999, true},
        {"2800:", 0, true},
        {"10", 0, false},
        {"10", -1, true},
        {"10", 10000, false},
        {"@1:2", 1000, true},
        {"@1:2", 2000, true},
        {"@1:2", 999, false},
        {"@~:-10", -10000, true},
        {"@~:-10", -9999, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(alerts(range(c.range), c.value), c.alert) << c.range << " " << c.value;
}

TEST(CheckThreshold, NamesItemsAndRanges) {
    // Items are found by position: 0 to 5 are in0 to in5, 6 to 8 are fan1 to fan3, and 9 to 11 are
    // temp1 to temp3. The tests below index the snapshot in the same order.
    Config t;
    EXPECT_EQ(parse_threshold("temp1=~:60", false, t), "");
    ASSERT_TRUE(t.item[9].warning);
    EXPECT_FALSE(t.item[9].critical);
    EXPECT_EQ(parse_threshold("in3=-5.2:-4.8", true, t), "");
    // This must stop the test on failure, because the next line dereferences the optional range.
    ASSERT_TRUE(t.item[3].critical);
    EXPECT_EQ(*t.item[3].critical->low, -5200);

    EXPECT_EQ(parse_threshold("temp1", true, t), "ITEM=RANGE expected, not 'temp1'");
    std::string unknown = parse_threshold("temp4=1:2", false, t);
    EXPECT_NE(unknown.find("unknown item 'temp4'"), std::string::npos);
    EXPECT_NE(unknown.find("in0, in1, in2, in3, in4, in5, fan1, fan2, fan3, temp1, temp2, temp3"),
              std::string::npos);
    EXPECT_NE(parse_threshold("fan1=fast", false, t).find("fan1: bad range 'fast'"),
              std::string::npos);
}

// The performance data has twelve entries while the summary counts 16 items, so being judged and
// having a value to plot are separate things. The board's own limits fill the critical field, as
// min:max for a rail, "2800:" for a fan minimum and "~:70" for a temperature maximum. The warning
// field stays empty until a range is configured.
TEST(Check, BoardStartIsOkWithEveryItemsPerformanceData) {
    CheckResult r = evaluate(fixture::board_start(), Config{});
    EXPECT_EQ(r.state, check_ok);
    EXPECT_EQ(r.line,
              "ZQ OK - 16 items within limits | in0=1.504;;1.344:1.648;; "
              "in1=3.306;;2.956:3.628;; in2=12.032;;10.816:13.184;; "
              "in3=-5.013;;-5.493:-4.506;; in4=-12.032;;-13.184:-10.816;; "
              "in5=2.496;;2.240:2.736;; fan1=3000;;2800:;; fan2=3375;;2800:;; fan3=4500;;2800:;; "
              "temp1=40;;~:70;; temp2=42;;~:75;; temp3=38;;~:65;;");
}

TEST(Check, StatesFromLimitsEventsOverridesAndFailedReads) {
    struct Case {
        const char *what;
        // Edits a fresh board_start snapshot, an empty Config or both. What it leaves alone keeps
        // its normal value, so the summary shows the effect of that edit.
        std::function<void(Snapshot &, Config &)> change;
        CheckState state;
        const char *summary; // the text between " - " and " | "
    } cases[] = {
        {"temperature above its limit", [](Snapshot &s, Config &) { s.item[9].reading = v(71); },
         check_critical, "critical: temp1 71 C above 70 C"},
        {"temperature at its limit", [](Snapshot &s, Config &) { s.item[9].reading = v(70); },
         check_ok, "16 items within limits"},
        {"fan below its limit", [](Snapshot &s, Config &) { s.item[7].reading = v(2799); },
         check_critical, "critical: fan2 2799 RPM below 2800 RPM"},
        {"stopped fan", [](Snapshot &s, Config &) { s.item[8].reading = v(0); }, check_critical,
         "critical: fan3 0 RPM below 2800 RPM"},
        {"fan at its limit", [](Snapshot &s, Config &) { s.item[6].reading = v(2800); }, check_ok,
         "16 items within limits"},
        {"negative rail below min", [](Snapshot &s, Config &) { s.item[3].reading = v(-5494); },
         check_critical, "critical: in3 -5.494 V below -5.493 V"},
        {"negative rail at min and max",
         [](Snapshot &s, Config &) {
             // These are the exact lower limit of in3 and the exact upper limit of in4. On a
             // negative rail the minimum is the value further from zero, and both ends still count
             // as inside.
             s.item[3].reading = v(-5493);
             s.item[4].reading = v(-10816);
         },
         check_ok, "16 items within limits"},
        {"negative rail above max", [](Snapshot &s, Config &) { s.item[4].reading = v(-10815); },
         check_critical, "critical: in4 -10.815 V above -10.816 V"},
        {"event bit", [](Snapshot &s, Config &) { s.item[2].alarm = v(1); }, check_warning,
         "warning: in2 was outside 10.816 V..13.184 V (latched)"},
        {"event bit and out of limits",
         [](Snapshot &s, Config &) {
             // With the reading out of limits as well, the summary names temp2 once, as critical,
             // and leaves out the latched event.
             s.item[10].alarm = v(1);
             s.item[10].reading = v(80);
         },
         check_critical, "critical: temp2 80 C above 75 C"},
        {"unmonitored items are not judged",
         [](Snapshot &s, Config &) {
             // Reading and event would both raise an alert on a monitored item. Here the item just
             // leaves the count, 16 becoming 15.
             s.item[9].monitored = v(0);
             s.item[9].reading = v(120);
             s.item[9].alarm = v(1);
         },
         check_ok, "15 items within limits"},
        {"warning range",
         [](Snapshot &, Config &t) { EXPECT_EQ(parse_threshold("temp1=~:39", false, t), ""); },
         check_warning, "warning: temp1 40 C above 39 C"},
        {"critical range replaces the board's",
         [](Snapshot &, Config &t) { EXPECT_EQ(parse_threshold("in0=1.6:1.7", true, t), ""); },
         check_critical, "critical: in0 1.504 V below 1.6 V"},
        {"critical wins over warning",
         [](Snapshot &s, Config &t) {
             // 75 breaks both this warning range and the board's limit of 70, and the item is
             // reported once, at the worse state.
             EXPECT_EQ(parse_threshold("temp1=~:60", false, t), "");
             s.item[9].reading = v(75);
         },
         check_critical, "critical: temp1 75 C above 70 C"},
        {"negative temperature limit",
         [](Snapshot &s, Config &) {
             // Limits are signed too: -9 is above -10, although its magnitude is smaller.
             s.item[11].limit = v(-10);
             s.item[11].reading = v(-9);
         },
         check_critical, "critical: temp3 -9 C above -10 C"},
        {"negative critical range, inside",
         [](Snapshot &s, Config &t) {
             // The given range replaces the board's 75 C limit, and -20 sits exactly on its
             // included low end.
             EXPECT_EQ(parse_threshold("temp2=-20:-10", true, t), "");
             s.item[10].reading = v(-20);
         },
         check_ok, "16 items within limits"},
        {"unread reading", [](Snapshot &s, Config &) { s.item[0].reading = {}; }, check_unknown,
         "unknown: in0 reading unreadable"},
        {"unread limit", [](Snapshot &s, Config &) { s.item[6].limit = {}; }, check_unknown,
         "unknown: fan1 limits unreadable"},
        {"unread limit, overridden",
         [](Snapshot &s, Config &t) {
             // With a critical range of its own fan1 no longer needs the board's limit, so the
             // failed read does not make it unknown.
             s.item[6].limit = {};
             EXPECT_EQ(parse_threshold("fan1=1000:", true, t), "");
         },
         check_ok, "16 items within limits"},
        {"critical beats unknown",
         [](Snapshot &s, Config &) {
             s.item[0].reading = {};
             s.item[9].reading = v(90);
         },
         check_critical, "critical: temp1 90 C above 70 C; unknown: in0 reading unreadable"},
        {"warning beats unknown",
         [](Snapshot &s, Config &t) {
             // The order of severity is critical, warning, unknown, OK. It is not the order of the
             // exit codes, where unknown is 3, so a plain maximum would give the wrong state.
             s.item[1].monitored = {};
             EXPECT_EQ(parse_threshold("fan1=3500:", false, t), "");
         },
         check_warning,
         "warning: fan1 3000 RPM below 3500 RPM; unknown: in1 monitored state unreadable"},
        {"no driver", [](Snapshot &s, Config &) { s = Snapshot{}; }, check_unknown,
         "monitor driver not open"},
    };
    for (const Case &c : cases) {
        // Snapshot and Config are made anew for each case, so that no change carries over into the
        // next one.
        Snapshot s = fixture::board_start();
        Config t;
        c.change(s, t);
        CheckResult r = evaluate(s, t);
        EXPECT_EQ(r.state, c.state) << c.what;
        size_t dash = r.line.find(" - "), bar = r.line.find(" | ");
        // Without the bar the length passed to substr below would be meaningless, so the test
        // stops here. The summary starts three characters after the dash: in "ZQ OK - 16 items"
        // that is position 5 + 3 = 8.
        ASSERT_NE(bar, std::string::npos) << c.what;
        EXPECT_EQ(r.line.substr(dash + 3, bar - dash - 3), c.summary) << c.what;
    }
}

TEST(Check, PerformanceDataShowsConfigInForceAndUnreadValues) {
    Snapshot s = fixture::board_start();
    Config t;
    EXPECT_EQ(parse_threshold("temp1=~:60", false, t), "");
    EXPECT_EQ(parse_threshold("temp1=@80:90", true, t), "");
    // An unread value prints as U but keeps its range, while the unmonitored fan2 keeps its value
    // and loses its ranges.
    s.item[0].reading = {};
    s.item[7].monitored = v(0);
    CheckResult r = evaluate(s, t);
    EXPECT_NE(r.line.find(" in0=U;;1.344:1.648;;"), std::string::npos) << r.line;
    EXPECT_NE(r.line.find(" fan2=3375;;;; "), std::string::npos) << r.line;
    EXPECT_NE(r.line.find(" temp1=40;~:60;@80:90;; "), std::string::npos) << r.line;
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // temp1 at 40 breaks neither of its ranges, which leaves the unread in0 to decide the state.
    EXPECT_EQ(r.line.rfind("ZQ UNKNOWN - ", 0), 0u);
}
