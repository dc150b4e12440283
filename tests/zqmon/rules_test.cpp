// The rules against a fake board and a fake host, one round per second:
// which requests reach the board in which round, what the host is asked
// for (event log, command, shutdown) and what the loop publishes.
#include "fakes.h"
#include "rules/engine.h"
#include "watch/loop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using zqmon::OutputMode;
using zqmon::RuleConfig;
using zqmon::RuleWhen;
using zqmon::Snapshot;
using zqmon::State;

using fakes::fan1;
using fakes::temp1;
using fakes::temp2;

// The board (fakes.h) with its model; the host with no rounds of its own.
using Board = fakes::Device;

RuleConfig rule(const char *name, std::vector<int> items) {
    RuleConfig r;
    r.name = name;
    r.items = items;
    return r;
}

// Rounds at t = 0, 1, 2, ...; each round's board set by step(t).
struct Rounds {
    Board board;
    fakes::Host host{board};
    zqmon::Config config;
    std::vector<std::string> calls; // "t: request"

    template <class Step> void rounds(zqmon::RuleEngine &e, int from, int to, Step step) {
        for (int t = from; t < to; ++t) {
            step(t);
            board.changes.clear();
            Snapshot s = board.snapshot();
            e.round(s, zqmon::judge(s, config), t, 1);
            for (const std::string &c : board.changes)
                calls.push_back(std::to_string(t) + ": " + c);
        }
    }
    std::string joined() const {
        std::string s;
        for (const std::string &c : calls)
            s += (s.empty() ? "" : ", ") + c;
        return s;
    }
};

TEST(Rules, HoldsAfterForAndClearsAfterClearAfterBeyondTheHysteresis) {
    RuleConfig r = rule("overheat", {temp1});
    r.hold = 2;
    r.clear_after = 2;
    r.hysteresis = 2000; // 2 C
    r.output = 1;
    r.buzzer = true;
    r.buzzer_param[0] = 1000;
    r.buzzer_param[1] = 500;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    const int temps[] = {60, 71, 71, 71, 69, 69, 67, 67, 67, 67};
    run.rounds(e, 0, 10, [&](int t) { run.board.t1 = temps[t]; });
    // Past the limit from t=1: on at t=3 (for = 2 s). 69 C lies within
    // 2 C of the limit: still held. 67 C from t=6: back at t=8.
    EXPECT_EQ(run.joined(), "3: out1 on, 3: buzzer 1000 500, 8: out1 off, 8: buzzer stop");
    EXPECT_FALSE(e.status()[0].active);
    EXPECT_EQ(e.status()[0].actions[zqmon::action_output], 2u);
    EXPECT_EQ(e.status()[0].last_action, "buzzer released");
    const nlohmann::json published = nlohmann::json::parse(run.host.rules_file);
    EXPECT_EQ(published["time"], "1970-01-01T00:00:09Z");
    EXPECT_EQ(published["interval"], 1);
    EXPECT_EQ(published["rules"][0]["rule"], "overheat");
    EXPECT_EQ(published["rules"][0]["active"], false);
}

// A reading hovering at its limit: with a band one request on, none off;
// without one, every crossing switches the output.
TEST(Rules, AReadingHoveringAtTheLimitSwitchesOnlyWithoutAHysteresis) {
    struct Case {
        std::int64_t hysteresis;
        int requests;
    } cases[] = {{2000, 1}, {0, 10}};
    for (const Case &c : cases) {
        RuleConfig r = rule("hover", {temp1});
        r.hysteresis = c.hysteresis;
        r.output = 1;
        Rounds run;
        zqmon::RuleEngine e({r}, run.board, run.host);
        run.rounds(e, 0, 10, [&](int t) { run.board.t1 = t % 2 ? 69 : 71; });
        EXPECT_EQ(int(run.calls.size()), c.requests) << "hysteresis " << c.hysteresis;
    }
}

