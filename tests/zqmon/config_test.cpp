// zqmon.toml: good files and the position and text of every problem.
#include "fixtures.h"
#include "judge/config.h"
#include "judge/thresholds.h"

#include <gtest/gtest.h>

#include <map>

using namespace zqmon;
using fixture::index_of;

namespace {

// Fixes the file name that the texts are reported under, which is why the full problem texts below
// start with "zqmon.toml:". The Config is filled in place, so a test can look at both the returned
// problems and what the parse left in c.
std::vector<ConfigProblem> parse(const std::string &text, Config &c) {
    return parse_config(text, "zqmon.toml", c);
}

} // namespace

TEST(Config, AGoodFileSetsLabelsIgnoresThresholdsFaultsAndFlagStates) {
    Config c;
    // The raw string needs its toml delimiter: the fan3 label ends in a parenthesis followed by a
    // quote, which would close a plain raw string in the middle of the text.
    auto problems = parse(R"toml(# the cabinet's PC
[temp1]
label = "CPU"
warning = "~:60"
critical = "~:75"
[in3]
critical = "-5.2:-4.8"
fault = [0, -0.5]
[fan3]
ignore = true
label = "header 3 (unconnected)"
[wdt]
state = "warning"
[ide]
label = "disk"
state = "critical"
[check]
allow_none = true
)toml",
                          c);
    // ASSERT rather than EXPECT, since the checks below dereference optional thresholds that a
    // refused text would leave unset. The message, with its front(), is evaluated only on failure,
    // when there is at least one problem.
    ASSERT_TRUE(problems.empty()) << problems.front().text();
    const ItemConfig &t1 = c.item[index_of("temp1")];
    EXPECT_EQ(t1.label, "CPU");
    // Thresholds are held as integers in thousandths of the item's unit, so the end of "~:60"
    // becomes 60000. The "~" leaves the start open, so only high is read here.
    EXPECT_EQ(*t1.warning->high, 60000);
    EXPECT_EQ(*t1.critical->high, 75000);
    const ItemConfig &in3 = c.item[index_of("in3")];
    // The scale holds for negative fractions too: -5.2 becomes -5200. A range must run upwards,
    // which -5.2:-4.8 does although its start has the larger magnitude.
    EXPECT_EQ(*in3.critical->low, -5200);
    // Fault values share the thousandths scale and keep their written order. The array mixes a
    // TOML integer and a float: 0 stays 0 and -0.5 becomes -500.
    EXPECT_EQ(*in3.fault, (std::vector<int64_t>{0, -500}));
    EXPECT_TRUE(c.item[index_of("fan3")].ignore);
    EXPECT_EQ(c.item[find_item("wdt")].flag_state, State::warning);
    // The text moves ide away from its default, which the empty configuration below shows to be
    // warning, so this cannot pass by the key being ignored.
    EXPECT_EQ(c.item[find_item("ide")].flag_state, State::critical);
    EXPECT_EQ(c.item[find_item("uin1")].flag_state, State::critical); // the default
    EXPECT_EQ(label_of(c, find_item("ide")), "disk");
    // temp2 has no table in the text, so label_of falls back to the built-in wording instead of
    // returning an empty label.
    EXPECT_EQ(label_of(c, index_of("temp2")), "temperature 2");
    EXPECT_TRUE(c.allow_none);
    EXPECT_EQ(c.file, "zqmon.toml");

    // An empty text is a valid configuration and yields the defaults. A fresh Config is used so
    // that nothing set by the first text can show through.
    Config empty;
    EXPECT_TRUE(parse("", empty).empty());
    // Flag defaults differ by item: ide starts as warning while uin1 above starts as critical.
    // Code that gives flags one common default would break one of these two checks.
    EXPECT_EQ(empty.item[find_item("ide")].flag_state, State::warning);
}

