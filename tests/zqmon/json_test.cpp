// The JSON document, parsed back.
#include "core/time.h"
#include "fixtures.h"
#include "judge/thresholds.h"
#include "os/platform.h"
#include "print/output.h"
#include "rules/status_file.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace zqmon;
using fixture::v;
using nlohmann::json;

TEST(Json, ReadingsCarryValueUnitRawIntegerLimitsAndFlags) {
    json j = json::parse(print_json(fixture::board_start()));
    // Comparing the whole object also fails on a member too many or too few.
    EXPECT_EQ(j["driver"],
              json::parse(R"({"reachable": true, "version": "2.1", "major": 2, "minor": 1})"));
    EXPECT_EQ(j["schema"], 1);
    EXPECT_EQ(j["zqmon"], zqmon_version);
    // The one-argument call stamps second 0 of the Unix epoch, which keeps the document the same
    // on any day.
    EXPECT_EQ(j["time"], "1970-01-01T00:00:00Z");
    EXPECT_EQ(j["state"], "ok");

    const json &in3 = j["readings"]["in3"];
    EXPECT_EQ(in3["item"], 3);
    EXPECT_EQ(in3["kind"], "voltage");
    EXPECT_DOUBLE_EQ(in3["value"].get<double>(), -5.013);
    EXPECT_EQ(in3["unit"], "V");
    // The raw integer goes beside the scaled value, so a reader can compare exactly without
    // floating point.
    EXPECT_EQ(in3["millivolts"], -5013);
    // On a negative rail min is still the lower number: -5493 is below -4506 although its
    // magnitude is larger.
    EXPECT_EQ(in3["min"]["millivolts"], -5493);
    EXPECT_DOUBLE_EQ(in3["min"]["value"].get<double>(), -5.493);
    EXPECT_EQ(in3["max"]["millivolts"], -4506);
    EXPECT_EQ(in3["monitored"], true);
    EXPECT_EQ(in3["alarm"], false);
    EXPECT_EQ(in3["state"], "ok");
    EXPECT_EQ(in3["marker"], "");
    // No configuration is passed here, and the critical range is the two limits above in volts,
    // written low:high.
    EXPECT_EQ(in3["critical"], "-5.493:-4.506");

    const json &fan1 = j["readings"]["fan1"];
    EXPECT_EQ(fan1["value"], 3000);
    EXPECT_EQ(fan1["unit"], "RPM");
    EXPECT_EQ(fan1["rpm"], 3000);
    // Each limit is named for the bound it is: a fan's is its minimum.
    EXPECT_EQ(fan1["min"], json::parse(R"({"value": 2800, "rpm": 2800})"));
    // contains() tells a missing member from one that is null; fan1 is const, so operator[] must
    // not be used to ask for a key that may be absent.
    EXPECT_FALSE(fan1.contains("limit"));
    EXPECT_FALSE(fan1.contains("max"));

    const json &temp3 = j["readings"]["temp3"];
    // The bytes C2 B0 are the degree sign in UTF-8. The literal is split because C is a hex digit:
    // joined up, the escape would read on as B0C.
    EXPECT_EQ(temp3["unit"], "\xC2\xB0"
                             "C");
    EXPECT_EQ(temp3["celsius"], 38);
    EXPECT_EQ(temp3["max"], json::parse(R"({"value": 65, "celsius": 65})"));
    EXPECT_FALSE(temp3.contains("min"));
    EXPECT_FALSE(temp3.contains("alarm")); // no event bit

    // Every item, in item order.
    std::vector<std::string> names;
    // A plain nlohmann::json sorts its keys by name and would lose the order under test;
    // ordered_json keeps them as the document has them.
    auto ordered = nlohmann::ordered_json::parse(print_json(fixture::board_start()));
    for (auto &[k, val] : ordered["readings"].items())
        names.push_back(k);
    std::vector<std::string> expected;
    for (const ReadingInfo &i : readings)
        expected.push_back(i.name);
    EXPECT_EQ(names, expected);
}

