// The exposition text of one watch round, from fixture snapshots.
#include "fixtures.h"
#include "print/output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixture::index_of;
using fixture::v;
using zqmon::Snapshot;
using zqmon::Value;

// Every register read, with a few values that show the units and signs:
// a negative rail, a stopped fan, a temperature below zero, latched events.
Snapshot full_board() {
    Snapshot s;
    s.opened = true;
    s.version_major = v(2);
    s.version_minor = v(1);
    // In millivolts, indexed by item number: this relies on the six voltages being items 0 to 5.
    // The fans and temperatures that follow never index it.
    const int mv[6] = {1504, 3296, 12032, -5008, -12000, 2496};
    for (int i = 0; i < zqmon::reading_count; ++i) {
        zqmon::Item &it = s.item[i];
        it.monitored = v(1);
        // A reading without an event bit keeps an unread alarm, which differs from an alarm read
        // as 0: it must give no sample at all.
        it.alarm = zqmon::readings[i].event >= 0 ? v(0) : Value{};
        switch (zqmon::readings[i].kind) {
        case zqmon::Kind::volt:
            it.reading = v(mv[i]);
            // A band of a tenth either way, in integer arithmetic: 1504 gives 150, so 1354 to
            // 1654. The sign factor keeps low below high on a negative rail: -12000 gives -13200
            // to -10800, where a plain tenth would swap the two.
            it.low = v(mv[i] - mv[i] / 10 * (mv[i] < 0 ? -1 : 1));
            it.high = v(mv[i] + mv[i] / 10 * (mv[i] < 0 ? -1 : 1));
            break;
        case zqmon::Kind::fan:
            it.reading = v(3000);
            it.limit = v(2800);
            break;
        case zqmon::Kind::temp:
            it.reading = v(40);
            it.limit = v(70);
            break;
        }
    }
    // The exceptions come after the loop because it would overwrite them. With the watchdog, input
    // and IDE values below they leave four items not ok: fan2, the watchdog, the first universal
    // input and IDE.
    s.item[index_of("fan2")].reading = v(0);
    s.item[index_of("fan2")].alarm = v(1);
    s.item[index_of("temp2")].reading = v(-3);
    s.item[index_of("in5")].monitored = v(0);
    s.wdt.running = v(1);
    s.wdt.counter = v(9);
    // The time-out flag and the latched alarm are given different values, so a sample taken from
    // the wrong one shows up.
    s.wdt.timeout = v(0);
    s.wdt.mask[0] = v(0);
    s.wdt.mask[1] = v(1);
    s.wdt.alarm = v(1);
    s.out[0] = v(1);
    s.out[1] = v(0);
    s.out[2] = v(0);
    // The two inputs hold opposite values in every field, so reading the wrong input changes the
    // result.
    s.input[0] = {v(1), v(0), v(1)};
    s.input[1] = {v(0), v(1), v(0)};
    s.reset_mask = v(0);
    s.ide_err = v(0);
    s.ide_hard[0] = v(0);
    // Only this hard error is set while ide_err stays 0, which is enough to make the IDE item not
    // ok.
    s.ide_hard[1] = v(1);
    s.buzzer = v(0);
    return s;
}

// The interval is fixed at 15; what is not set here, such as wdt_programmed, keeps its default
// until a test changes it.
zqmon::LoopStatus counters(bool up, unsigned long long failed, long long last) {
    zqmon::LoopStatus c;
    c.interval = 15;
    c.up = up;
    c.failed_rounds = failed;
    c.last_success = last;
    return c;
}

// getline gives the same result with or without a final newline, so that has to be checked on the
// raw text, as shape_problems does.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Keeps whole sample lines, without HELP and TYPE. A lookup thus compares name, labels and value
// exactly: a line ending in -12 is not found if the text says -12.0. Order is lost and repeated
// lines merge.
std::set<std::string> samples(const std::string &text) {
    std::set<std::string> out;
    for (const std::string &l : lines(text))
        if (!l.empty() && l[0] != '#')
            out.insert(l);
    return out;
}