// Each text is parsed on its own and its problems are compared in order with the expected starts.
// Lines and columns count from 1. A bad value is reported where the value starts: "warning = " is
// ten characters long, so its value sits at column 11. An unknown key is reported at the key,
// column 1, and an unknown table at its name, just past the bracket.
TEST(Config, EveryProblemWithItsLineAndColumn) {
    struct Case {
        const char *text;
        // A list, because parsing goes on after a problem: the [check] case expects both the bad
        // allow_none at 2:14 and the unknown key at 3:1, in file order. An entry with a position
        // and no words, such as "1:7: ", pins the place and leaves the wording open.
        std::vector<std::string> problems; // "LINE:COL: text" (a part of the text)
    } cases[] = {
        {"[temp4]\nlabel = \"x\"\n", {"1:2: unknown table [temp4] (items: in0, "}},
        {"[temp1]\nlable = \"CPU\"\n", {"2:1: unknown key 'lable' in [temp1] (keys: label, "}},
        {"[wdt]\nwarning = \"~:5\"\n",
         {"2:1: unknown key 'warning' in [wdt] (keys: label, ignore, state, clear)"}},
        {"[temp1]\nwarning = \"80:70\"\n",
         {"2:11: [temp1] warning: bad range '80:70': start above end"}},
        {"[temp1]\ncritical = 75\n", {"2:12: [temp1] critical: must be a string such as"}},
        {"[in0]\nwarning = \"1.2345:2\"\n", {"2:11: [in0] warning: bad range '1.2345:2'"}},
        {"[fan1]\nignore = \"yes\"\n", {"2:10: [fan1] ignore must be true or false"}},
        {"[fan1]\nignore = true\ncritical = \"1000:\"\n",
         {"3:12: [fan1] critical on an ignored item matches nothing"}},
        {"[temp3]\nfault = -128\n", {"2:9: [temp3] fault must be an array of values in C"}},
        {"[ide]\nstate = \"fault\"\n", {"2:9: [ide] state must be \"warning\" or \"critical\""}},
        {"[check]\nallow_none = 1\nextra = 2\n",
         {"2:14: [check] allow_none must be true or false",
          "3:1: unknown key 'extra' in [check] (keys: allow_none, latched)"}},
        // A warning that lies beyond the critical range could never warn first.
        {"[temp1]\nwarning = \"~:80\"\ncritical = \"~:75\"\n",
         {"2:11: [temp1] warning \"~:80\" ends above the critical \"~:75\""}},
        {"[fan1]\ncritical = \"3500:\"\nwarning = \"3000:\"\n",
         {"3:11: [fan1] warning \"3000:\" starts below the critical \"3500:\""}},
        {"[temp1]\nclear = \"sometimes\"\n", {"2:9: [temp1] clear must be \"auto\" or \"manual\""}},
        {"[temp3]\nclear = \"auto\"\n", {"2:1: [temp3] has no event bit to clear"}},
        {"[temp1]\nhysteresis = -2\n", {"2:14: [temp1] hysteresis must be a number of units"}},
        {"[check]\nlatched = \"fault\"\n", {"2:11: [check] latched must be"}},
        {"timeout = 5\n", {"1:1: unknown table [timeout]"}},
        {"[temp1\nlabel = \"x\"\n", {"1:7: "}},
        {"[temp1]\nlabel = \"a\"\nlabel = \"b\"\n", {"3:9: "}},
    };
    for (const Case &k : cases) {
        Config c;
        // A marker set before the parse. It would be lost if a refused text reset the Config to
        // its defaults or replaced it with a half-filled one.
        c.item[0].label = "kept";
        auto problems = parse(k.text, c);
        // Must stop the test on a mismatch, because the loop below uses the same index for both
        // lists and would run past the end of the shorter one.
        ASSERT_EQ(problems.size(), k.problems.size()) << k.text;
        for (size_t i = 0; i < problems.size(); ++i) {
            const std::string got = problems[i].text();
            // rfind with position 0 can match only at the very start, so it returns 0 or npos and
            // works as a "starts with" test. The expected texts can therefore stop early, as in
            // "(items: in0, ", without listing the rest.
            EXPECT_EQ(got.rfind("zqmon.toml:" + k.problems[i], 0), 0u) << k.text << "\n" << got;
        }
        EXPECT_EQ(c.item[0].label, "kept") << "a bad file changes nothing: " << k.text;
    }
}