// The state before the first rule took the output comes back, whatever it
// was; two rules on one output: on while either holds.
TEST(Rules, OutputsGoBackToTheirStateBeforeAndStayOnWhileAnyRuleHolds) {
    {
        RuleConfig r = rule("dark", {temp1});
        r.output = 2;
        r.output_mode = OutputMode::off;
        Rounds run;
        run.board.out[1] = 1; // a lamp on before
        zqmon::RuleEngine e({r}, run.board, run.host);
        run.rounds(e, 0, 4, [&](int t) { run.board.t1 = t == 1 || t == 2 ? 75 : 40; });
        EXPECT_EQ(run.joined(), "1: out2 off, 3: out2 on");
    }
    {
        RuleConfig r = rule("already", {temp1});
        r.output = 1;
        Rounds run;
        run.board.out[0] = 1;
        zqmon::RuleEngine e({r}, run.board, run.host);
        run.rounds(e, 0, 4, [&](int t) { run.board.t1 = t == 1 ? 75 : 40; });
        EXPECT_EQ(run.joined(), "") << "on before, on while held, on after: nothing to send";
    }
    RuleConfig a = rule("hot1", {temp1}), b = rule("hot2", {temp2});
    a.output = b.output = 1;
    Rounds run;
    zqmon::RuleEngine e({a, b}, run.board, run.host);
    run.rounds(e, 0, 6, [&](int t) {
        run.board.t1 = t >= 1 && t <= 2 ? 75 : 40;
        run.board.t2 = t >= 2 && t <= 3 ? 75 : 40;
    });
    EXPECT_EQ(run.joined(), "1: out1 on, 4: out1 off") << "hot1 clears at 3 while hot2 holds";
}

TEST(Rules, ALatchedRuleHoldsUntilAcknowledgedAndTheAckClearsTheBoardsBits) {
    RuleConfig r = rule("wdt", {zqmon::reading_count + zqmon::flag_wdt});
    r.latch = true;
    r.output = 3;
    RuleConfig other = rule("other", {temp2});
    Rounds run;
    zqmon::RuleEngine e({r, other}, run.board, run.host);
    run.board.wdt_alarm = 1;
    run.rounds(e, 0, 2, [](int) {});
    run.board.wdt_alarm = 0; // gone by itself: the latch holds on
    run.rounds(e, 2, 5, [](int) {});
    EXPECT_TRUE(e.status()[0].active);
    EXPECT_TRUE(e.status()[0].latched);
    run.host.acks = {"wdt"};
    run.rounds(e, 5, 6, [](int) {});
    EXPECT_EQ(run.joined(), "0: out3 on, 5: clear 13, 5: out3 off");
    EXPECT_FALSE(e.status()[0].active);

    // A reading's latched bit alone does not hold a rule: it follows the
    // reading.
    RuleConfig t = rule("temp", {temp1});
    t.output = 1;
    Rounds run2;
    zqmon::RuleEngine e2({t}, run2.board, run2.host);
    run2.rounds(e2, 0, 3, [&](int s) {
        run2.board.t1 = s == 1 ? 75 : 40;
        run2.board.t1_alarm = s >= 1;
    });
    EXPECT_EQ(run2.joined(), "1: out1 on, 2: out1 off");
}

TEST(Rules, AnOrderlyStopRestoresWhatTheRulesHoldAndWithdrawsTheState) {
    RuleConfig r = rule("hot", {temp1});
    r.output = 1;
    r.buzzer = true;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 2, [&](int) { run.board.t1 = 80; });
    run.board.changes.clear();
    e.restore(true);
    EXPECT_EQ(run.board.changes, (std::vector<std::string>{"out1 off", "buzzer stop"}));
    EXPECT_EQ(run.host.rules_file, "gone");

    // A buzzer found sounding belongs to whoever started it.
    Rounds run2;
    run2.board.buzzer = 1;
    zqmon::RuleEngine e2({r}, run2.board, run2.host);
    run2.rounds(e2, 0, 2, [&](int) { run2.board.t1 = 80; });
    run2.board.changes.clear();
    e2.restore(true);
    EXPECT_EQ(run2.joined(), "0: out1 on");
    EXPECT_EQ(run2.board.changes, (std::vector<std::string>{"out1 off"}));
}

TEST(Rules, BlinkTogglesEveryRoundAndOnWinsOverBlink) {
    RuleConfig b = rule("blink", {temp1}), on = rule("on", {temp2});
    b.output = on.output = 1;
    b.output_mode = OutputMode::blink;
    Rounds run;
    zqmon::RuleEngine e({b, on}, run.board, run.host);
    run.rounds(e, 0, 6, [&](int t) {
        run.board.t1 = t < 5 ? 80 : 40;
        run.board.t2 = t == 3 || t == 4 ? 80 : 40;
    });
    EXPECT_EQ(run.joined(), "0: out1 on, 1: out1 off, 2: out1 on, 5: out1 off");
}

