// One verdict, every view: a table of board states, each judged once, and
// the table, the JSON, the check and the exposition read back for the same
// state in every row.
#include "fixtures.h"
#include "judge/thresholds.h"
#include "judge/verdict.h"
#include "print/output.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace zqmon;
using fixture::index_of;
using fixture::v;

namespace {

// Puts small changes to the board's start state through judge() and checks that what is shown to
// people and to monitoring tells the same story. A Case changes a new snapshot and configuration;
// the verdict is compared item by item with its Expect entries, and items without an entry must be
// ok. The same verdict then goes to views_agree, which renders the four outputs from it and
// searches them for the state of each item. The later tests cover the ranking of states, a board
// with nothing monitored, and the exact wording and performance data of the check line.
struct Expect {
    State state;
    const char *marker; // the table's marker column ("" when ok)
};

// One row of the table. The change runs before judging, and overall is the state expected for the
// board as a whole.
struct Case {
    const char *what;
    std::function<void(Snapshot &, Config &)> change;
    // Keys must be spelled as item_name gives them, since the test looks items up by that name: a
    // sensor such as temp1, or one of the flags wdt, uin1, uin2 and ide.
    std::map<std::string, Expect> changed; // the rest stay ok
    State overall;
};

// parse_threshold writes into the configuration and returns an empty string when it accepts the
// argument. The critical flag picks which of the two levels is set. A flag such as wdt is given by
// its bare name, with no range, to choose the level at which it counts.
void item_range(Config &c, const char *arg, bool critical) {
    EXPECT_EQ(parse_threshold(arg, critical, c), "") << arg;
}

std::vector<Case> cases() {
    const State ok = State::ok, crit = State::critical, warn = State::warning, fault = State::fault,
                unknown = State::unknown;
    // Builds a change that sets one reading. The captures are by value because the change runs
    // long after this helper has returned; the sensor pointer stays valid as the callers pass
    // string literals.
    auto reading = [](const char *sensor, int value) {
        return
            [sensor, value](Snapshot &s, Config &) { s.item[index_of(sensor)].reading = v(value); };
    };
    // Values are raw snapshot units, millivolts for the rails. Limits are inclusive: 70 is ok and
    // 71 critical for temp1, 2800 ok and 2799 critical for fan1. On a negative rail the minimum is
    // the value further from zero, so -5494 is LOW against -5493, while a dead in4 at 0 lies above
    // its maximum and is HIGH.
    return {
        {"start state", [](Snapshot &, Config &) {}, {}, ok},
        {"temp1 at its limit", reading("temp1", 70), {}, ok},
        {"temp1 just above", reading("temp1", 71), {{"temp1", {crit, "HIGH"}}}, crit},
        {"temp1 far above", reading("temp1", 127), {{"temp1", {crit, "HIGH"}}}, crit},
        {"fan1 at its limit", reading("fan1", 2800), {}, ok},
        {"fan1 just below", reading("fan1", 2799), {{"fan1", {crit, "LOW"}}}, crit},
        {"fan1 stopped", reading("fan1", 0), {{"fan1", {crit, "LOW"}}}, crit},
        {"fan stopped with a limit that reads 0",
         [](Snapshot &s, Config &) {
             // Against a limit of 0 a reading of 0 is not below it, so comparing the two would
             // pass. A stopped fan is critical whatever its limit reads.
             s.item[index_of("fan2")].reading = v(0);
             s.item[index_of("fan2")].limit = v(0);
         },
         {{"fan2", {crit, "LOW"}}},
         crit},
        {"negative rail at min", reading("in3", -5493), {}, ok},
        {"negative rail just below min", reading("in3", -5494), {{"in3", {crit, "LOW"}}}, crit},
        {"negative rail just above max", reading("in3", -4505), {{"in3", {crit, "HIGH"}}}, crit},
        {"negative rail far off", reading("in4", 0), {{"in4", {crit, "HIGH"}}}, crit},
        {"in0 at its max", reading("in0", 1648), {}, ok},
        {"in0 just above its max", reading("in0", 1649), {{"in0", {crit, "HIGH"}}}, crit},
        {"a failed read",
         [](Snapshot &s, Config &) { s.item[index_of("in0")].reading = {}; },
         {{"in0", {unknown, "N/A"}}},
         unknown},
        {"critical beats unknown",
         [](Snapshot &s, Config &) {
             // The unread in0 keeps its own unknown state; only the overall state is taken over by
             // temp2, at 90 against a limit of 75.
             s.item[index_of("in0")].reading = {};
             s.item[index_of("temp2")].reading = v(90);
         },
         {{"in0", {unknown, "N/A"}}, {"temp2", {crit, "HIGH"}}},
         crit},
        {"open-circuit temperature", reading("temp3", -128), {{"temp3", {fault, "FAULT"}}}, fault},
        {"configured fault value",
         [](Snapshot &s, Config &c) {
             // Without the fault setting 0 V would be below the minimum of in5 and come out LOW
             // and critical. The fault value is looked at before the limits.
             s.item[index_of("in5")].reading = v(0);
             c.item[index_of("in5")].fault = std::vector<int64_t>{0};
         },
         {{"in5", {fault, "FAULT"}}},
         fault},
        // The reading is back: the latch tells of a crossing, a warning.
        {"event bit latched",
         [](Snapshot &s, Config &) { s.item[index_of("in2")].alarm = v(1); },
         {{"in2", {warn, "ALARM"}}},
         warn},
        {"event bit latched, [check] latched = ok",
         [](Snapshot &s, Config &c) {
             s.item[index_of("in2")].alarm = v(1);
             c.latched_state = State::ok;
         },
         {},
         ok},
        // Configured ranges replace the board's limit of 70, whose latch is
        // then information only.
        {"temp1 at 72 past the board's 70, configured ~:60 and ~:75",
         [](Snapshot &s, Config &c) {
             // 72 is above 60 but not above 75, so it is a warning, though the board's own 70
             // would have made it critical. In ~:60 the tilde means no lower bound.
             s.item[index_of("temp1")].reading = v(72);
             s.item[index_of("temp1")].alarm = v(1);
             item_range(c, "temp1=~:60", false);
             item_range(c, "temp1=~:75", true);
         },
         {{"temp1", {warn, "HIGH"}}},
         warn},
        {"temp1 at 76, configured ~:60 and ~:75",
         [](Snapshot &s, Config &c) {
             // 76 breaks both ranges, and the critical one decides.
             s.item[index_of("temp1")].reading = v(76);
             s.item[index_of("temp1")].alarm = v(1);
             item_range(c, "temp1=~:60", false);
             item_range(c, "temp1=~:75", true);
         },
         {{"temp1", {crit, "HIGH"}}},
         crit},
        {"temp1 back at 40 with its bit latched, configured ~:75",
         [](Snapshot &s, Config &c) {
             // The reading is still the start state's 40, inside the configured range, so the
             // latched bit does not even raise a warning.
             s.item[index_of("temp1")].alarm = v(1);
             s.item[index_of("temp1")].alarm = v(1);
             item_range(c, "temp1=~:75", true);
         },
         {},
         ok},
        {"watchdog timed out",
         [](Snapshot &s, Config &) { s.wdt.timeout = v(1); },
         {{"wdt", {crit, "ALARM"}}},
         crit},
        {"watchdog event only, configured a warning",
         [](Snapshot &s, Config &c) {
             s.wdt.alarm = v(1);
             item_range(c, "wdt", false);
         },
         {{"wdt", {warn, "ALARM"}}},
         warn},
        {"inputs latched",
         [](Snapshot &s, Config &) {
             // A latched input is critical without any configuration, whereas the latched bit of a
             // reading such as in2 is a warning.
             s.input[0].alarm = v(1);
             s.input[1].alarm = v(1);
         },
         {{"uin1", {crit, "ALARM"}}, {"uin2", {crit, "ALARM"}}},
         crit},
        {"hard IDE bit",
         [](Snapshot &s, Config &) { s.ide_hard[1] = v(1); },
         {{"ide", {warn, "ALARM"}}},
         warn},
        {"IDE error, configured critical",
         [](Snapshot &s, Config &c) {
             // An IDE error is a warning unless configured otherwise, as the hard bit case shows;
             // the bare name raises it to critical.
             s.ide_err = v(1);
             item_range(c, "ide", true);
         },
         {{"ide", {crit, "ALARM"}}},
         crit},
        {"warning range crossed",
         [](Snapshot &, Config &c) { item_range(c, "temp2=~:41", false); },
         {{"temp2", {warn, "HIGH"}}},
         warn},
        {"ignored stopped fan",
         [](Snapshot &s, Config &c) {
             // The stopped fan would be critical. Ignoring it also keeps it out of the overall
             // state, which stays ok.
             s.item[index_of("fan3")].reading = v(0);
             c.item[index_of("fan3")].ignore = true;
         },
         {{"fan3", {State::ignored, "ignored"}}},
         ok},
        {"explicit threshold on an unmonitored item",
         [](Snapshot &s, Config &c) {
             // A configured threshold outweighs the board's monitored flag, so 71 is judged
             // against 60.
             s.item[index_of("temp1")].monitored = v(0);
             s.item[index_of("temp1")].reading = v(71);
             item_range(c, "temp1=~:60", true);
         },
         {{"temp1", {crit, "HIGH"}}},
         crit},
        {"unmonitored item past its limit",
         [](Snapshot &s, Config &) {
             // The same reading with no threshold configured is not judged, even though it is past
             // the board's 70.
             s.item[index_of("temp1")].monitored = v(0);
             s.item[index_of("temp1")].reading = v(71);
         },
         {{"temp1", {State::unmonitored, "not monitored"}}},
         ok},
    };
}

// Every reading unmonitored: the flags alone watch nothing.
void nothing_monitored(Snapshot &s) {
    // Readings come first in the item numbering and the flags follow them, so stopping at
    // reading_count leaves the watchdog, the inputs and IDE as they were.
    for (int i = 0; i < reading_count; ++i)
        s.item[i].monitored = v(0);
}

// Returns the first row that begins with the given text, without its newline. A miss is recorded
// as a failure but does not stop the test: npos + 1 wraps to 0, and the table's first row comes
// back.
std::string table_line(const std::string &table, const std::string &start) {
    size_t at = table.find("\n" + start);
    EXPECT_NE(at, std::string::npos) << start;
    return table.substr(at + 1, table.find('\n', at + 1) - at - 1);
}

// The exposition's numbers for the states: the mapping the alert rules and
// dashboards are written against.
std::string severity_of(const std::string &state) {
    static const std::map<std::string, std::string> numbers = {
        {"critical", "4"}, {"fault", "3"},    {"warning", "2"},      {"unknown", "1"},
        {"ok", "0"},       {"ignored", "-1"}, {"unmonitored", "-2"},
    };
    // at() throws for a state name not in the map, so a new state needs a number here before it
    // can pass.
    return numbers.at(state);
}

// Where each view shows a item's state.
void views_agree(const char *what, const Snapshot &s, const Config &c, const Verdict &v) {
    // The four outputs are rendered from one verdict, so a difference between them comes from the
    // rendering and not from a second judgement.
    const std::string table = print_table(s, v, c, false);
    // Parsing the text back makes the comparison independent of spacing. As j is const, the
    // lookups below add nothing and need their keys to exist.
    const nlohmann::json j = nlohmann::json::parse(print_json(s, v, c, 0));
    const CheckResult check = check_result(s, v, c);
    const std::string expo = exposition(s, v, c, LoopStatus{});
    EXPECT_EQ(j["state"], state_name(v.state)) << what;
    EXPECT_EQ(int(check.state), check_code(v.state)) << what;
    // The newlines on both sides make the match a complete line, so a longer number that begins
    // with the same digits cannot pass.
    EXPECT_NE(expo.find("\nzq_board_severity " + severity_of(state_name(v.state)) + "\n"),
              std::string::npos)
        << what;
    for (int i = 0; i < item_count; ++i) {
        const std::string name = item_name(i);
        const Judged &jd = v.item[i];
        const std::string state = state_name(jd.state);
        // The table's marker ends the item's line.
        static const char *const rows[flag_count] = {
            "wdt time-out:", "uin1:", "uin2:", "IDE error:"};
        // The text the row should end with. Warnings and criticals add the state, as in "HIGH
        // (critical)"; a fault or an unread value shows its marker alone, and an ok item has none.
        const std::string mark = jd.state == State::unmonitored ? "not monitored"
                                 : jd.state == State::ignored   ? "ignored"
                                 : jd.state == State::warning || jd.state == State::critical
                                     ? jd.marker + " (" + state_name(jd.state) + ")"
                                     : jd.marker;
        // Flags have rows of their own wording, listed in the order of their item numbers.
        // Readings are looked up by plain name, so a case here must not set a label, which would
        // turn "temp1:" into "temp1 (CPU):".
        std::string line =
            table_line(table, i < reading_count ? name + ":" : rows[i - reading_count]);
        // An ok row ends in its own text, such as the bracket after the limits or the last letter
        // of "wdt time-out: no".
        if (mark.empty())
            EXPECT_TRUE(line.back() == ')' || line.back() == 's' || line.back() == 'o' ||
                        line.back() == '0' || line.back() == '1')
                << what << ": " << line;
        else
            EXPECT_EQ(line.substr(line.size() - mark.size()), mark) << what << ": " << line;
        // The JSON's state.
        const nlohmann::json &node = i < reading_count    ? j["readings"][name]
                                     : i == reading_count ? j["watchdog"]
                                     : name == "ide"      ? j["ide"]
                                                          : j["inputs"][name];
        EXPECT_EQ(node["state"], state) << what << ": " << name;
        // The check's list: every item with its state.
        EXPECT_NE(check.details.find(name + ": " + state), std::string::npos)
            << what << ": " << check.details;
        if (jd.state == State::critical || jd.state == State::warning) {
            const std::string group = state + ": ";
            // The search for the name starts at its group, so a mention in an earlier group does
            // not count. The space that ends "critical: " also serves as the one before the first
            // name. Performance data cannot match, since there the name is followed by an equals
            // sign.
            size_t g = check.line.find(group), at = check.line.find(" " + name + " ", g);
            if (at == std::string::npos)
                at = check.line.find(group + name + " ");
            EXPECT_NE(g, std::string::npos) << what << ": " << check.line;
            EXPECT_NE(at, std::string::npos) << what << ": " << check.line;
        }
        // The exposition's severity, numbered as contrib/prometheus documents.
        EXPECT_NE(expo.find("zq_severity{sensor=\"" + name + "\",label=\"" + label_of(c, i) +
                            "\"} " + severity_of(state) + "\n"),
                  std::string::npos)
            << what << ": " << name;
        // The reason names every item that is not ok.
        if (jd.judged() && jd.state != State::ok) {
            EXPECT_NE(j["reason"].get<std::string>().find(name + " "), std::string::npos)
                << what << ": " << j["reason"];
        }
        // The items not ok once more, alone, for the fleet's alerts.
        const bool listed =
            expo.find("zq_not_ok_severity{sensor=\"" + name + "\",") != std::string::npos;
        // Critical, fault, warning and unknown have numbers above 0 and must be listed; ok is 0
        // and ignored and unmonitored are negative, so they must be absent.
        EXPECT_EQ(listed, std::stoi(severity_of(state)) > 0) << what << ": " << name;
        // The series of the ranges that judged, in the unit, the same as
        // the check's performance data shows: a configured range's own, the
        // board's limit's where that judges.
        if (i < reading_count && jd.judged() && jd.critical && !jd.critical->inside) {
            // Indexed by the sensor's kind as a number, so the order voltage, fan, temperature has
            // to follow that enum, here and in the table below.
            static const char *const families[] = {
                "zq_voltage_threshold_volts", "zq_fan_threshold_rpm", "zq_temp_threshold_celsius"};
            // Second index 0 is the lower limit and 1 the upper. The board gives a fan no maximum
            // and a temperature no minimum, hence the null entries, which must not be reached: a
            // std::string cannot be built from null.
            static const char *const limits[][2] = {
                {"zq_voltage_min_volts", "zq_voltage_max_volts"},
                {"zq_fan_min_rpm", nullptr},
                {nullptr, "zq_temp_max_celsius"}};
            const Range &r = *jd.critical;
            const int kind = int(readings[i].kind);
            for (const auto &[bound, b] : {std::pair{"low", r.low}, std::pair{"high", r.high}}) {
                // An open end has no series: ~:75 yields only the high bound.
                if (!b)
                    continue;
                // With the board's limit, temp1 is looked up as
                // zq_temp_max_celsius{sensor="temp1"}; configured as ~:75 it becomes
                // zq_temp_threshold_celsius with level="critical" and bound="high".
                const std::string series =
                    c.item[i].critical
                        ? std::string(families[kind]) + "{sensor=\"" + name +
                              "\",level=\"critical\",bound=\"" + bound + "\"}"
                        : std::string(limits[kind][bound[0] == 'h']) + "{sensor=\"" + name + "\"}";
                EXPECT_NE(expo.find(series + " " + format_number(*b) + "\n"), std::string::npos)
                    << what << ": " << name << " " << bound << ": " << series;
            }
        }
    }
    // The reason is empty exactly when the board is ok, so ignored or unmonitored items leave no
    // text there.
    if (v.state != State::ok) {
        EXPECT_FALSE(j["reason"].get<std::string>().empty()) << what;
    } else {
        EXPECT_EQ(j["reason"], "") << what;
    }
}

} // namespace