// The command-line parsers return an empty string on success and the error text otherwise. The
// bool picks the level: false sets the warning, true the critical. The calls share one Config, so
// their settings add up as repeated options would.
TEST(Config, CommandLineThresholdsAndIgnores) {
    Config c;
    EXPECT_EQ(parse_threshold("temp1=~:60", false, c), "");
    EXPECT_EQ(*c.item[index_of("temp1")].warning->high, 60000);
    // A flag item has no range to compare with, so its bare name is enough and the bool alone
    // decides the state it reports.
    EXPECT_EQ(parse_threshold("wdt", false, c), "");
    EXPECT_EQ(c.item[find_item("wdt")].flag_state, State::warning);
    // Critical is not the default for ide, so the state checked next must come from this call.
    EXPECT_EQ(parse_threshold("ide", true, c), "");
    EXPECT_EQ(c.item[find_item("ide")].flag_state, State::critical);
    // For a flag the range 0 is accepted and means the same as the bare name. Other ranges are
    // refused, as the uin1=1:2 call shows.
    EXPECT_EQ(parse_threshold("uin2=0", false, c), "");
    EXPECT_EQ(c.item[find_item("uin2")].flag_state, State::warning);
    EXPECT_NE(parse_threshold("uin1=1:2", true, c).find("takes no other range than 0"),
              std::string::npos);
    // The reverse of the flag rule: temp1 is a reading, so a name without a range is an error.
    EXPECT_NE(parse_threshold("temp1", true, c).find("ITEM=RANGE expected"), std::string::npos);
    EXPECT_EQ(parse_ignore("fan3", c), "");
    EXPECT_TRUE(c.item[index_of("fan3")].ignore);
    EXPECT_NE(parse_ignore("fan4", c).find("unknown item 'fan4'"), std::string::npos);
}

// A file that cannot be read comes back through the same problem list as a syntax error, so a
// caller has one path to handle. Real positions count from 1, so 0:0 cannot be mistaken for a
// place in the text.
TEST(Config, AMissingFileIsAProblemAtLineZero) {
    Config c;
    auto problems = load_config("/nonexistent/zqmon.toml", c);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].text().rfind("/nonexistent/zqmon.toml:0:0: cannot read", 0), 0u);
}

// [keepalive]: what keeps the watchdog alive; a bad value is a problem at
// its place and leaves the configuration as it was.
TEST(Config, KeepaliveTable) {
    Config c;
    // The adjacent literals join into one text, so the require array is on a single TOML line even
    // though it is split here.
    auto problems = parse("[keepalive]\nrounds = 5\ncritical = true\nrequire = [\"temp1\", "
                          "\"fan2\"]\n",
                          c);
    ASSERT_TRUE(problems.empty()) << problems.front().text();
    EXPECT_EQ(c.keepalive.rounds, 5);
    EXPECT_TRUE(c.keepalive.critical);
    // Names are resolved to item indexes while parsing, and the order written in the file is kept.
    EXPECT_EQ(c.keepalive.require, (std::vector<int>{index_of("temp1"), index_of("fan2")}));

    struct Case {
        const char *text, *problem;
    } cases[] = {
        {"[keepalive]\nrounds = 0\n",
         "zqmon.toml:2:10: [keepalive] rounds must be a whole number 1..100"},
        {"[keepalive]\nrounds = 2.5\n", "rounds must be a whole number"},
        {"[keepalive]\ncritical = 1\n", "critical must be true or false"},
        {"[keepalive]\nrequire = \"temp1\"\n", "require must be an array"},
        {"[keepalive]\nrequire = [\"temp1\", \"wdt\"]\n",
         "zqmon.toml:2:21: [keepalive] require: not a reading"},
        {"[keepalive]\nround = 3\n",
         "unknown key 'round' in [keepalive] (keys: rounds, critical, require, clients, grace, "
         "start_grace, files, group)"},
        {"keepalive = 3\n", "'keepalive' must be a table [keepalive]"},
    };
    for (const Case &k : cases) {
        Config d;
        auto p = parse(k.text, d);
        ASSERT_EQ(p.size(), 1u) << k.text;
        // A search anywhere in the text, unlike the prefix test above, so a case may give just the
        // wording. Cases that also pin the place spell out the file name, line and column: the
        // second element of ["temp1", "wdt"] starts at column 21.
        EXPECT_NE(p.front().text().find(k.problem), std::string::npos) << p.front().text();
        // Each case starts from a fresh Config, so 3 is the default number of rounds, and a
        // refused value such as 0 must not replace it.
        EXPECT_EQ(d.keepalive.rounds, 3) << k.text;
    }
}