// Checks the shape the textfile collectors insist on and returns the
// problems found: one line each.
std::vector<std::string> shape_problems(const std::string &text) {
    std::vector<std::string> problems;
    // The empty test comes first because back() must not be called on an empty string.
    if (text.empty() || text.back() != '\n')
        problems.push_back("no final newline");
    if (text.find('\r') != std::string::npos)
        problems.push_back("carriage return");
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        problems.push_back("byte-order mark");
    // name, optional labels, one value and nothing after it (no timestamp)
    const std::regex sample(
        R"(^(zq_[a-z_]+)(\{[a-z]+="[^"]*"(,[a-z]+="[^"]*")*\})? (-?[0-9]+(\.[0-9]+)?)$)");
    // Group 1 tells HELP from TYPE and group 2 is the family name, which the loop uses to count
    // and to set current.
    const std::regex meta(R"(^# (HELP|TYPE) (zq_[a-z_]+) (.+)$)");
    std::map<std::string, int> help, type;
    // The family of the latest HELP or TYPE line. Samples must belong to it, so a family resumed
    // after another one has begun is reported even though its HELP and TYPE exist further up.
    std::string current;
    for (const std::string &l : lines(text)) {
        std::smatch m;
        if (std::regex_match(l, m, meta)) {
            (m[1] == "HELP" ? help : type)[m[2]]++;
            current = m[2];
        } else if (std::regex_match(l, m, sample)) {
            if (m[1] != current || !help.count(current) || !type.count(current))
                problems.push_back("sample without its HELP and TYPE: " + l);
        } else {
            // Blank lines land here too, as do values with an exponent such as 1e+06, since the
            // sample pattern takes plain decimals only.
            problems.push_back("not a sample: " + l);
        }
    }
    // Looking up a family that has no TYPE creates a count of 0, so a missing TYPE is reported
    // here as well as a repeated one.
    for (auto &h : help)
        if (h.second != 1 || type[h.first] != 1)
            problems.push_back("HELP or TYPE twice: " + h.first);
    return problems;
}

TEST(Exposition, CompleteRoundInBaseUnitsWithSensorAndItemLabels) {
    std::string text = zqmon::exposition(full_board(), counters(true, 2, 1766000000));
    std::set<std::string> got = samples(text);
    // The numbers in the labels do not all follow the array index: out[0] is output 1 and input[1]
    // is input 2, but mask[1] of the watchdog is mask 3 and ide_hard[1] is bit 1. The headroom of
    // 30 is the limit of 70 less the hottest reading, 40.
    const char *expected[] = {
        "zq_up 1",
        "zq_rounds_failed_total 2",
        "zq_last_success_timestamp_seconds 1766000000",
        "zq_watch_interval_seconds 15",
        "zq_driver_info{version=\"2.1\"} 1",
        "zq_voltage_volts{sensor=\"in0\",label=\"voltage 1\"} 1.504",
        "zq_voltage_volts{sensor=\"in2\",label=\"voltage 3\"} 12.032",
        "zq_voltage_volts{sensor=\"in3\",label=\"voltage 4\"} -5.008",
        "zq_voltage_volts{sensor=\"in4\",label=\"voltage 5\"} -12",
        "zq_voltage_min_volts{sensor=\"in4\"} -13.2",
        "zq_voltage_max_volts{sensor=\"in4\"} -10.8",
        "zq_voltage_min_volts{sensor=\"in0\"} 1.354",
        "zq_voltage_max_volts{sensor=\"in0\"} 1.654",
        "zq_fan_rpm{sensor=\"fan1\",label=\"fan 1\"} 3000",
        "zq_fan_rpm{sensor=\"fan2\",label=\"fan 2\"} 0",
        "zq_fan_min_rpm{sensor=\"fan3\"} 2800",
        "zq_temp_celsius{sensor=\"temp2\",label=\"temperature 2\"} -3",
        "zq_temp_max_celsius{sensor=\"temp3\"} 70",
        "zq_alarm{sensor=\"fan2\"} 1",
        "zq_alarm{sensor=\"temp2\"} 0",
        "zq_alarm{sensor=\"uin1\"} 1",
        "zq_alarm{sensor=\"uin2\"} 0",
        "zq_alarm{sensor=\"wdt\"} 1",
        "zq_warning_output{output=\"1\"} 1",
        "zq_warning_output{output=\"3\"} 0",
        "zq_universal_input{input=\"1\"} 1",
        "zq_universal_input_mask{input=\"2\"} 1",
        "zq_wdt_running 1",
        "zq_wdt_timed_out 0",
        "zq_wdt_remaining_seconds 9",
        // One series per item, its state as a number, its label beside it.
        "zq_severity{sensor=\"fan2\",label=\"fan 2\"} 4",
        "zq_severity{sensor=\"in5\",label=\"voltage 6\"} -2",
        "zq_severity{sensor=\"in0\",label=\"voltage 1\"} 0",
        "zq_severity{sensor=\"wdt\",label=\"watchdog\"} 4",
        "zq_severity{sensor=\"uin1\",label=\"universal input 1\"} 4",
        "zq_severity{sensor=\"ide\",label=\"IDE error\"} 2",
        "zq_board_severity 4",
        // The items not ok again, alone.
        "zq_not_ok_severity{sensor=\"fan2\",label=\"fan 2\"} 4",
        "zq_not_ok_severity{sensor=\"wdt\",label=\"watchdog\"} 4",
        "zq_not_ok_severity{sensor=\"uin1\",label=\"universal input 1\"} 4",
        "zq_not_ok_severity{sensor=\"ide\",label=\"IDE error\"} 2",
        // The board in a number a question: a stopped fan is the slowest.
        "zq_board_hottest_celsius 40",
        "zq_board_temp_headroom_celsius 30",
        "zq_board_slowest_fan_rpm 0",
        "zq_wdt_mask{mask=\"3\"} 1",
        "zq_reset_mask 0",
        "zq_ide_error 0",
        "zq_ide_hard_error{bit=\"1\"} 1",
        "zq_buzzer_sounding 0",
    };
    // These lines must be present, but others may be too; the count of series further down is what
    // notices extra ones.
    for (const char *e : expected)
        EXPECT_TRUE(got.count(e)) << "missing: " << e << "\n" << text;
    EXPECT_TRUE(
        got.count("zq_build_info{version=\"" + std::string(zqmon::zqmon_version) + "\"} 1"));
    // temp3 has no event bit, so no alarm of its own.
    EXPECT_EQ(text.find("zq_alarm{sensor=\"temp3\""), std::string::npos);
    // The sensor alone names a series: no item or event number beside it.
    EXPECT_EQ(text.find("item=\""), std::string::npos);
    EXPECT_EQ(text.find("zq_wdt_countdown_seconds"), std::string::npos);
    // A running watchdog's time-out is unknown unless zqmon programmed it.
    EXPECT_EQ(text.find("zq_wdt_timeout_seconds"), std::string::npos);
    // 6 voltages x 3 + 3 fans x 2 + 3 temperatures x 2 + 14 alarms, one
    // severity for each of the 16 items and again for the 4 not ok; no
    // threshold, since the board's limits judge and have their series. The
    // label rides only on the severities and the readings: every other
    // series would repeat it.
    int per_item = 0;
    // The families that carry a label, each cut from its line at the opening brace.
    std::set<std::string> labelled;
    for (const std::string &s : got) {
        if (s.find("sensor=\"") != std::string::npos)
            ++per_item;
        if (s.find("label=\"") != std::string::npos)
            labelled.insert(s.substr(0, s.find('{')));
    }
    // The 14 alarms are the 11 readings with an event bit, the two inputs and the watchdog. The 16
    // items are the 12 readings with the watchdog, the two inputs and IDE. A new per-sensor family
    // or item changes this sum.
    EXPECT_EQ(per_item, 18 + 6 + 6 + 14 + 16 + 4);
    EXPECT_EQ(labelled,
              (std::set<std::string>{"zq_severity", "zq_not_ok_severity", "zq_voltage_volts",
                                     "zq_fan_rpm", "zq_temp_celsius"}));
    EXPECT_EQ(text.find("_threshold_"), std::string::npos);
    // The newline before and the brace after tie the match to a whole family name at the start of
    // a line, so a longer name that merely contains it does not count.
    for (const char *gone : {"zq_state", "zq_sensor_info", "zq_monitored"})
        EXPECT_EQ(text.find(std::string("\n") + gone + "{"), std::string::npos) << gone;
}

// What a fleet's rules read of each PC: the thresholds that configuration
// adds to the board's limits, and the board's summaries, which count only
// what is judged.
TEST(Exposition, ConfiguredThresholdsAndBoardSummariesCountOnlyWhatIsJudged) {
    zqmon::Snapshot s = full_board();
    zqmon::Config c;
    const int t1 = index_of("temp1"), t2 = index_of("temp2"), t3 = index_of("temp3");
    zqmon::Range r;
    // parse_range returns its error text, empty on success. "~:75" has no lower bound, so it
    // yields a single series, bound high. The one Range is used twice, which is why it is copied
    // into the configuration before the second parse.
    ASSERT_EQ(zqmon::parse_range("~:75", r), "");
    c.item[t1].critical = r;
    ASSERT_EQ(zqmon::parse_range("~:60", r), "");
    c.item[t1].warning = r;
    s.item[t1].reading = v(62); // warning, 13 below its configured 75
    c.item[t2].ignore = true;
    s.item[t2].reading = v(99);   // ignored: neither the hottest nor the least headroom
    s.item[t3].reading = v(-128); // its fault value
    s.item[index_of("fan2")].monitored = v(0); // an unconnected header at 0 rpm
    s.item[index_of("fan2")].alarm = v(0);
    // With fan2 unmonitored, fan1 at 2000 is slower than this one, so the expected slowest speed
    // is 2000 and not fan2's 0.
    s.item[index_of("fan3")].reading = v(2950);
    s.item[index_of("fan1")].reading = v(2000);
    s.item[index_of("fan1")].limit = Value{}; // unknown, and still the slowest that read
    zqmon::LoopStatus loop = counters(true, 0, 1766000000);
    loop.alarms = true;
    for (const zqmon::EventInfo &e : zqmon::events)
        loop.episodes[e.event] = 1; // every reading's and input's: 13 + 2
    // Sets the sum apart from the number of counters: ten readings at 1 and this one at 5 make 15.
    // Counting the readings would give 11, and adding the inputs 17.
    loop.episodes[zqmon::events[0].event] = 5;
    // The same configuration goes to judge and to exposition: one call needs it for the verdicts,
    // the other for labels and thresholds. The headroom of 13 shows that the configured 75 takes
    // the place of the board's 70, which would leave 8.
    std::set<std::string> got = samples(zqmon::exposition(s, zqmon::judge(s, c), c, loop));
    for (const char *e : {
             "zq_temp_threshold_celsius{sensor=\"temp1\",level=\"critical\",bound=\"high\"} 75",
             "zq_temp_threshold_celsius{sensor=\"temp1\",level=\"warning\",bound=\"high\"} 60",
             "zq_not_ok_severity{sensor=\"temp1\",label=\"temperature 1\"} 2",
             "zq_not_ok_severity{sensor=\"temp3\",label=\"temperature 3\"} 3",
             "zq_board_hottest_celsius 62",
             "zq_board_temp_headroom_celsius 13",
             "zq_not_ok_severity{sensor=\"fan1\",label=\"fan 1\"} 1",
             "zq_board_slowest_fan_rpm 2000",
         })
        EXPECT_TRUE(got.count(e)) << "missing: " << e;
    // The 11 readings with a bit (in0 five times); not the inputs' 2.
    EXPECT_TRUE(got.count("zq_board_alarm_episodes_total 15"));
    std::set<std::string> thresholds;
    for (const std::string &l : got)
        if (l.find("_threshold_") != std::string::npos)
            thresholds.insert(l);
    EXPECT_EQ(thresholds.size(), 2u) << "only temp1's, which configuration sets";
    // temp2 reads 99 against a limit of 70, so only the ignore setting keeps it out of this
    // family.
    for (const std::string &l : got)
        EXPECT_EQ(l.find("zq_not_ok_severity{sensor=\"temp2\""), std::string::npos) << l;

    // Nothing judged, nothing summed: no summary rather than a made-up one.
    zqmon::Config all_ignored;
    // By reference, since a copy would leave the configuration unchanged.
    for (auto &item : all_ignored.item)
        item.ignore = true;
    // The snapshot and loop status are those used above, so the configuration alone accounts for
    // the summaries going away.
    const std::string none = zqmon::exposition(s, zqmon::judge(s, all_ignored), all_ignored, loop);
    for (const char *family : {"zq_board_hottest_celsius", "zq_board_temp_headroom_celsius",
                               "zq_board_slowest_fan_rpm", "zq_not_ok_severity"})
        EXPECT_EQ(none.find(std::string("\n") + family + " "), std::string::npos) << family;
}

TEST(Exposition, WatchdogTimeoutAndRemainingTime) {
    zqmon::Snapshot s = full_board();
    zqmon::LoopStatus k = counters(true, 0, 1766000000);
    // Differs from the counter's 9, so the two series cannot be mistaken: the remaining time comes
    // from the counter and the time-out from this value.
    k.wdt_programmed = 60;
    std::set<std::string> got = samples(zqmon::exposition(s, k));
    EXPECT_TRUE(got.count("zq_wdt_remaining_seconds 9"));
    EXPECT_TRUE(got.count("zq_wdt_timeout_seconds 60"));
    // Read successfully, and stopped. The same 9 in the counter is now the time-out, and no
    // remaining time may be printed.
    s.wdt.running = {true, 0};
    // A fresh status without wdt_programmed, so the 9 can only come from the snapshot.
    got = samples(zqmon::exposition(s, counters(true, 0, 1766000000)));
    EXPECT_TRUE(got.count("zq_wdt_timeout_seconds 9"));
    for (const std::string &l : got)
        EXPECT_EQ(l.find("zq_wdt_remaining_seconds"), std::string::npos) << l;
}

TEST(Exposition, ConfiguredLabelsAreEscaped) {
    zqmon::Snapshot s = full_board();
    zqmon::Config c;
    // Item 9 is temp1. The label itself is CPU "die"\1, and in the text each quote and the
    // backslash must gain a backslash in front.
    c.item[9].label = "CPU \"die\"\\1";
    std::string text = zqmon::exposition(s, zqmon::judge(s, c), c, counters(true, 0, 0));
    // One family of verdicts and one of readings, as both print the label.
    for (const char *family : {"zq_severity", "zq_temp_celsius"})
        EXPECT_NE(
            text.find(std::string(family) + "{sensor=\"temp1\",label=\"CPU \\\"die\\\"\\\\1\"} "),
            std::string::npos)
            << family << ":\n"
            << text;
}

TEST(Exposition, MillivoltsBecomeVoltsWithoutLocaleOrRounding) {
    // The cases cover what a conversion easily loses: the sign when the whole volts are 0 (-400 is
    // -0.4), the zeros after the point (-5 is -0.005), trailing zeros (1500 is 1.5), and digits
    // beyond the six a stream prints by default. The smallest int is included because negating it
    // overflows.
    struct Case {
        int millivolts;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1, "0.001"},
        {-5, "-0.005"},
        {-400, "-0.4"},
        {1500, "1.5"},
        {12000, "12"},
        {-12345, "-12.345"},
        {2147483647, "2147483.647"},
        {-2147483647 - 1, "-2147483.648"},
    };
    for (const Case &c : cases) {
        Snapshot s;
        s.opened = true;
        s.item[0].reading = v(c.millivolts);
        std::string text = zqmon::exposition(s, counters(false, 1, 0));
        // The newline closes the value, so 1.500 would not pass for 1.5.
        std::string line =
            std::string("zq_voltage_volts{sensor=\"in0\",label=\"voltage 1\"} ") + c.text + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << c.millivolts << " mV:\n" << text;
    }
}