TEST(Verdict, EveryBoardStateGivesOneStatePerItemInEveryView) {
    for (const Case &k : cases()) {
        // Snapshot and configuration are made anew for each case, so no change carries over to the
        // next.
        Snapshot s = fixture::board_start();
        Config c;
        k.change(s, c);
        Verdict v = judge(s, c);
        // Comparing names instead of enum values lets a failure print the word for the state.
        EXPECT_EQ(state_name(v.state), std::string(state_name(k.overall))) << k.what;
        for (int i = 0; i < item_count; ++i) {
            auto e = k.changed.find(item_name(i));
            const State want = e == k.changed.end() ? State::ok : e->second.state;
            EXPECT_EQ(state_name(v.item[i].state), std::string(state_name(want)))
                << k.what << ": " << item_name(i) << " (" << v.item[i].why << ")";
            // The words for ignored and unmonitored items are checked by views_agree at the end of
            // the table row, not on the verdict's marker.
            if (e != k.changed.end() && want != State::ignored && want != State::unmonitored) {
                EXPECT_EQ(v.item[i].marker, e->second.marker) << k.what;
            }
        }
        views_agree(k.what, s, c, v);
    }
}

TEST(Verdict, NothingMonitoredIsUnknownUnlessAllowed) {
    Snapshot s = fixture::board_start();
    nothing_monitored(s);
    Config c;
    Verdict verdict = judge(s, c);
    EXPECT_EQ(verdict.state, State::unknown);
    // The flags are still judged and ok, but they do not count as monitoring the board, so the
    // result is unknown and not ok.
    EXPECT_EQ(verdict.why, "no item monitored");
    for (int i = 0; i < reading_count; ++i)
        EXPECT_EQ(verdict.item[i].state, State::unmonitored);
    views_agree("nothing monitored", s, c, verdict);
    // rfind with position 0 tests only the start of the line, so this reads as "starts with".
    EXPECT_EQ(check_result(s, verdict, c).line.rfind("ZQ UNKNOWN - no item monitored | ", 0), 0u);

    c.allow_none = true;
    verdict = judge(s, c);
    EXPECT_EQ(verdict.state, State::ok);
    // The 4 items are the flags: wdt, uin1, uin2 and ide.
    EXPECT_EQ(check_result(s, verdict, c).line.rfind("ZQ OK - 4 items within limits | ", 0), 0u);
    // A flag still counts when nothing else is watched.
    s.wdt.timeout = v(1);
    // The default configuration does not allow an unmonitored board, yet the timeout's critical
    // state outranks that unknown.
    EXPECT_EQ(judge(s, Config{}).state, State::critical);
}