// [rule.NAME]: the three common rules, in file order with their event ids.
TEST(Config, RulesInFileOrderWithTheirConditionsAndActions) {
    Config c;
    auto problems = parse(R"toml([rule.stack_light]
when = "any"
state = ["critical", "fault"]
output = 1
[rule.overheat]
when = ["temperatures"]
for = 10
clear_after = 30
hysteresis = 2.5
buzzer = [1000, 500]
eventlog = true
[rule.wdt]
when = "wdt"
latch = true
run = ["/bin/sh", "-c", "exit 0"]
run_timeout = 5
[rule.gone]
when = "monitor"
rounds = 4
shutdown = 120
output = 3
output_state = "blink"
)toml",
                          c);
    ASSERT_TRUE(problems.empty()) << problems.front().text();
    // The references below index the list directly, so a wrong count has to end the test here.
    ASSERT_EQ(c.rules.size(), 4u);
    const RuleConfig &s = c.rules[0], &o = c.rules[1], &w = c.rules[2], &g = c.rules[3];
    EXPECT_EQ(s.name, "stack_light");
    // The first table header follows the opening parenthesis of the raw string directly. A line
    // break put there would shift this to 2.
    EXPECT_EQ(s.line, 1);
    EXPECT_EQ(s.event_id, 9028); // derived from "stack_light": the same on every build
    // "any" is expanded to the full item list at parse time, so the rule carries plain indexes.
    EXPECT_EQ(s.items.size(), size_t(item_count));
    EXPECT_TRUE(s.holds_state(State::fault));
    EXPECT_FALSE(s.holds_state(State::warning));
    EXPECT_EQ(s.output, 1);
    // "temperatures" is a group name that expands to its members in item order. It is given inside
    // an array here, while other rules give when as a plain string; both forms are accepted.
    EXPECT_EQ(o.items, (std::vector<int>{index_of("temp1"), index_of("temp2"), index_of("temp3")}));
    EXPECT_TRUE(o.holds_state(State::critical)); // the default
    // The key "for" is a reserved word in C++, so its value is stored under hold.
    EXPECT_EQ(o.hold, 10);
    EXPECT_EQ(o.clear_after, 30);
    // A rule's hysteresis uses the same thousandths as the thresholds: 2.5 becomes 2500.
    EXPECT_EQ(o.hysteresis, 2500);
    EXPECT_TRUE(o.buzzer);
    EXPECT_EQ(o.buzzer_param[1], 500);
    EXPECT_TRUE(o.eventlog);
    EXPECT_EQ(o.event_id, 8725); // "overheat"
    EXPECT_EQ(w.items, (std::vector<int>{find_item("wdt")}));
    EXPECT_TRUE(w.latch);
    // The command is kept as separate arguments, so "exit 0" stays one element with its blank. The
    // program's existence is checked while parsing, as the /nonexistent/page case below shows, so
    // a text that must be accepted has to name a program present on the test machine.
    EXPECT_EQ(w.run, (std::vector<std::string>{"/bin/sh", "-c", "exit 0"}));
    EXPECT_EQ(w.run_timeout, 5);
    // "monitor" is a condition of its own kind, not a sensor, so it is seen in when and not in
    // items. It is also the one condition that accepts rounds.
    EXPECT_EQ(g.when, RuleWhen::monitor);
    EXPECT_EQ(g.rounds, 4);
    EXPECT_EQ(g.shutdown, 120);
    EXPECT_EQ(g.output_mode, OutputMode::blink);
    EXPECT_EQ(s.on_unknown, zqmon::OnUnknown::hold); // the default
    // run_on is a set of bits. The wdt rule does not give the key, so it gets the default: run
    // only when the condition starts to hold.
    EXPECT_EQ(w.run_on, unsigned(zqmon::edge_holds));
}

// A rule whose one action is refused gets that line alone, not a second
// one saying it does nothing.
TEST(Config, ARefusedActionIsOneLine) {
    // The rule in each text has a single action, and that action is invalid. Once it is dropped
    // the rule is left with none, which is what could set off the second message.
    for (const std::string text : {"[rule.hot]\nwhen = \"temp1\"\noutput = 9\n",
                                   "[rule.hot]\nwhen = \"temp1\"\nbuzzer = [1]\n",
                                   "[rule.hot]\nwhen = \"temp1\"\nshutdown = 0\n"}) {
        Config c;
        auto problems = parse(text, c);
        ASSERT_EQ(problems.size(), 1u) << text;
        // The count above already rules out a second line; this makes sure that the one line left
        // is about the refused action.
        EXPECT_EQ(problems[0].text().find("does nothing"), std::string::npos) << text;
    }
}