TEST(Rules, EventLogCommandAndShutdownAreAskedOfTheHost) {
    RuleConfig r = rule("act", {temp1, temp2});
    r.states = 1u << int(State::warning) | 1u << int(State::critical);
    r.eventlog = true;
    r.event_id = 1003;
    r.run = {"C:\\tools\\page.exe", "--to", "ops"};
    r.run_timeout = 5;
    r.shutdown = 60;
    Rounds run;
    run.config.item[temp1].warning = zqmon::Range{false, std::nullopt, 50000};
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 3, [&](int t) {
        run.board.t1 = t >= 1 ? 55 : 40; // warning from t=1
        run.board.t2 = t == 2 ? 75 : 40;
    });
    ASSERT_EQ(run.host.commands.size(), 1u);
    const zqmon::Command &c = run.host.commands[0];
    EXPECT_EQ(c.argv, r.run);
    EXPECT_EQ(c.timeout, 5);
    auto env = [&c](const std::string &k) {
        for (const auto &[name, value] : c.env)
            if (name == k)
                return value;
        return std::string("(none)");
    };
    EXPECT_EQ(env("ZQ_RULE"), "act");
    EXPECT_EQ(env("ZQ_SENSORS"), "temp1");
    EXPECT_EQ(env("ZQ_STATES"), "temp1=warning");
    EXPECT_EQ(env("ZQ_READINGS"), "temp1=55");
    EXPECT_EQ(env("ZQ_TIME"), "1970-01-01T00:00:01Z");
    ASSERT_EQ(run.host.events.size(), 1u);
    EXPECT_EQ(run.host.events[0], "1003 warning rule act holds: temp1 warning (55 C above 50 C)");
    // Cleared within the delay: the shutdown is withdrawn.
    run.rounds(e, 3, 5, [&](int) { run.board.t1 = run.board.t2 = 40; });
    EXPECT_EQ(run.host.calls, (std::vector<std::string>{"shutdown 60", "cancel shutdown"}));
    ASSERT_EQ(run.host.events.size(), 2u);
    EXPECT_EQ(run.host.events[1], "1003 information rule act clear");
    EXPECT_EQ(e.status()[0].actions[zqmon::action_shutdown], 2u);

    // A critical state is an error; a command that cannot start is logged
    // and not counted; a shutdown past its time is not withdrawn.
    Rounds run2;
    run2.host.run_ok = false;
    zqmon::RuleEngine e2({r}, run2.board, run2.host);
    run2.rounds(e2, 0, 1, [&](int) { run2.board.t2 = 90; });
    run2.rounds(e2, 61, 62, [&](int) { run2.board.t2 = 40; });
    EXPECT_EQ(run2.host.events[0].substr(0, 11), "1003 error ");
    EXPECT_EQ(e2.status()[0].actions[zqmon::action_run], 0u);
    EXPECT_EQ(run2.host.calls, (std::vector<std::string>{"shutdown 60"}));
    bool logged = false;
    for (const std::string &l : run2.host.logs)
        logged = logged || l.find("cannot run C:\\tools\\page.exe: The system cannot") == 0 ||
                 l.find("rule act: cannot run") == 0;
    EXPECT_TRUE(logged);
}

TEST(Rules, TheDriverUnreachableAndTheMonitorFailingAreConditionsToo) {
    RuleConfig d = rule("driver", {}), m = rule("monitor", {});
    d.when = RuleWhen::driver;
    m.when = RuleWhen::monitor;
    m.rounds = 3;
    d.eventlog = m.eventlog = true;
    d.event_id = 1001;
    m.event_id = 1002;
    Rounds run;
    zqmon::RuleEngine e({d, m}, run.board, run.host);
    run.rounds(e, 0, 6, [&](int t) {
        run.board.failed_reads = t >= 1 && t <= 3 ? 1 : 0;
        run.board.present = t != 4;
    });
    EXPECT_EQ(run.host.events,
              (std::vector<std::string>{
                  "1002 error rule monitor holds: 3 rounds in a row failed",
                  "1001 error rule driver holds: the monitor driver is unreachable",
                  "1001 information rule driver clear", "1002 information rule monitor clear"}));
}