TEST(Exposition, FailedRoundWritesUpZeroAndNoReadings) {
    Snapshot absent; // the device could not be opened: nothing was read
    std::string text = zqmon::exposition(absent, counters(false, 7, 1765999000));
    // Compares the whole set, so a reading printed as 0 for want of a value would fail just as a
    // missing line would.
    EXPECT_EQ(samples(text),
              (std::set<std::string>{
                  "zq_build_info{version=\"" + std::string(zqmon::zqmon_version) + "\"} 1",
                  "zq_up 0",
                  "zq_board_severity 1", // unknown: the check says so too
                  "zq_rounds_failed_total 7",
                  "zq_last_success_timestamp_seconds 1765999000",
                  "zq_watch_interval_seconds 15",
              }));
    // samples drops the comment lines, so a HELP left without samples has to be looked for in the
    // text itself.
    EXPECT_EQ(text.find("# HELP zq_voltage"), std::string::npos) << "no family without samples";
}

TEST(Exposition, UnreadValueHasNoSampleWhileTheRestPrints) {
    Snapshot s = full_board();
    int t1 = index_of("temp1");
    // Cleared values are unread, not zero. Three are cleared, in line with the requests_failed set
    // below.
    s.item[t1].reading = Value{}; // its request failed
    s.wdt.counter = Value{};
    s.version_minor = Value{};
    s.requests_failed = 3;
    std::string text = zqmon::exposition(s, counters(false, 1, 0));
    std::set<std::string> got = samples(text);
    EXPECT_TRUE(got.count("zq_up 0"));
    // Searched without a value, so that any temperature for temp1 is caught, whatever number it
    // has.
    EXPECT_EQ(text.find("zq_temp_celsius{sensor=\"temp1\""), std::string::npos);
    // The limit was read on its own and still prints although the reading beside it is missing.
    EXPECT_TRUE(got.count("zq_temp_max_celsius{sensor=\"temp1\"} 70"));
    EXPECT_TRUE(got.count("zq_temp_celsius{sensor=\"temp2\",label=\"temperature 2\"} -3"));
    EXPECT_EQ(text.find("zq_wdt_remaining_seconds"), std::string::npos);
    EXPECT_EQ(text.find("zq_driver_info"), std::string::npos) << "half a version is no version";
    EXPECT_TRUE(got.count("zq_wdt_running 1"));
}