// A rule's event id is its own: a rule added at the top or the rules
// reordered leave every id as it was; an explicit id wins.
TEST(Config, EventIdsComeFromTheRuleNotItsPlace) {
    // Each piece ends with a newline, so the pieces can be joined in different orders and still
    // form a valid file. Only fans sets its id; overheat relies on the derived one.
    const std::string a = "[rule.overheat]\nwhen = \"temp1\"\neventlog = true\n",
                      b = "[rule.fans]\nwhen = \"fans\"\nid = 1042\neventlog = true\n",
                      top = "[rule.stack_light]\nwhen = \"any\"\non_unknown = \"fire\"\n"
                            "run = [\"/bin/sh\"]\nrun_on = [\"holds\", \"clears\", "
                            "\"acknowledged\"]\n";
    auto ids = [](const std::string &text) {
        Config c;
        auto problems = parse(text, c);
        // EXPECT is required here: a failing ASSERT returns without a value, which does not
        // compile in a lambda that returns a map.
        EXPECT_TRUE(problems.empty()) << text;
        std::map<std::string, int> m;
        for (const RuleConfig &r : c.rules)
            m[r.name] = r.event_id;
        return m;
    };
    const auto before = ids(a + b);
    EXPECT_EQ(before.at("overheat"), 8725);
    EXPECT_EQ(before.at("fans"), 1042);
    // overheat moves from first place to third and fans from before the end to the middle, with a
    // new rule ahead of both. An id taken from the position would change for overheat.
    const auto after = ids(top + b + a);
    EXPECT_EQ(after.at("overheat"), before.at("overheat"));
    EXPECT_EQ(after.at("fans"), before.at("fans"));
    Config c;
    ASSERT_TRUE(parse(top, c).empty());
    EXPECT_EQ(c.rules[0].on_unknown, zqmon::OnUnknown::fire);
    // The three named edges are combined into one mask. The cast gives both sides of the
    // comparison the same unsigned type.
    EXPECT_EQ(c.rules[0].run_on,
              unsigned(zqmon::edge_holds | zqmon::edge_clears | zqmon::edge_acknowledged));
}