TEST(Rules, ARequestThatFailsIsSentAgainNextRoundAndLoggedOnce) {
    RuleConfig r = rule("hot", {temp1});
    r.output = 1;
    Rounds run;
    run.board.fail = true;
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 3, [&](int) { run.board.t1 = 80; });
    run.board.fail = false;
    run.rounds(e, 3, 5, [&](int) { run.board.t1 = 80; });
    EXPECT_EQ(run.joined(), "0: out1 on, 1: out1 on, 2: out1 on, 3: out1 on");
    int failures = 0;
    for (const std::string &l : run.host.logs)
        failures += l.find("switching output 1 failed") != std::string::npos;
    EXPECT_EQ(failures, 1);
}

// The band of a held rule: short of the threshold by the margin, for a
// Each line the rules log says how bad it is (the service's event type
// follows it): holding and a stray ack are trouble, an ack and a rule
// letting go are news.
TEST(Rules, EachLogLineCarriesItsSeverity) {
    RuleConfig r = rule("hot", {temp1});
    r.latch = true;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 1, [&](int) { run.board.t1 = 80; });
    run.host.acks = {"cold", "hot"};
    run.rounds(e, 1, 3, [&](int t) { run.board.t1 = t == 1 ? 80 : 40; });
    using T = zqmon::EventType;
    ASSERT_EQ(run.host.logs.size(), 4u);
    const std::pair<const char *, T> want[] = {{"rule hot holds: ", T::warning},
                                               {"ack for rule 'cold': no such rule", T::warning},
                                               {"rule hot acknowledged", T::information},
                                               {"rule hot clear", T::information}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.host.logs[i].rfind(want[i].first, 0), 0u) << run.host.logs[i];
        EXPECT_EQ(run.host.log_types[i], want[i].second) << run.host.logs[i];
    }
}

// plain range and for an inside ("@") one.
TEST(Rules, TheHysteresisBandLiesShortOfEachThreshold) {
    const zqmon::Range high{false, std::nullopt, 70000}, low{false, 1000000, std::nullopt},
        inside{true, 10000, 20000};
    struct Case {
        const zqmon::Range &r;
        std::int64_t v;
        bool holds;
    } cases[] = {{high, 68001, true},   {high, 68000, false},  {low, 1049999, true},
                 {low, 1050000, false}, {inside, 8000, true},  {inside, 7999, false},
                 {inside, 22000, true}, {inside, 22001, false}};
    for (const Case &c : cases)
        EXPECT_EQ(zqmon::alerts_within(c.r, c.v, c.r.inside ? 2000 : (c.r.low ? 50000 : 2000)),
                  c.holds)
            << c.v;
}

// Through the loop: the rule's series in each round's textfile, and the
// output restored when the loop stops.
TEST(Rules, TheLoopWeighsTheRulesEachRoundAndRestoresAtTheStop) {
    Board board;
    board.t1 = 80;
    board.waited = [&board] { board.t1 = 40; };
    fakes::Host host(board, 2);
    zqmon::WatchOptions o;
    o.textfile_dir = "C:\\textfile";
    RuleConfig r = rule("hot", {temp1});
    r.output = 1;
    r.latch = true;
    o.config.rules = {r};
    EXPECT_EQ(zqmon::watch(o, board, host), zqmon::watch_ok);
    ASSERT_EQ(host.files.size(), 2u);
    EXPECT_NE(host.files[0].find("zq_rule_active{rule=\"hot\"} 1\n"), std::string::npos);
    EXPECT_NE(host.files[1].find("zq_rule_actions_total{rule=\"hot\",action=\"output\"} 1\n"),
              std::string::npos);
    EXPECT_EQ(board.changes, (std::vector<std::string>{"out1 on", "out1 off"}))
        << "latched at the stop, restored all the same";
    EXPECT_EQ(host.rules_file, "gone");

    // --once weighs no rule.
    Board once_board;
    once_board.t1 = 80;
    fakes::Host once_host(once_board);
    o.once = true;
    zqmon::watch(o, once_board, once_host);
    EXPECT_TRUE(once_board.changes.empty());
    EXPECT_EQ(once_host.files[0].find("zq_rule_active"), std::string::npos);
}

} // namespace