TEST(Verdict, TheWorstStateDecidesAndIgnoredNeverCounts) {
    // From worst to least the order is critical, fault, warning, unknown, ok, the same as the
    // severity numbers above.
    EXPECT_EQ(worse(State::fault, State::critical), State::critical);
    EXPECT_EQ(worse(State::warning, State::fault), State::fault);
    EXPECT_EQ(worse(State::unknown, State::warning), State::warning);
    EXPECT_EQ(worse(State::ok, State::unknown), State::unknown);
    EXPECT_EQ(worse(State::ok, State::ignored), State::ok);
    EXPECT_EQ(worse(State::ok, State::unmonitored), State::ok);
    // A fault shares code 2 with critical. Unknown has the highest code, 3, but ranks below
    // warning, so the codes must not be used to find the worst state.
    EXPECT_EQ(check_code(State::fault), 2);
    EXPECT_EQ(check_code(State::unknown), 3);
    EXPECT_EQ(check_code(State::ignored), 0);
}

TEST(Verdict, CheckLineGroupsCriticalThenWarningAndPerfdataAgreesWithTheState) {
    Snapshot s = fixture::board_start();
    Config c;
    s.item[index_of("temp1")].reading = v(71);
    s.wdt.timeout = v(1);
    // The fraction matters: 3000 is below 3000.5 and warns, while a threshold cut to 3000 would
    // let it pass.
    item_range(c, "fan1=3000.5:", false);
    s.item[index_of("in0")].reading = v(1664);
    // Thresholds are given in volts although the snapshot holds millivolts. 1664 is above the
    // board's 1648 but inside 1.3 to 1.7, so in0 is missing from the list of problems.
    item_range(c, "in0=1.3:1.7", true);
    CheckResult r = evaluate(s, c);
    EXPECT_EQ(r.line.substr(0, r.line.find(" | ")),
              "ZQ CRITICAL - critical: temp1 71 C above 70 C, wdt timed out; warning: fan1 "
              "3000 RPM below 3000.5 RPM");
    // Volts at the library's precision, thresholds alike.
    EXPECT_NE(r.line.find(" | in0=1.664;;1.300:1.700;; "), std::string::npos) << r.line;
    // A value at the board's max is within its own range.
    s = fixture::board_start();
    // Equal to the maximum, which the range 1.344:1.648 includes, so whoever applies the shown
    // range reaches ok as well.
    s.item[index_of("in0")].reading = v(1648);
    r = evaluate(s, Config{});
    EXPECT_NE(r.line.find("in0=1.648;;1.344:1.648;;"), std::string::npos) << r.line;
    // A stopped fan whose limit reads 0 is never inside its shown range,
    // and a fault value is no reading.
    s.item[index_of("fan2")].reading = v(0);
    // Shown as 0: the range would accept a reading of 0. Shown as 1: it leaves 0 outside and
    // agrees with the critical state.
    s.item[index_of("fan2")].limit = v(0);
    // The performance data gives U, an undetermined value, instead of -128, which would otherwise
    // fall inside ~:65 and look fine.
    s.item[index_of("temp3")].reading = v(-128);
    r = evaluate(s, Config{});
    EXPECT_NE(r.line.find(" fan2=0;;1:;; "), std::string::npos) << r.line;
    EXPECT_NE(r.line.find(" temp3=U;;~:65;;"), std::string::npos) << r.line;
    EXPECT_NE(r.line.find("critical: fan2 stopped; fault: temp3 -128 C: sensor fault"),
              std::string::npos)
        << r.line;
}