// A problem with the rule as a whole is reported at its name, column 7, since "[rule." takes six
// characters. A problem inside an array is reported at the element: in "buzzer = [1000, 70000]"
// the value out of range starts at column 17. When two rules share an event id, the later one is
// reported.
TEST(Config, EveryBadRuleWithItsLineAndColumn) {
    struct Case {
        const char *text, *problem; // "LINE:COL: text" (its start)
    } cases[] = {
        {"[rule.hot]\noutput = 1\n", "1:7: [rule.hot] references nothing: add when ="},
        {"[rule.hot]\nwhen = \"temp9\"\n", "2:8: [rule.hot] when: unknown 'temp9' (any, "},
        {"[rule.hot]\nwhen = \"temp1\"\noutput = 4\n",
         "3:10: [rule.hot] output must be 1, 2 or 3 (output 1 is DOUT)"},
        {"[rule.hot]\nwhen = \"any\"\nfor = -5\n",
         "3:7: [rule.hot] for must be a whole number of seconds 0..86400"},
        {"[rule.hot]\nwhen = \"any\"\nclear_after = 1.5\n",
         "3:15: [rule.hot] clear_after must be a whole number of seconds"},
        {"[rule.hot]\nwhen = \"any\"\nbuzzer = [1000, 70000]\n",
         "3:17: [rule.hot] buzzer must be two whole numbers 0..65535"},
        {"[rule.hot]\nwhen = \"any\"\nbuzzer = 1000\n",
         "3:10: [rule.hot] buzzer must be the buzzer's two parameters"},
        {"[rule.hot]\nwhen = \"any\"\nrun = [\"/nonexistent/page\"]\n",
         "3:8: [rule.hot] run: cannot start '/nonexistent/page': no such program"},
        {"[rule.hot]\nwhen = \"any\"\nrun = \"/bin/sh -c x\"\n",
         "3:7: [rule.hot] run must be the program and its arguments"},
        {"[rule.hot]\nwhen = \"any\"\nshutdown = true\n",
         "3:12: [rule.hot] shutdown takes its delay: a whole number of seconds 1..3600"},
        {"[rule.hot]\nwhen = \"any\"\nshutdown = 0\n", "3:12: [rule.hot] shutdown takes its delay"},
        {"[rule.hot]\nwhen = \"any\"\nstate = \"hot\"\n",
         "3:9: [rule.hot] state: 'hot' is not a state (warning, critical, fault, unknown)"},
        {"[rule.hot]\nwhen = \"driver\"\nstate = \"critical\"\n",
         "3:9: [rule.hot] state applies to sensors, not to the driver or the monitor"},
        {"[rule.hot]\nwhen = [\"driver\", \"temp1\"]\n",
         "2:9: [rule.hot] when: 'driver' stands alone"},
        {"[rule.hot]\nwhen = \"any\"\nrounds = 3\n",
         "3:10: [rule.hot] rounds applies to when = \"monitor\" only"},
        {"[rule.hot]\nwhen = \"any\"\nhysteresis = -1\n",
         "3:14: [rule.hot] hysteresis must be a number of units"},
        {"[rule.hot]\nwhen = \"any\"\noutput_state = \"blink\"\n",
         "3:16: [rule.hot] output_state without output = N"},
        {"[rule.hot]\nwhen = \"any\"\noutput = 1\noutput_state = \"flash\"\n",
         "4:16: [rule.hot] output_state must be \"on\", \"off\" or \"blink\""},
        {"[rule.hot]\nwhen = \"any\"\nlatch = 1\n", "3:9: [rule.hot] latch must be true or false"},
        {"[rule.hot]\nwhen = \"any\"\nactions = 1\n", "3:1: unknown key 'actions' in [rule.hot]"},
        {"[rule.\"a b\"]\nwhen = \"any\"\n", "1:7: [rule.a b]: a rule's name is letters"},
        {"rule = 3\n", "1:1: 'rule' must be tables [rule.NAME]"},
        {"[rule.hot]\nwhen = \"any\"\nid = 2000\n",
         "3:6: [rule.hot] id must be a whole number 1000..1999 (the rule's event id"},
        {"[rule.hot]\nwhen = \"any\"\nid = 999\n", "3:6: [rule.hot] id must be a whole number"},
        {"[rule.hot]\nwhen = \"any\"\nid = 1000\neventlog = true\n[rule.cold]\nwhen = "
         "\"any\"\nid = 1000\neventlog = true\n",
         "5:7: [rule.cold]: event id 1000 is rule hot's too: give it an id of its own"},
        // Two names whose derived ids meet: the later one is named.
        {"[rule.r199]\nwhen = \"any\"\neventlog = true\n[rule.r300]\nwhen = \"any\"\neventlog = "
         "true\n",
         "4:7: [rule.r300]: event id 7378 (derived from its name) is rule r199's too: give one "
         "of them an id of its own (id = 1000..1999)"},
        {"[rule.hot]\nwhen = \"any\"\non_unknown = \"clear\"\n",
         "3:14: [rule.hot] on_unknown must be \"hold\""},
        {"[rule.hot]\nwhen = \"driver\"\non_unknown = \"release\"\n",
         "3:14: [rule.hot] on_unknown applies to sensors"},
        {"[rule.hot]\nwhen = \"any\"\nrun_on = \"clears\"\n",
         "3:10: [rule.hot] run_on without run"},
        {"[rule.hot]\nwhen = \"any\"\nrun = [\"/bin/sh\"]\nrun_on = [\"holds\", \"ends\"]\n",
         "4:20: [rule.hot] run_on: 'ends' is not an edge (holds, clears, acknowledged)"},
        // Contradictions: a rule that can never do anything, a sensor twice.
        {"[rule.hot]\nwhen = \"temp1\"\nfor = 10\n",
         "1:7: [rule.hot] does nothing: give it an action (output, buzzer, eventlog, run or "
         "shutdown)"},
        {"[rule.hot]\nwhen = [\"temp1\", \"fan1\", \"temp1\"]\neventlog = true\n",
         "2:26: [rule.hot] when: 'temp1' named twice"},
    };
    for (const Case &k : cases) {
        Config c;
        // An action, so that each case has its one problem (a rule without
        // one has its own case).
        std::string text = k.text;
        // The line goes at the end so that the expected positions do not move. Texts that already
        // have eventlog are left alone, because a repeated key would be a problem of its own. "for
        // = 10" marks the case that must stay without an action, and "rule = 3" has no rule table
        // to extend.
        if (text.rfind("[rule.", 0) == 0 && text.find("eventlog") == std::string::npos &&
            text.find("for = 10") == std::string::npos)
            text += "eventlog = true\n";
        auto problems = parse(text, c);
        ASSERT_EQ(problems.size(), 1u) << text;
        EXPECT_EQ(problems[0].text().rfind(std::string("zqmon.toml:") + k.problem, 0), 0u)
            << k.text << "\n"
            << problems[0].text();
        // The list is all or nothing. In the shared id cases the first rule is valid by itself,
        // yet it is not kept either.
        EXPECT_TRUE(c.rules.empty()) << "a bad rule keeps none: " << k.text;
    }
}