// temp1 at 75 C holds DOUT and the buzzer; then its reads fail for five
// rounds (t = 3..7), then read 75 C again. Unknown is not clear: by
// default the rule holds on and nothing is sent; release lets go as a
// clear reading would; fire takes hold on an unknown input. Each says so
// once when the inputs go and once when they are back.
TEST(Rules, AnUnknownInputKeepsTheRuleAsItIsUnlessToldOtherwise) {
    struct Case {
        zqmon::OnUnknown mode;
        int before; // temp1 before the reads fail
        const char *calls;
        const char *log;
    } cases[] = {
        {zqmon::OnUnknown::hold, 75, "0: out1 on, 0: buzzer 1 2",
         "rule hot: inputs unknown (temp1): keeps holding until they read again (on_unknown = "
         "hold)"},
        {zqmon::OnUnknown::hold, 40, "8: out1 on, 8: buzzer 1 2",
         "rule hot: inputs unknown (temp1): stays clear until they read again (on_unknown = "
         "hold)"},
        {zqmon::OnUnknown::release, 75,
         "0: out1 on, 0: buzzer 1 2, 3: out1 off, 3: buzzer stop, 8: out1 on, 8: buzzer 1 2",
         "rule hot: inputs unknown (temp1): counted as clear (on_unknown = release)"},
        {zqmon::OnUnknown::fire, 40, "3: out1 on, 3: buzzer 1 2",
         "rule hot: inputs unknown (temp1): counted as holding (on_unknown = fire)"},
    };
    for (const Case &k : cases) {
        RuleConfig r = rule("hot", {temp1, temp2});
        r.output = 1;
        r.buzzer = true;
        r.buzzer_param[0] = 1;
        r.buzzer_param[1] = 2;
        r.eventlog = true;
        r.event_id = 1500;
        r.on_unknown = k.mode;
        Rounds run;
        zqmon::RuleEngine e({r}, run.board, run.host);
        std::vector<std::string> calls;
        for (int t = 0; t < 10; ++t) {
            run.board.t1 = t < 3 ? k.before : 75;
            run.board.changes.clear();
            Snapshot s = run.board.snapshot();
            if (t >= 3 && t < 8) {
                s.item[temp1].reading.read = false;
                s.requests_failed = 1;
            }
            e.round(s, zqmon::judge(s, run.config), t, 1);
            for (const std::string &c : run.board.changes)
                calls.push_back(std::to_string(t) + ": " + c);
            if (t == 5) {
                EXPECT_TRUE(e.status()[0].unknown);
            }
        }
        std::string joined;
        for (const std::string &c : calls)
            joined += (joined.empty() ? "" : ", ") + c;
        EXPECT_EQ(joined, k.calls) << k.log;
        int went = 0, back = 0;
        for (const std::string &l : run.host.logs) {
            went += l == k.log;
            back += l == "rule hot: its inputs read again";
        }
        EXPECT_EQ(went, 1) << k.log;
        EXPECT_EQ(back, 1) << k.log;
        EXPECT_FALSE(e.status()[0].unknown);
        // The event log too, under the rule's own id.
        EXPECT_NE(std::find(run.host.events.begin(), run.host.events.end(),
                            std::string("1500 warning ") + k.log),
                  run.host.events.end());
    }
}

// The driver gone while a rule holds: its inputs are unknown, the rule
// holds on, and the outputs stay as they were (nothing to send them to).
TEST(Rules, TheDriverGoneIsUnknownNotClear) {
    RuleConfig r = rule("hot", {temp1});
    r.output = 1;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 6, [&](int t) {
        run.board.t1 = 75;
        run.board.present = t < 2 || t >= 5;
    });
    EXPECT_EQ(run.joined(), "0: out1 on");
    EXPECT_TRUE(e.status()[0].active);
}