// Perfdata carries every value that was read, and only ranges whose verdict
// on it is the item's state.
TEST(Verdict, PerfdataShowsEveryValueReadAndOnlyRangesThatAgreeWithTheState) {
    struct Case {
        const char *what;
        std::function<void(Snapshot &, Config &)> change;
        // The spaces around the text tie it to one whole entry: name, value, warning range,
        // critical range, and two empty fields.
        const char *perf;
    } cases[] = {
        {"in0 read, its limits not",
         [](Snapshot &s, Config &) {
             // With its limits unread in0 cannot be judged, but the value was read and is still
             // shown, with no ranges.
             s.item[index_of("in0")].reading = v(1504);
             s.item[index_of("in0")].low.read = false;
             s.item[index_of("in0")].high.read = false;
         },
         " in0=1.504;;;; "},
        {"a stopped fan against an alert-inside range",
         [](Snapshot &s, Config &c) {
             // The @ turns a range round, so it alerts from 100 to 4000. A reading of 0 is outside
             // and would pass it, while the stopped fan is critical; the range is left out so as
             // not to contradict that.
             s.item[index_of("fan2")].reading = v(0);
             item_range(c, "fan2=@100:4000", true);
         },
         " fan2=0;;;; "},
        {"a fan within an alert-inside critical range: critical, shown",
         [](Snapshot &s, Config &c) {
             s.item[index_of("fan2")].reading = v(3000);
             item_range(c, "fan2=@100:4000", true);
         },
         " fan2=3000;;@100:4000;; "},
        {"warning and critical both broken: both shown",
         [](Snapshot &s, Config &c) {
             // 80 is above both 60 and 70. The item is critical, and the warning range agrees that
             // something is wrong, so it stays.
             s.item[index_of("temp1")].reading = v(80);
             item_range(c, "temp1=~:60", false);
             item_range(c, "temp1=~:70", true);
         },
         " temp1=80;~:60;~:70;; "},
    };
    for (const Case &k : cases) {
        Snapshot s = fixture::board_start();
        Config c;
        k.change(s, c);
        const CheckResult r = evaluate(s, c);
        // The added space lets an entry at the very end of the line match too.
        EXPECT_NE((r.line + " ").find(k.perf), std::string::npos) << k.what << ": " << r.line;
    }
}