// [keepalive]'s heartbeat keys: the required clients, the graces, the
// files and the pipe's group; each bad value at its line and column.
TEST(Config, KeepaliveHeartbeatKeys) {
    Config c;
    // The path is in single quotes, a TOML literal string, where backslashes are taken as they
    // are. In a double-quoted TOML string "\a" would be an invalid escape. The doubled backslashes
    // belong to C++ alone, so the parser sees C:\app\alive.
    auto problems = parse("[keepalive]\nclients = [\"hmi\", \"plc-bridge\"]\ngrace = 20\n"
                          "start_grace = 300\ngroup = \"zqmon-clients\"\n"
                          "files = [{path = 'C:\\app\\alive', max_age = 90}]\n",
                          c);
    ASSERT_TRUE(problems.empty()) << problems.front().text();
    // The keys are written directly in [keepalive], next to rounds and require, but are stored in
    // a nested struct.
    const HeartbeatConfig &h = c.keepalive.heartbeat;
    EXPECT_EQ(h.clients, (std::vector<std::string>{"hmi", "plc-bridge"}));
    EXPECT_EQ(h.grace, 20);
    EXPECT_EQ(h.start_grace, 300);
    EXPECT_EQ(h.group, "zqmon-clients");
    ASSERT_EQ(h.files.size(), 1u);
    EXPECT_EQ(h.files[0].path, "C:\\app\\alive");
    EXPECT_EQ(h.files[0].max_age, 90);

    struct Case {
        const char *text, *problem;
    } cases[] = {
        {"[keepalive]\nclients = [\"HMI\"]\n",
         "zqmon.toml:2:12: [keepalive] clients: a client's name is 1..32 of a-z"},
        {"[keepalive]\nclients = [\"hmi\", \"hmi\"]\n",
         "zqmon.toml:2:19: [keepalive] clients: 'hmi' is named twice"},
        {"[keepalive]\nclients = \"hmi\"\n", "clients must be an array of names"},
        {"[keepalive]\ngrace = -1\n", "zqmon.toml:2:9: [keepalive] grace must be a whole number"},
        {"[keepalive]\nstart_grace = \"60\"\n", "start_grace must be a whole number"},
        {"[keepalive]\ngroup = \"a;b\"\n", "group must be a local group's name"},
        {"[keepalive]\nfiles = [{max_age = 5}]\n", "zqmon.toml:2:10: [keepalive] files: a file "
                                                   "needs its path"},
        {"[keepalive]\nfiles = [{path = \"x\", max_age = 0}]\n",
         "zqmon.toml:2:33: [keepalive] files max_age must be a whole number of seconds 1..86400"},
        {"[keepalive]\nfiles = [{path = \"x\", age = 5}]\n",
         "unknown key 'age' in [keepalive] files (keys: path, max_age)"},
        {"[keepalive]\nfiles = \"x\"\n", "files must be an array of {path"},
    };
    for (const Case &k : cases) {
        Config d;
        auto p = parse(k.text, d);
        // front() below needs at least one problem, and the exact count also shows that one bad
        // key does not cause further messages. An entry of files without a path is reported at its
        // opening brace, column 10, as there is no value to point at.
        ASSERT_EQ(p.size(), 1u) << k.text;
        EXPECT_NE(p.front().text().find(k.problem), std::string::npos) << p.front().text();
    }
}