// A command on every edge it is asked for: the rule taking hold, its
// acknowledgement and its release, each with ZQ_EVENT and how long it held.
TEST(Rules, CommandsRunOnEachEdgeWithTheEventAndTheDuration) {
    RuleConfig r = rule("fan", {temp1});
    r.latch = true;
    r.run = {"C:\\tools\\ticket.exe"};
    r.run_on = zqmon::edge_holds | zqmon::edge_clears | zqmon::edge_acknowledged;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    run.rounds(e, 0, 3, [&](int t) { run.board.t1 = t == 0 ? 75 : 40; });
    run.host.acks = {"fan"};
    run.rounds(e, 3, 4, [&](int) {});
    ASSERT_EQ(run.host.commands.size(), 3u);
    auto env = [](const zqmon::Command &c, const std::string &k) {
        for (const auto &[name, value] : c.env)
            if (name == k)
                return value;
        return std::string("(none)");
    };
    const std::vector<std::string> want[] = {
        {"holds", "0", "temp1", "temp1=critical", "temp1=75"},
        {"acknowledged", "3", "temp1", "temp1=ok", "temp1=40"},
        {"clears", "3", "temp1", "temp1=ok", "temp1=40"},
    };
    for (int i = 0; i < 3; ++i) {
        const zqmon::Command &c = run.host.commands[i];
        EXPECT_EQ(env(c, "ZQ_RULE"), "fan");
        EXPECT_EQ((std::vector<std::string>{env(c, "ZQ_EVENT"), env(c, "ZQ_DURATION"),
                                            env(c, "ZQ_SENSORS"), env(c, "ZQ_STATES"),
                                            env(c, "ZQ_READINGS")}),
                  want[i]);
    }
    EXPECT_EQ(env(run.host.commands[2], "ZQ_REASON"), "rule fan clear after 3 s");
    EXPECT_EQ(e.status()[0].last_action, "run C:\\tools\\ticket.exe (clears)");

    // Only the release: the holding edge runs nothing.
    RuleConfig q = rule("q", {temp1});
    q.run = {"C:\\tools\\close.exe"};
    q.run_on = zqmon::edge_clears;
    Rounds run2;
    zqmon::RuleEngine e2({q}, run2.board, run2.host);
    run2.rounds(e2, 0, 6, [&](int t) { run2.board.t1 = t >= 1 && t < 4 ? 75 : 40; });
    ASSERT_EQ(run2.host.commands.size(), 1u);
    EXPECT_EQ(env(run2.host.commands[0], "ZQ_EVENT"), "clears");
    EXPECT_EQ(env(run2.host.commands[0], "ZQ_DURATION"), "3");
}

// ---- the latched rules across a restart -----------------------------------------

namespace {

RuleConfig latched_rule(const char *name) {
    RuleConfig r = rule(name, {temp1});
    r.latch = true;
    r.output = 1;
    r.buzzer = true;
    r.buzzer_param[0] = 1000;
    r.buzzer_param[1] = 500;
    return r;
}

int lines_with(const std::vector<std::string> &logs, const std::string &part) {
    int n = 0;
    for (const std::string &l : logs)
        n += l.find(part) != std::string::npos;
    return n;
}

} // namespace

// A latched rule, its condition long cleared, survives the loop's end:
// an orderly stop (outputs restored) and a crash (outputs left on) alike.
// At the next start its output and buzzer are driven again until the ack,
// and then go back to what the board had before the rule first took them.
TEST(Rules, ALatchedRuleIsReestablishedAtStartUntilAcknowledged) {
    for (const bool crash : {false, true}) {
        Rounds run;
        run.board.out[0] = 1; // DOUT on before any rule: what the ack restores
        {
            zqmon::RuleEngine e({latched_rule("fan")}, run.board, run.host);
            run.rounds(e, 100, 103, [&](int t) { run.board.t1 = t == 100 ? 75 : 40; });
            ASSERT_TRUE(e.status()[0].latched);
            if (!crash)
                e.restore(true);
        }
        const std::string kept = run.host.state;
        EXPECT_NE(kept.find("\"rule\": \"fan\""), std::string::npos) << kept;
        if (crash) {
            run.board.buzzer = 1; // left sounding
        } else {
            EXPECT_EQ(run.board.buzzer, 0) << "an orderly stop restores";
        }

        run.calls.clear();
        run.host.logs.clear();
        zqmon::RuleEngine e({latched_rule("fan")}, run.board, run.host);
        run.rounds(e, 200, 202, [&](int) {});
        EXPECT_EQ(run.joined(), crash ? "" : "200: buzzer 1000 500") << "crash " << crash;
        EXPECT_EQ(run.board.out[0], 1);
        EXPECT_EQ(run.board.buzzer, 1);
        ASSERT_TRUE(e.status()[0].active && e.status()[0].latched);
        EXPECT_EQ(e.status()[0].since, 100);
        EXPECT_EQ(lines_with(run.host.logs, "rule fan (latched since 1970-01-01T00:01:40Z "
                                            "before the restart): re-established (output 1 on, "
                                            "the buzzer) until zqmon ack fan"),
                  1);
        EXPECT_EQ(run.host.state, kept) << "nothing changed: nothing written";

        run.host.acks = {"fan"};
        run.calls.clear();
        run.rounds(e, 202, 203, [&](int) {});
        EXPECT_EQ(run.joined(), "202: clear 9, 202: buzzer stop")
            << "temp1's event bit cleared; DOUT stays on, as it was before";
        EXPECT_EQ(run.host.state.find("\"fan\""), std::string::npos) << run.host.state;
    }
}

