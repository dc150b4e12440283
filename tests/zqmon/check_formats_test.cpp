// The check's PRTG result and Checkmk lines: an OK board, a critical one, a
// faulted sensor and no driver, and how the judging ranges become each
// tool's limits.
#include "fixtures.h"
#include "judge/thresholds.h"
#include "print/output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace zqmon;
using fixture::index_of;
using fixture::v;
using Json = nlohmann::json;

namespace {

// Judges and prints with the same configuration, checks the raw text, then parses it. Malformed
// JSON makes parse throw, which fails the calling test.
Json prtg(const Snapshot &s, const Config &c = Config{}) {
    const std::string text = print_prtg(s, judge(s, c), c);
    EXPECT_EQ(text.back(), '\n');
    // The cast matters where char is signed: a byte such as 0xC2 would be negative there and pass
    // the comparison.
    for (char ch : text)
        EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << "not ASCII: " << text;
    return Json::parse(text);
}

// The channel of a name, or null.
Json channel(const Json &doc, const std::string &name) {
    for (const Json &ch : doc["prtg"]["result"])
        if (ch["channel"] == name)
            return ch;
    // This failure does not stop the test; the null returned lets the caller go on to its own
    // comparison.
    ADD_FAILURE() << "no channel '" << name << "' in " << doc.dump();
    return nullptr;
}

// For checks that a channel is absent: unlike channel(), a miss here is an ordinary answer and
// records no failure.
bool has_channel(const Json &doc, const std::string &name) {
    for (const Json &ch : doc["prtg"]["result"])
        if (ch["channel"] == name)
            return true;
    return false;
}

// The limits turn a state number into PRTG's own alert: 0 stays within both, 1 exceeds the warning
// limit of 0, and 2 or 3 exceeds the error limit of 1. The empty name is filled in by
// expect_state.
Json state_channel(int value) {
    return {{"channel", ""},
            {"value", value},
            {"limitmode", 1},
            {"limitmaxwarning", 0},
            {"limitmaxerror", 1},
            {"limitwarningmsg", "zqmon: warning"},
            {"limiterrormsg", "zqmon: critical, fault or unknown"}};
}

void expect_state(const Json &doc, const std::string &name, int value) {
    Json want = state_channel(value);
    want["channel"] = name;
    // Compares the whole object, so a missing or an additional key fails as well as a wrong value.
    EXPECT_EQ(channel(doc, name), want) << name;
}

// Builds a configuration from threshold arguments, each paired with true for a critical range or
// false for a warning one. parse_threshold returns an empty string on success and an error text
// otherwise, so a mistyped argument shows up here and not as a puzzling result later.
Config with(std::vector<std::pair<const char *, bool>> thresholds) {
    Config c;
    for (const auto &[arg, critical] : thresholds)
        EXPECT_EQ(parse_threshold(arg, critical, c), "") << arg;
    return c;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    // getline yields the same lines with or without a final newline, so the ending has to be
    // checked on the text itself.
    EXPECT_EQ(text.back(), '\n');
    return out;
}

// One local-check line as the agent's section holds it: a state 0..3, a
// quoted name, "-" or metrics joined by '|' (name=value, then up to warn,
// crit, min and max, each a number or LOW:HIGH), and the details.
const std::regex local_line(
    R"re(([0-3]) "([^"]+)" (-|[A-Za-z0-9_]+=-?[0-9.]+(;(-?[0-9.]+(:-?[0-9.]+)?)?){0,4}(\|[A-Za-z0-9_]+=-?[0-9.]+(;(-?[0-9.]+(:-?[0-9.]+)?)?){0,4})*) ([^ ].*))re");

// Every line must match local_line from start to end, so each test using this helper also checks
// the syntax of lines it does not compare in full.
std::vector<std::string> checkmk(const Snapshot &s, const Config &c = Config{}) {
    std::vector<std::string> out = lines(print_checkmk(s, judge(s, c), c));
    for (const std::string &l : out)
        EXPECT_TRUE(std::regex_match(l, local_line)) << l;
    return out;
}

} // namespace

TEST(Prtg, AnOkBoardHasEveryReadingWithUnitAndLimitsAndEveryStateZero) {
    const Json doc = prtg(fixture::board_start());
    ASSERT_FALSE(doc["prtg"].contains("error"));
    const Json &result = doc["prtg"]["result"];
    // One channel for the board's state, one value channel per reading and one state channel per
    // item. Items without a measured value, such as the watchdog, have a state channel only.
    ASSERT_EQ(result.size(), 1u + reading_count + item_count);
    EXPECT_EQ(result[0]["channel"], "board state"); // the primary channel
    expect_state(doc, "board state", 0);
    EXPECT_EQ(channel(doc, "in0 (voltage 1)"), Json::parse(R"j({"channel": "in0 (voltage 1)",
        "value": 1.504, "float": 1, "unit": "Custom", "customunit": "V",
        "limitmaxerror": 1.648, "limitminerror": 1.344, "limitmode": 1})j"));
    EXPECT_EQ(channel(doc, "in3 (voltage 4)")["value"], -5.013);
    // For a negative voltage the lower limit is the one further from zero: -5.493 lies below the
    // reading of -5.013.
    EXPECT_EQ(channel(doc, "in3 (voltage 4)")["limitminerror"], -5.493);
    EXPECT_EQ(channel(doc, "fan1 (fan 1)"), Json::parse(R"j({"channel": "fan1 (fan 1)",
        "value": 3000, "unit": "Custom", "customunit": "RPM", "limitminerror": 2800,
        "limitmode": 1})j"));
    EXPECT_EQ(channel(doc, "temp1 (temperature 1)"), Json::parse(R"j({"channel":
        "temp1 (temperature 1)", "value": 40, "unit": "Temperature", "limitmaxerror": 70,
        "limitmode": 1})j"));
    // The JSON library compares 3000 and 3000.0 as equal, so the comparison above would not notice
    // a fan speed printed as a float.
    EXPECT_TRUE(channel(doc, "fan1 (fan 1)")["value"].is_number_integer());
    for (int i = 0; i < item_count; ++i)
        expect_state(doc, std::string(item_name(i)) + " state", 0);
    EXPECT_EQ(doc["prtg"]["text"], "ZQ OK - 16 items within limits");
}

TEST(Prtg, ACriticalBoardAFaultedSensorAndAFailedReadShowInTheStates) {
    Snapshot s = fixture::board_start();
    // Four kinds of trouble in one snapshot: a reading over its limit, a sensor's fault value, a
    // reading that could not be taken (an empty value) and a watchdog that has timed out.
    s.item[index_of("temp1")].reading = v(71);
    s.item[index_of("temp3")].reading = v(-128);
    s.item[index_of("fan2")].reading = {};
    s.wdt.timeout = v(1);
    const Json doc = prtg(s);
    // The board shows 2 although fan2 below has 3: a critical item outranks an unknown one, so the
    // board's state is not simply the highest number.
    expect_state(doc, "board state", 2);
    expect_state(doc, "temp1 state", 2);
    expect_state(doc, "temp3 state", 2);
    expect_state(doc, "fan2 state", 3);
    expect_state(doc, "wdt state", 2);
    expect_state(doc, "temp2 state", 0);
    // A hot reading is still a measurement; a fault value and an unread one
    // are none, and are left out of the scan.
    EXPECT_EQ(channel(doc, "temp1 (temperature 1)")["value"], 71);
    EXPECT_FALSE(has_channel(doc, "temp3 (temperature 3)"));
    EXPECT_FALSE(has_channel(doc, "fan2 (fan 2)"));
    // The text groups items by severity and not by board order, which is why fan2 comes last
    // although the fans precede the temperatures.
    EXPECT_EQ(doc["prtg"]["text"], "ZQ CRITICAL - critical: temp1 71 C above 70 C, wdt timed out; "
                                   "fault: temp3 -128 C: sensor fault; unknown: fan2 reading "
                                   "unreadable");
}

TEST(Prtg, WithoutADriverTheErrorResult) {
    // An empty snapshot stands for a driver that is not open. Comparing the whole document also
    // shows that no result list accompanies the error.
    const Json doc = prtg(Snapshot{});
    EXPECT_EQ(doc, Json::parse(R"j({"prtg": {"error": 1,
        "text": "ZQ UNKNOWN - monitor driver not open"}})j"));
    EXPECT_EQ(Json::parse(print_prtg_error("monitor driver not found")),
              Json::parse(
                  R"j({"prtg": {"error": 1, "text": "ZQ UNKNOWN - monitor driver not found"}})j"));
}

TEST(Prtg, TheJudgingRangesBecomeLimitsAndWhatHasNoLimitIsLeftOut) {
    Snapshot s = fixture::board_start();
    s.item[index_of("fan3")].limit = v(0);
    // The arguments cover each range shape: "~:41" has no lower end, "3000.5:" no upper end,
    // "1.4:1.6" has both, and "@" alerts inside the range. true marks a critical range, which
    // takes the place of the board's own limit; a warning range stands beside it.
    Config c = with({{"temp2=~:41", false},
                     {"in0=1.4:1.6", true},
                     {"fan1=3000.5:", false},
                     {"in1=@1:2", false},
                     {"in2=@10:14", true}});
    c.item[index_of("in4")].ignore = true;
    // The label holds the two UTF-8 bytes of a degree sign. prtg() accepts ASCII output only, so
    // the character must be written as a JSON escape, and parsing has to give the same bytes back
    // for the lookup of this channel below.
    c.item[index_of("temp1")].label = "CPU \xC2\xB0 <hot>";
    const Json doc = prtg(s, c);
    struct Case {
        const char *channel, *key;
        Json value; // null: absent
    } cases[] = {
        {"temp2 (temperature 2)", "limitmaxwarning", 41},
        {"temp2 (temperature 2)", "limitmaxerror", 75},
        {"temp2 (temperature 2)", "limitminwarning", nullptr},
        {"in0 (voltage 1)", "limitminerror", 1.4},
        {"in0 (voltage 1)", "limitmaxerror", 1.6},
        {"fan1 (fan 1)", "limitminwarning", 3000.5}, // a range's decimals stay
        {"fan1 (fan 1)", "limitminerror", 2800},
        {"fan1 (fan 1)", "limitmaxwarning", nullptr},
        // A limit that reads 0 rpm still makes a stopped fan an error.
        {"fan3 (fan 3)", "limitminerror", 1},
        // "@" alerts inside: PRTG's limits cannot say it.
        {"in1 (voltage 2)", "limitminwarning", nullptr},
        {"in1 (voltage 2)", "limitminerror", 2.956},
        {"in2 (voltage 3)", "limitminerror", nullptr},
        {"in2 (voltage 3)", "limitmode", nullptr},
        {"temp1 (CPU \xC2\xB0 <hot>)", "limitmaxerror", 70},
    };
    for (const Case &k : cases) {
        const Json ch = channel(doc, k.channel);
        // Absence is asked with contains, because [] on a const object needs the key to exist.
        if (k.value.is_null())
            EXPECT_FALSE(ch.contains(k.key)) << k.channel << " " << k.key;
        else
            EXPECT_EQ(ch[k.key], k.value) << k.channel << " " << k.key;
    }
    // Ignoring an item removes both its value channel and its state channel, whereas an
    // unmonitored one keeps its value.
    EXPECT_FALSE(has_channel(doc, "in4 (voltage 5)"));
    EXPECT_FALSE(has_channel(doc, "in4 state"));
}

TEST(Prtg, UnmonitoredReadingsKeepTheirValueWithoutLimitsOrState) {
    Snapshot s = fixture::board_start();
    // A monitored flag of 0 takes the item out of the judging, so the count in the text drops from
    // 16 to 15.
    s.item[index_of("in1")].monitored = v(0);
    const Json doc = prtg(s);
    // The full comparison also rules out limitmode, which appears only together with limits.
    EXPECT_EQ(channel(doc, "in1 (voltage 2)"), Json::parse(R"j({"channel": "in1 (voltage 2)",
        "value": 3.306, "float": 1, "unit": "Custom", "customunit": "V"})j"));
    EXPECT_FALSE(has_channel(doc, "in1 state"));
    EXPECT_EQ(doc["prtg"]["text"], "ZQ OK - 15 items within limits");
}

TEST(Checkmk, AnOkBoardIsTheBoardsLineThenOnePerItem) {
    const std::vector<std::string> l = checkmk(fixture::board_start());
    ASSERT_EQ(l.size(), 1u + item_count);
    EXPECT_EQ(l[0], "0 \"ZQ board\" - 16 items within limits");
    // After the value come the warning and critical levels, separated by semicolons. No warning
    // range is set, so its place is empty, and the critical level is written low:high, giving
    // 1.504;;1.344:1.648.
    EXPECT_EQ(l[1], "0 \"ZQ in0 (voltage 1)\" in0=1.504;;1.344:1.648 1.504 V");
    EXPECT_EQ(l[4], "0 \"ZQ in3 (voltage 4)\" in3=-5.013;;-5.493:-4.506 -5.013 V");
    // A lower level alone has no form in the metric; the state carries it.
    EXPECT_EQ(l[7], "0 \"ZQ fan1 (fan 1)\" fan1=3000 3000 RPM");
    // With only an upper limit the critical level is the single number 70, not a pair.
    EXPECT_EQ(l[10], "0 \"ZQ temp1 (temperature 1)\" temp1=40;;70 40 C");
    // An item without a measured value has "-" in place of the metric.
    EXPECT_EQ(l[13], "0 \"ZQ wdt (watchdog)\" - clear");
    EXPECT_EQ(l[16], "0 \"ZQ ide (IDE error)\" - clear");
}

TEST(Checkmk, ACriticalBoardAFaultedSensorAndAFailedRead) {
    Snapshot s = fixture::board_start();
    s.item[index_of("temp1")].reading = v(71);
    s.item[index_of("temp3")].reading = v(-128);
    s.item[index_of("fan2")].reading = {};
    s.input[0].alarm = v(1);
    // temp2 reads 42 on the starting board, so an upper warning end of 41 puts it just over while
    // it stays below its critical 75.
    const std::vector<std::string> l = checkmk(s, with({{"temp2=~:41", false}}));
    EXPECT_EQ(l[0], "2 \"ZQ board\" - critical: temp1 71 C above 70 C, uin1 latched; fault: temp3 "
                    "-128 C: sensor fault; warning: temp2 42 C above 41 C; unknown: fan2 "
                    "reading unreadable");
    // An unread value gives no metric, so "-" stands there and the reason moves into the details
    // with state 3.
    EXPECT_EQ(l[8], "3 \"ZQ fan2 (fan 2)\" - N/A, unknown: reading unreadable");
    EXPECT_EQ(l[10], "2 \"ZQ temp1 (temperature 1)\" temp1=71;;70 71 C, critical: 71 C above 70 C");
    // Both levels are set here: 41 from the argument as the warning and 75 from the board as the
    // critical one.
    EXPECT_EQ(l[11],
              "1 \"ZQ temp2 (temperature 2)\" temp2=42;41;75 42 C, warning: 42 C above 41 C");
    // The fault value appears in the details only; as a metric, -128 would be recorded as a
    // temperature.
    EXPECT_EQ(l[12], "2 \"ZQ temp3 (temperature 3)\" - -128 C, fault: -128 C: sensor fault");
    EXPECT_EQ(l[14], "2 \"ZQ uin1 (universal input 1)\" - critical: latched");
}

TEST(Checkmk, WithoutADriverTheBoardsLineAloneInState3) {
    EXPECT_EQ(print_checkmk(Snapshot{}, judge(Snapshot{}, Config{}), Config{}),
              "3 \"ZQ board\" - monitor driver not open\n");
    // The C++ literal stands for \\.\Zqgauge. Backslashes go into the line unchanged, with none of
    // the escaping the JSON format needs.
    EXPECT_EQ(print_checkmk_unknown("monitor driver not found (\\\\.\\Zqgauge)"),
              "3 \"ZQ board\" - monitor driver not found (\\\\.\\Zqgauge)\n");
}

TEST(Checkmk, LabelsCannotBreakTheLineAndIgnoredItemsHaveNone) {
    Config c;
    // A double quote would end the quoted name early, and a tab is white space of another kind;
    // the expected line has a single quote and a blank in their places.
    c.item[index_of("temp1")].label = "CPU \"hot\"\tside";
    c.item[index_of("fan3")].ignore = true;
    // The bounds are in thousandths of a volt and true means alert inside, so this is "@11:13".
    // The reading of 12.032 V lies within it, and in2 gets state 1.
    c.item[index_of("in2")].warning = Range{true, 11000, 13000};
    Snapshot s = fixture::board_start();
    // Here an unmonitored item keeps its line, with state 0, its value and no levels, while PRTG
    // drops its state channel.
    s.item[index_of("in1")].monitored = v(0);
    const std::vector<std::string> l = checkmk(s, c);
    // Adding 0u makes the expected count unsigned like size(), which avoids a comparison of mixed
    // signs.
    ASSERT_EQ(l.size(), item_count + 0u); // the board's, then 15 items
    EXPECT_EQ(l[2], "0 \"ZQ in1 (voltage 2)\" in1=3.306 3.306 V, not monitored (its setup bit is "
                    "clear)");
    // An "@" range has no level either.
    EXPECT_EQ(l[3].rfind("1 \"ZQ in2 (voltage 3)\" in2=12.032;;10.816:13.184 ", 0), 0u) << l[3];
    EXPECT_EQ(l[9], "0 \"ZQ temp1 (CPU 'hot' side)\" temp1=40;;70 40 C");
    // The loop includes the board's line, so an ignored item must not be named in the summary
    // either.
    for (const std::string &line : l)
        EXPECT_EQ(line.find("fan3"), std::string::npos) << line;
}

TEST(CheckFormat, TheUnknownShapeOfEachFormat) {
    EXPECT_EQ(check_unknown_document(CheckFormat::plugin, "why"), "ZQ UNKNOWN - why\n");
    EXPECT_EQ(check_unknown_document(CheckFormat::checkmk, "why"), "3 \"ZQ board\" - why\n");
    EXPECT_EQ(Json::parse(check_unknown_document(CheckFormat::prtg, "why"))["prtg"]["error"], 1);
    // PRTG keeps 2000 characters of text: a longer reason is cut, not the
    // document.
    const Json long_one = Json::parse(print_prtg_error(std::string(3000, 'x')));
    // 3000 characters come back as 2000. That the text parsed at all shows the reason was
    // shortened and the closing quote and braces kept.
    EXPECT_EQ(long_one["prtg"]["text"].get<std::string>().size(), 2000u);
    for (CheckFormat f : {CheckFormat::plugin, CheckFormat::prtg, CheckFormat::checkmk}) {
        CheckFormat back = CheckFormat::plugin;
        // The result is checked apart from back, because back already starts as plugin and
        // equality alone would prove nothing for that format.
        EXPECT_TRUE(find_format(format_name(f), back));
        EXPECT_EQ(back, f);
    }
    CheckFormat f = CheckFormat::prtg;
    EXPECT_FALSE(find_format("xml", f));
    // Only the plugin format passes the state on as the exit status. The other two carry it in
    // their output and exit with 0 even for critical or unknown.
    EXPECT_EQ(check_exit(CheckFormat::plugin, check_critical), check_critical);
    EXPECT_EQ(check_exit(CheckFormat::prtg, check_critical), 0);
    EXPECT_EQ(check_exit(CheckFormat::checkmk, check_unknown), 0);
}