TEST(Json, TheOtherState) {
    Snapshot s = fixture::board_start();
    // The timeout flag is 0 while the alarm is 1: the latched alarm alone must make the watchdog
    // critical.
    s.wdt = {v(1), v(17), v(0), {v(0), v(1)}, v(1)};
    s.out[0] = v(1);
    // Value 3, masked, alarm set. The mask does not silence the alarm: the input is still expected
    // to be critical.
    s.input[0] = {v(3), v(1), v(1)};
    s.reset_mask = v(1);
    s.ide_hard[1] = v(1);
    s.buzzer = v(1);
    json j = json::parse(print_json(s));
    // The j delimiter is needed because the reason ends in a parenthesis followed by a quote,
    // which would close a plain raw string early.
    EXPECT_EQ(j["watchdog"], json::parse(R"j({"label": "watchdog", "running": true, "counter": 17,
        "timeout": false, "alarm": true, "mask2": false, "mask3": true, "state": "critical",
        "marker": "ALARM", "reason": "timed out (latched)"})j"));
    // The worst part decides the whole: the watchdog and uin1 are critical, the IDE error is only
    // a warning.
    EXPECT_EQ(j["state"], "critical");
    EXPECT_EQ(j["outputs"], json::parse(R"({"out1": true, "out2": false, "out3": false})"));
    EXPECT_EQ(j["inputs"]["uin1"],
              json::parse(R"({"label": "universal input 1", "value": 3, "masked": true,
                  "alarm": true, "state": "critical", "marker": "ALARM", "reason": "latched"})"));
    EXPECT_EQ(j["inputs"]["uin2"],
              json::parse(R"({"label": "universal input 2", "value": 0, "masked": false,
                  "alarm": false, "state": "ok", "marker": "", "reason": ""})"));
    EXPECT_EQ(j["reset_mask"], true);
    // The error flag is clear, and one hard bit is enough for a warning. Bits count from 0, so
    // ide_hard[1] is reported as bit 1.
    EXPECT_EQ(j["ide"], json::parse(R"({"label": "IDE error", "error": false,
        "hard": [false, true], "state": "warning", "marker": "ALARM",
        "reason": "hard bit 1 set"})"));
    EXPECT_EQ(j["buzzer"], true);
    // Alarms are not failed reads; this snapshot has several of the former and none of the latter.
    EXPECT_EQ(j["failed_reads"], 0);
}

TEST(Json, UnreadValuesAreNull) {
    Snapshot s = fixture::board_start();
    // An empty value stands for one that was not read. Without the major number the joined version
    // is null too, while the minor number is still given.
    s.version_major = {};
    s.item[0].reading = {};
    s.item[0].low = {};
    s.item[9].limit = {};
    s.item[9].monitored = {};
    s.item[9].alarm = {};
    s.wdt.running = {};
    s.ide_hard[0] = {};
    // The count is reported as the snapshot has it, not worked out from the nulls: eight values
    // are emptied here and 5 is expected.
    s.requests_failed = 5;
    json j = json::parse(print_json(s));
    EXPECT_TRUE(j["driver"]["version"].is_null());
    EXPECT_TRUE(j["driver"]["major"].is_null());
    EXPECT_EQ(j["driver"]["minor"], 1);
    EXPECT_TRUE(j["readings"]["in0"]["value"].is_null());
    EXPECT_TRUE(j["readings"]["in0"]["millivolts"].is_null());
    EXPECT_TRUE(j["readings"]["in0"]["min"]["millivolts"].is_null());
    // The limits are independent: the low one is unread, the high one still shows.
    EXPECT_EQ(j["readings"]["in0"]["max"]["millivolts"], 1648);
    EXPECT_EQ(j["readings"]["in0"]["unit"], "V"); // the unit stays
    EXPECT_TRUE(j["readings"]["temp1"]["max"]["celsius"].is_null());
    EXPECT_EQ(j["readings"]["in0"]["state"], "unknown");
    EXPECT_EQ(j["readings"]["in0"]["marker"], "N/A");
    EXPECT_TRUE(j["readings"]["temp1"]["monitored"].is_null());
    // Null means that the event bit exists but was not read. An item without an event bit, such as
    // temp3, has no alarm member at all.
    EXPECT_TRUE(j["readings"]["temp1"]["alarm"].is_null());
    EXPECT_TRUE(j["watchdog"]["running"].is_null());
    EXPECT_TRUE(j["ide"]["hard"][0].is_null());
    EXPECT_EQ(j["failed_reads"], 5);
}