// A rule renamed or changed since it latched starts clean, logged once; an
// ack queued while no loop ran is taken at the first round.
TEST(Rules, ARuleChangedOrGoneSinceItLatchedStartsClean) {
    Rounds run;
    {
        zqmon::RuleEngine e({latched_rule("fan"), latched_rule("pump")}, run.board, run.host);
        run.rounds(e, 100, 102, [&](int t) { run.board.t1 = t == 100 ? 75 : 40; });
        e.restore(true);
    }
    RuleConfig changed = latched_rule("pump");
    changed.output = 2;
    run.calls.clear();
    run.host.logs.clear();
    zqmon::RuleEngine e({latched_rule("fan2"), changed}, run.board, run.host);
    run.rounds(e, 200, 203, [&](int) {});
    EXPECT_EQ(run.joined(), "");
    EXPECT_FALSE(e.status()[0].active || e.status()[1].active);
    EXPECT_EQ(lines_with(run.host.logs, "rule fan (latched since"), 1);
    EXPECT_EQ(lines_with(run.host.logs, "no such rule now; dropped"), 1);
    EXPECT_EQ(lines_with(run.host.logs, "rule pump (latched since"), 1);
    EXPECT_EQ(lines_with(run.host.logs, "its definition changed; starts clean"), 1);
    EXPECT_EQ(run.host.state.find("\"pump\""), std::string::npos) << "dropped from the state too";

    Rounds acked;
    {
        zqmon::RuleEngine e1({latched_rule("fan")}, acked.board, acked.host);
        acked.rounds(e1, 100, 102, [&](int t) { acked.board.t1 = t == 100 ? 75 : 40; });
        e1.restore(true);
    }
    acked.host.acks = {"fan"};
    acked.calls.clear();
    zqmon::RuleEngine e2({latched_rule("fan")}, acked.board, acked.host);
    acked.rounds(e2, 200, 201, [&](int) {});
    EXPECT_FALSE(e2.status()[0].active);
    EXPECT_EQ(acked.joined(), "200: clear 9")
        << "re-established and let go in one round: the board is already as it should be";
}

// A state that is not one zqmon wrote, or that cannot be read, is one line
// and a clean start: nothing of it acted on, the rules as they want.
TEST(Rules, AHostileStateIsOneLineAndACleanStart) {
    const std::string good_rule =
        R"("rule": "fan", "definition": "0000000000000000", "since": 100, "last_action": "x", )"
        R"("last_action_time": 100, "sensors": ["temp1"])";
    struct Case {
        zqmon::StateRead read;
        std::string text, line;
    } cases[] = {
        {zqmon::StateRead::read, "\x01garbage\xff",
         "set aside: not a rules state that zqmon wrote"},
        {zqmon::StateRead::read, R"({"format": "other", "rules": []})", "not a rules state"},
        {zqmon::StateRead::read,
         R"({"format": "zqmon rules state", "version": 2, "before": [-1,-1,-1,-1], "rules": []})",
         "set aside: version 2, this zqmon reads version 1"},
        {zqmon::StateRead::read,
         R"({"format": "zqmon rules state", "version": 1, "before": [7,-1,-1,-1], "rules": []})",
         "set aside: its outputs are malformed"},
        {zqmon::StateRead::read,
         R"({"format": "zqmon rules state", "version": 1, "before": [-1,-1,-1,-1], "rules": [{)" +
             good_rule + "}, {" + good_rule + "}]}",
         "set aside: a rule in it is malformed"},
        {zqmon::StateRead::read,
         R"({"format": "zqmon rules state", "version": 1, "before": [-1,-1,-1,-1], "rules": [{)"
         R"("rule": "fan", "definition": "0000000000000000", "since": -5, "last_action": "x", )"
         R"("last_action_time": 100, "sensors": []}]})",
         "set aside: a rule in it is malformed"},
        {zqmon::StateRead::read, std::string(70000, '['),
         "set aside: larger than any state zqmon writes"},
        {zqmon::StateRead::failed, "",
         "rules: cannot read C:\\ProgramData\\zqmon\\rules-state.json: "
         "is a folder, not a file; starting clean, latched rules "
         "kept there once it can be written"},
        {zqmon::StateRead::elsewhere, "",
         "rules: zqmon process 42 keeps the rules' state: this loop neither re-establishes"},
    };
    for (const Case &k : cases) {
        Rounds run;
        run.host.state_read = k.read;
        run.host.state = k.text;
        run.host.state_error = k.read == zqmon::StateRead::failed ? "is a folder, not a file"
                                                                  : "zqmon process 42 keeps the "
                                                                    "rules' state";
        zqmon::RuleEngine e({latched_rule("fan")}, run.board, run.host);
        run.rounds(e, 200, 203, [&](int t) { run.board.t1 = t >= 201 ? 75 : 40; });
        EXPECT_EQ(run.joined(), "201: out1 on, 201: buzzer 1000 500") << k.line;
        EXPECT_EQ(lines_with(run.host.logs, k.line), 1) << k.line;
        EXPECT_EQ(lines_with(run.host.logs, "rules: "), 1) << k.line;
        EXPECT_EQ(run.host.state_loads, 1);
        // The latch is kept from here on, except where another loop keeps it.
        EXPECT_EQ(run.host.state_saves, k.read == zqmon::StateRead::elsewhere ? 0 : 1) << k.line;
    }
}