// One watch round to print. The name appears in failure messages and in temporary file names, so
// it must be unique and fit for a path.
struct Fixture {
    const char *name;
    Snapshot snap;
    zqmon::LoopStatus counters;
};

// The three outcomes of a round: everything read, one voltage missing, and a device that did not
// open. Both tests below run over all of them.
std::vector<Fixture> fixtures() {
    Snapshot partial = full_board();
    partial.item[0].reading = Value{};
    partial.requests_failed = 1;
    return {
        {"full", full_board(), counters(true, 0, 1766000000)},
        {"partial", partial, counters(false, 1, 1766000000)},
        {"absent", Snapshot{}, counters(false, 12, 0)},
    };
}

TEST(Exposition, TextHasTheShapeTheTextfileCollectorsRead) {
    for (const Fixture &f : fixtures()) {
        std::string text = zqmon::exposition(f.snap, f.counters);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the problems found.
        EXPECT_EQ(shape_problems(text), std::vector<std::string>{}) << f.name << ":\n" << text;
    }
}

// promtool's parser and linter are the exporters' own view of the file.
TEST(Exposition, PromtoolAcceptsItWithoutLintWarnings) {
    // The shell also returns a non-zero status when it cannot find the command, so a machine
    // without promtool skips the test.
    if (std::system("promtool --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "promtool not installed (Debian package prometheus)";
    for (const Fixture &f : fixtures()) {
        std::string base = ::testing::TempDir() + "expo_" + f.name;
        // Binary mode keeps line ends as written, and the temporary stream is closed before
        // promtool reads the file.
        std::ofstream(base + ".prom", std::ios::binary) << zqmon::exposition(f.snap, f.counters);
        // Standard error joins standard output in the .out file, so complaints on either reach the
        // checks.
        std::string cmd = "promtool check metrics < " + base + ".prom > " + base + ".out 2>&1";
        int rc = std::system(cmd.c_str());
        std::ifstream out(base + ".out");
        // The extra parentheses around the first argument stop the line from being parsed as a
        // function declaration.
        std::string said((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rc, 0) << f.name << ": " << said;
        // Required besides the zero status, so that any remark at all fails the test.
        EXPECT_EQ(said, "") << f.name;
    }
}

} // namespace