TEST(Json, NoDriverIsADocumentThatSaysSo) {
    json j = json::parse(print_unreachable_json("monitor driver not found", 1766105234));
    // The expected text is put together at run time, as the version and the host name depend on
    // the build and the machine. The message is expected twice, as the document's reason and as
    // the driver's error.
    EXPECT_EQ(j, json::parse(R"({"schema": 1, "zqmon": ")" + std::string(zqmon_version) +
                             R"(", "time": "2025-12-19T00:47:14Z", "host": ")" + host_name() + R"(",
        "state": "unknown", "reason": "monitor driver not found", "driver": {"reachable": false, "error": "monitor driver not found"}})"));
    // Two century years: 2000 divides by 400 and has a 29 February, 2100 does not, so this second
    // is the last of its February.
    EXPECT_EQ(utc_time(951782400), "2000-02-29T00:00:00Z");
    EXPECT_EQ(utc_time(4107542399), "2100-02-28T23:59:59Z");
}

TEST(Json, LabelsAndRangesFromTheConfiguration) {
    Snapshot s = fixture::board_start();
    Config c;
    c.item[9].label = "CPU";
    // An empty string means the threshold was accepted. ~:39 has no lower bound and alerts above
    // 39, so temp1 at 40 C becomes a warning.
    EXPECT_EQ(parse_threshold("temp1=~:39", false, c), "");
    // The same configuration goes to both calls: judge() takes the thresholds from it,
    // print_json() the labels and ranges.
    json j = json::parse(print_json(s, judge(s, c), c, 0));
    EXPECT_EQ(j["readings"]["temp1"]["label"], "CPU");
    EXPECT_EQ(j["readings"]["temp2"]["label"], "temperature 2");
    EXPECT_EQ(j["readings"]["temp1"]["warning"], "~:39");
    EXPECT_EQ(j["readings"]["temp1"]["state"], "warning");
    EXPECT_EQ(j["readings"]["temp1"]["marker"], "HIGH");
    EXPECT_EQ(j["readings"]["temp1"]["reason"], "40 C above 39 C");
    EXPECT_EQ(j["state"], "warning");
}

// The loop's document carries the rules' state of the round; the others
// have no "rules" member (optional in schema 1).
TEST(Json, TheLoopsDocumentCarriesTheRules) {
    const Snapshot s = fixture::board_start();
    Config c;
    RuleStatus r;
    r.rule = "hot";
    r.event_id = 5348;
    r.active = true;
    // 1766000000 is 2025-12-17T19:33:20Z, the text expected below for both times.
    r.since = r.last_time = 1766000000;
    r.last_action = "output 1 on";
    r.actions[action_output] = 1;
    r.outputs = {1};
    // A rule that has not acted yet: its times and last action must come out as null, not as 1970
    // or an empty string.
    RuleStatus idle;
    idle.rule = "idle";
    json j = json::parse(print_json(s, judge(s, c), c, 0, {r, idle}));
    EXPECT_EQ(j["rules"][0],
              json::parse(R"({"rule": "hot", "event_id": 5348, "active": true, "latched": false,
        "since": "2025-12-17T19:33:20Z", "last_action": "output 1 on",
        "last_action_time": "2025-12-17T19:33:20Z",
        "actions": {"output": 1, "buzzer": 0, "eventlog": 0, "run": 0, "shutdown": 0},
        "outputs": [1], "buzzer": false, "inputs_unknown": false})"));
    EXPECT_TRUE(j["rules"][1]["since"].is_null());
    EXPECT_TRUE(j["rules"][1]["last_action"].is_null());
    // Adding rules must leave the readings as they are without them.
    EXPECT_EQ(j["readings"], json::parse(print_json(s))["readings"]);
    EXPECT_FALSE(json::parse(print_json(s, judge(s, c), c, 0)).contains("rules"));

    // A default snapshot counts as an unreachable driver; the rules are still published with it.
    const Snapshot none;
    j = json::parse(print_json(none, judge(none, c), c, 0, {r}));
    EXPECT_EQ(j["driver"]["reachable"], false);
    EXPECT_EQ(j["rules"].size(), 1u);

    // The rules file is a document of its own, with the writer's pid, its interval and its own
    // time, here one second after the rule took hold.
    j = json::parse(rules_file_text({r}, 1766000001, 1234, 15));
    EXPECT_EQ(j["pid"], 1234);
    EXPECT_EQ(j["interval"], 15);
    EXPECT_EQ(j["time"], "2025-12-17T19:33:21Z");
    EXPECT_EQ(j["rules"][0]["rule"], "hot");
}