// A save that fails (a read-only file, the folder gone) is one line and
// tried again each round; the rules act on all the same.
TEST(Rules, ASaveThatFailsIsLoggedOnceAndTriedAgain) {
    Rounds run;
    run.host.state_save_fails = true;
    zqmon::RuleEngine e({latched_rule("fan")}, run.board, run.host);
    run.rounds(e, 100, 104, [&](int) { run.board.t1 = 75; });
    EXPECT_EQ(run.joined(), "100: out1 on, 100: buzzer 1000 500");
    EXPECT_EQ(run.host.state_saves, 4);
    EXPECT_EQ(lines_with(run.host.logs, "rules: cannot keep the latched rules in "
                                        "C:\\ProgramData\\zqmon\\rules-state.json: Access is "
                                        "denied."),
              1);
    run.host.state_save_fails = false;
    run.rounds(e, 104, 106, [&](int) {});
    EXPECT_EQ(run.host.state_saves, 5);
    EXPECT_EQ(lines_with(run.host.logs, "keeping the latched rules in"), 1);
    EXPECT_NE(run.host.state.find("\"fan\""), std::string::npos);

    // A state that could not be read (a folder in its place) and so cannot
    // be written either: the one line said it.
    Rounds folder;
    folder.host.state_read = zqmon::StateRead::failed;
    folder.host.state_error = "a folder, not a file";
    folder.host.state_save_fails = true;
    zqmon::RuleEngine f({latched_rule("fan")}, folder.board, folder.host);
    folder.rounds(f, 100, 104, [&](int) { folder.board.t1 = 75; });
    EXPECT_EQ(folder.joined(), "100: out1 on, 100: buzzer 1000 500");
    EXPECT_EQ(lines_with(folder.host.logs, "rules: "), 1);
}

// A rule letting go (clear_after = 3) when its input becomes unknown: the
// release waits for three rounds of readings known to be clear.
TEST(Rules, AfterUnknownInputsTheReleaseWaitsForKnownClearReadings) {
    RuleConfig r = rule("hot", {temp1});
    r.output = 1;
    r.clear_after = 3;
    Rounds run;
    zqmon::RuleEngine e({r}, run.board, run.host);
    for (int t = 0; t < 12; ++t) {
        run.board.t1 = t == 0 ? 75 : 40;
        run.board.changes.clear();
        Snapshot s = run.board.snapshot();
        if (t >= 2 && t < 6) { // clear at t=1, then four rounds unread
            s.item[temp1].reading.read = false;
            s.requests_failed = 1;
        }
        e.round(s, zqmon::judge(s, run.config), t, 1);
        for (const std::string &c : run.board.changes)
            run.calls.push_back(std::to_string(t) + ": " + c);
    }
    EXPECT_EQ(run.joined(), "0: out1 on, 9: out1 off");
}
