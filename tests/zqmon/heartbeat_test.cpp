// The applications' heartbeats on a fake clock: when a required client,
// an optional one or a heartbeat file stops the kicks, the protocol's
// messages, the bounds, and the loop kicking only while they are in time.
#include "fakes.h"
#include "watch/heartbeat.h"
#include "watch/loop.h"

#include <gtest/gtest.h>

#include <map>

using namespace zqmon;

namespace {

// Start of the fake clock. Times in the tests below that use it are written as this plus a number
// of seconds, so the expected limits can be read off as plain offsets.
constexpr std::int64_t t0 = 1766000000;

// Both names are required clients. The stop times expected below rest on these numbers: a client
// that never registers is missing at 30 s, and one that falls silent or breaks off gets 5 s on
// top.
HeartbeatConfig two_clients() {
    HeartbeatConfig c;
    c.clients = {"hmi", "plc"};
    c.grace = 5;
    c.start_grace = 30;
    return c;
}

// Taking the log also empties it: a second call returns just what was logged in between, so a test
// that needs several checks on the same lines must keep the returned string.
std::string log_text(Heartbeats &hb) {
    std::string s;
    for (const auto &[type, line] : hb.take_log())
        s += line + "\n";
    return s;
}

} // namespace

// Each case: what the clients do (at seconds after the start), then when
// the kicks must stop (-1: never within 200 s) and for which client.
TEST(Heartbeats, RequiredClientsStopTheKicksOnlyAfterTheirDeadlineAndGrace) {
    struct Step {
        int at;
        // The table also uses "stop NAME", which makes no call on Heartbeats: it merely ends the
        // simulated kicks, as a hung client would.
        const char *what; // "hello NAME D", "kick NAME", "bye NAME", "broken NAME"
    };
    // stops_at is the first second at which judge says no, and cause is the name it gives then.
    // With -1 the clock runs through second 200 without a refusal and cause stays empty.
    struct Case {
        const char *what;
        std::vector<Step> steps;
        int stops_at;
        const char *cause;
    };
    // The limits are inclusive. A last kick at 40 with deadline 20 and grace 5 is still in time at
    // 65 and missing at 66; a break at 50 holds through 55 and fails at 56. After the second hello
    // at 100 the last kick is also at 100, which gives 126. The start grace differs: at exactly 30
    // the client is already missing.
    const Case cases[] = {
        {"both kick every 10 s within a deadline of 20", {}, -1, ""},
        {"plc never registers: missing after the start grace", {{0, "stop plc"}}, 30, "plc"},
        {"hmi's last kick at 40: deadline 20 + grace 5", {{50, "stop hmi"}}, 66, "hmi"},
        {"hmi crashes at 50: its grace after the break", {{50, "broken hmi"}}, 56, "hmi"},
        {"hmi crashes at 50 and reconnects at 53",
         {{50, "broken hmi"}, {53, "hello hmi 20"}},
         -1,
         ""},
        {"hmi says goodbye: off the list", {{50, "bye hmi"}}, -1, ""},
        {"hmi says goodbye and registers again, then stops",
         {{50, "bye hmi"}, {100, "hello hmi 20"}, {101, "stop hmi"}},
         126,
         "hmi"},
        {"an optional client that dies stops nothing",
         {{5, "hello hist 10"}, {50, "broken hist"}},
         -1,
         ""},
    };
    for (const Case &c : cases) {
        Heartbeats hb(two_clients(), 10, t0, fakes::modified);
        // Who is kicking at the moment. Both required clients start on; a hello step adds further
        // names, so the optional hist is kicked along with them until it breaks.
        std::map<std::string, bool> kicking = {{"hmi", true}, {"plc", true}};
        int stopped = -1;
        std::string cause;
        // Within one second the order is steps, then kicks, then judge. A stop at 50 therefore
        // suppresses the kick due at 50, and "stop plc" at 0 keeps plc from ever registering.
        for (int t = 0; t <= 200 && stopped < 0; ++t) {
            for (const Step &s : c.steps) {
                if (s.at != t)
                    continue;
                char verb[16], name[16];
                int d = 0;
                // The widths of 15 leave room for the terminating zero in the 16-byte buffers.
                // Steps without a number fill two fields and leave d at 0.
                sscanf(s.what, "%15s %15s %d", verb, name, &d);
                const std::string v = verb;
                if (v == "hello") {
                    EXPECT_EQ(hb.hello(name, d, t0 + t), "") << c.what;
                }
                // Goodbye, break and stop all end the simulated kicks, and a hello starts them
                // again. Without this a client that had left would go on kicking and spoil the
                // expected time.
                if (v == "hello" || v == "stop" || v == "bye" || v == "broken")
                    kicking[name] = v == "hello";
                if (v == "bye")
                    hb.goodbye(name);
                if (v == "broken")
                    hb.broken(name, t0 + t);
            }
            // At second 0 the clients register with a deadline of 20 instead of kicking, because a
            // kick counts only after a hello. From then on a kick every 10 s keeps them well
            // inside it.
            if (t % 10 == 0) {
                for (auto &[name, on] : kicking) {
                    if (on && t == 0)
                        hb.hello(name, 20, t0);
                    else if (on)
                        hb.kick(name, t0 + t);
                }
            }
            KeepaliveCause k = hb.judge(t0 + t);
            if (!k.ok) {
                stopped = t;
                cause = k.name;
            }
        }
        EXPECT_EQ(stopped, c.stops_at) << c.what;
        EXPECT_EQ(cause, c.cause) << c.what;
    }
}

TEST(Heartbeats, ANeverSeenClientWaitsOutTheStartGraceAndIsShownSo) {
    Heartbeats hb(two_clients(), 10, t0, fakes::modified);
    // One second before the start grace of 30 ends nothing is missing yet; the check at t0 + 30
    // below shows that the grace ends on that very second.
    EXPECT_TRUE(hb.judge(t0 + 29).ok);
    auto cl = hb.clients(t0 + 29);
    ASSERT_EQ(cl.size(), 2u);
    EXPECT_EQ(cl[0].name, "hmi");
    EXPECT_TRUE(cl[0].required);
    EXPECT_EQ(cl[0].state, ClientState::waiting);
    KeepaliveCause k = hb.judge(t0 + 30);
    EXPECT_FALSE(k.ok);
    EXPECT_EQ(k.kind, "client");
    EXPECT_EQ(k.why, "never registered since zqmon started");
    // Clients are listed in the order of the configuration, so index 1 is plc. Both are missing
    // now, although judge names a single cause.
    EXPECT_EQ(hb.clients(t0 + 30)[1].state, ClientState::missing);
    // Each client's miss is logged once, not every round.
    std::string log = log_text(hb);
    EXPECT_NE(log.find("heartbeat client hmi missing"), std::string::npos) << log;
    hb.judge(t0 + 40);
    EXPECT_EQ(log_text(hb), "");
}

TEST(Heartbeats, ThePipesMessagesAndTheirAnswers) {
    // The messages of one case arrive in turn on the same connection; the answer compared is the
    // one to the last of them.
    struct Case {
        std::vector<std::string> messages;
        std::string last_answer;
        bool bye;
        ClientState hmi; // afterwards
    };
    // A line end after a message is accepted, but a doubled space, an embedded zero byte or
    // trailing text is refused. The explicit length 13 carries the zero byte into the string,
    // which would otherwise end at "hello hmi". A refused message leaves hmi waiting, as if
    // nothing had been said. Detach and goodbye both end the connection, but detach leaves hmi
    // registered with its deadline running.
    const Case cases[] = {
        {{"hello hmi 20", "kick"}, "ok", false, ClientState::ok},
        {{"hello hmi 20\r\n", "kick\n"}, "ok", false, ClientState::ok},
        {{"kick"},
         "refused: not registered: say hello NAME DEADLINE first",
         false,
         ClientState::waiting},
        {{"hello hmi 0"},
         "refused: the deadline must be 1..3600 seconds",
         false,
         ClientState::waiting},
        {{"hello hmi 99999999"},
         "refused: the deadline must be 1..3600 seconds",
         false,
         ClientState::waiting},
        {{"hello HMI 20"},
         "refused: a client's name is 1..32 of a-z, 0-9, '-', '_', starting with "
         "a letter",
         false,
         ClientState::waiting},
        {{"hello hmi 20", "goodbye"}, "ok", true, ClientState::gone},
        {{"hello hmi 20", "detach"}, "ok", true, ClientState::ok},
        {{"hello  hmi 20"},
         "refused: not a message of this protocol (hello NAME DEADLINE, kick, "
         "detach, goodbye)",
         false,
         ClientState::waiting},
        {{std::string("hello hmi\0 20", 13)},
         "refused: not a message of this protocol (hello "
         "NAME DEADLINE, kick, detach, goodbye)",
         false,
         ClientState::waiting},
        {{"hello hmi 20 " + std::string(200, 'x')},
         "refused: not a message of this protocol "
         "(hello NAME DEADLINE, kick, detach, goodbye)",
         false,
         ClientState::waiting},
    };
    for (const Case &c : cases) {
        Heartbeats hb(two_clients(), 10, t0, fakes::modified);
        // The connection's own memory: empty until a hello is accepted, then the name later
        // messages stand for. It must outlive the loop over the messages, or the kick after a
        // hello would be refused as not registered.
        std::string client, answer;
        bool bye = false;
        for (const std::string &m : c.messages)
            answer = hb.handle(m, client, t0 + 1, bye);
        EXPECT_EQ(answer, c.last_answer) << c.messages[0];
        EXPECT_EQ(bye, c.bye) << c.messages[0];
        EXPECT_EQ(hb.clients(t0 + 1)[0].state, c.hmi) << c.messages[0];
    }
}

TEST(Heartbeats, TheClientsAreBoundedAndEachRefusalIsLoggedOnce) {
    Heartbeats hb(two_clients(), 10, t0, fakes::modified);
    // The two required clients hold their places even before they register, so with a maximum of
    // 32 there is room for 30 optional ones, app0 to app29.
    for (int i = 0; i < heartbeat_clients_max - 2; ++i)
        EXPECT_EQ(hb.hello("app" + std::to_string(i), 10, t0), "");
    EXPECT_EQ(hb.hello("one-too-many", 10, t0), "too many clients (at most 32)");
    EXPECT_EQ(hb.hello("two-too-many", 10, t0), "too many clients (at most 32)");
    std::string client;
    bool bye;
    for (int i = 0; i < 1000; ++i)
        hb.handle("garbage", client, t0, bye);
    // Taken once and kept, since reading the log empties it and both counts below need the same
    // text.
    std::string log = log_text(hb);
    auto count = [&](const std::string &s) {
        int n = 0;
        for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("too many clients"), 1) << log;
    EXPECT_EQ(count("refused a message"), 1) << log;
    // An optional client gone missing makes room; a required one never goes.
    EXPECT_EQ(hb.hello("late-comer", 10, t0 + 100), "");
    // At t0 + 100 the app clients are far past their deadline of 10 s, so the newcomer replaces
    // one and the total stays at the maximum. hmi never registered and is past its start grace
    // too, yet it keeps its place at the front.
    EXPECT_EQ(hb.clients(t0 + 100).size(), size_t(heartbeat_clients_max));
    EXPECT_EQ(hb.clients(t0 + 100)[0].name, "hmi");
}

TEST(Heartbeats, AFileOlderThanItsLimitStopsTheKicksAndAFreshOneLetsThemGoOn) {
    HeartbeatConfig c;
    // Without a start grace a file that does not exist counts against the kicks from the first
    // judge.
    c.start_grace = 0;
    c.files = {{"C:\\app\\alive", 30}};
    Heartbeats hb(c, 10, t0, fakes::modified);
    // The map of write times behind fakes::modified is shared between tests, so entries left by
    // another one have to go first.
    fakes::written.clear();
    EXPECT_FALSE(hb.judge(t0).ok) << "a missing file is not in time";
    fakes::written["C:\\app\\alive"] = t0;
    // An age equal to the limit is still in time: 30 s passes and 31 s does not.
    EXPECT_TRUE(hb.judge(t0 + 30).ok);
    KeepaliveCause k = hb.judge(t0 + 31);
    EXPECT_FALSE(k.ok);
    EXPECT_EQ(k.kind, "file");
    EXPECT_EQ(k.name, "C:\\app\\alive");
    EXPECT_EQ(k.why, "last written 31 s ago (limit 30 s)");
    // Written at 40 and judged at 45, the file is 5 s old, so the kicks may go on and the return
    // is logged.
    fakes::written["C:\\app\\alive"] = t0 + 40;
    EXPECT_TRUE(hb.judge(t0 + 45).ok);
    EXPECT_NE(log_text(hb).find("is written again"), std::string::npos);
}

// The loop with the heartbeats: kicked while the client kicks, no kick
// once it is missing, and again when it comes back.
TEST(Heartbeats, TheLoopKicksOnlyWhileTheRequiredClientsAreInTime) {
    fakes::Device device;
    fakes::Host host(device, 8);
    HeartbeatConfig c;
    c.clients = {"hmi"};
    c.start_grace = 0;
    // The 5 is the same round length as o.interval below; the configuration sets no grace of its
    // own.
    Heartbeats hb(c, 5, host.clock, fakes::modified);
    int round = 0;
    device.waited = [&] {
        ++round;
        // Kicks at rounds 1..2, silent for 3..5, back at 6.
        if (round <= 2 || round >= 6)
            hb.hello("hmi", 5, host.clock + 5);
    };
    // With no start grace the client has to be registered before the loop begins, or the first
    // round would already find it missing.
    hb.hello("hmi", 5, host.clock);
    WatchOptions o;
    o.textfile_dir = "C:\\textfile";
    o.interval = 5;
    o.keepalive = 20;
    EXPECT_EQ(watch(o, device, host, nullptr, &hb), watch_ok);
    // The calls as one string: a for arming, a bar for each gather, k for a kick. The last hello
    // before the silence counts for 10 s, so the round at 20 s still kicks and the one at 25 s
    // does not, which leaves two bars side by side. The hello at the sixth wait brings the kicks
    // back for the last two rounds.
    std::string kicks;
    for (const std::string &call : device.calls)
        if (call == "kick" || call.rfind("arm", 0) == 0 || call == "gather")
            kicks += call == "gather" ? "|" : call == "kick" ? "k" : "a";
    // Deadline 5 + grace one round (5): last kick at 10 s, missing after 20 s.
    EXPECT_EQ(kicks, "a|k|k|k|k|k||k|k") << kicks;
    std::string all;
    for (const std::string &l : host.logs)
        all += l + "\n";
    EXPECT_NE(all.find("no longer restarting the watchdog: heartbeat client hmi: no kick since"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("heartbeats in time again"), std::string::npos) << all;
}

// Why the kicks stopped is in the state file before they stop; the round
// after the reset logs it once and counts it, a restart in the same boot
// counts nothing new, and a reset without a written cause is "unknown".
TEST(Heartbeats, TheResetsCauseIsWrittenBeforeTheKicksStopAndCountedAfterTheReset) {
    fakes::Device device;
    HeartbeatConfig c;
    c.clients = {"hmi"};
    c.start_grace = 0;
    WatchOptions o;
    o.textfile_dir = "C:\\textfile";
    o.interval = 5;
    o.keepalive = 20;
    std::string state; // the file, across the runs
    bool timed_out = false;
    // Captures timed_out by reference, so setting it later makes all following reads report the
    // watchdog's time-out flag.
    device.reads = [&] {
        Snapshot s = device.snapshot();
        s.wdt.timeout = {true, timed_out ? 1 : 0};
        return s;
    };
    // One run stands for one start of the program: host and heartbeats are new, and what it knows
    // of earlier runs comes through state and the boot time. The hook set on the device refers to
    // this run's locals, so it has to be set again before the loop is used with another host.
    auto run = [&](int rounds, std::int64_t boot, std::vector<std::string> &logs,
                   std::string &last_file) {
        fakes::Host host(device, rounds);
        host.keepalive_file = state;
        host.boot = boot;
        Heartbeats hb(c, 5, host.clock, fakes::modified);
        bool stopped_seen = false;
        device.waited = [&] {
            // The first round the kicks stop for writes the cause first.
            if (!stopped_seen && host.keepalive_file.find("\"stopping\": {") != std::string::npos) {
                stopped_seen = true;
                EXPECT_NE(host.keepalive_file.find("\"cause\": \"client hmi\""), std::string::npos)
                    << host.keepalive_file;
            }
        };
        EXPECT_EQ(watch(o, device, host, nullptr, &hb), watch_ok);
        logs = host.logs;
        last_file = host.files.empty() ? "" : host.files.back();
        state = host.keepalive_file;
        return stopped_seen;
    };
    auto has_line = [](const std::vector<std::string> &logs, const std::string &s) {
        for (const std::string &l : logs)
            if (l.find(s) != std::string::npos)
                return true;
        return false;
    };
    std::vector<std::string> logs;
    std::string prom;
    // hmi never registers: missing from the first round; the "PC resets"
    // while the loop still runs (a kill: no orderly stop).
    device.calls.clear();
    // This run is set up by hand because its host must stay within reach afterwards, for the state
    // file it leaves.
    fakes::Host first(device, 2);
    Heartbeats hb(c, 5, first.clock, fakes::modified);
    device.waited = [&] {
        if (first.keepalive_file.find("\"stopping\": {") == std::string::npos)
            ADD_FAILURE() << "no cause written before the kicks stopped";
    };
    first.clock += 1;
    EXPECT_EQ(watch(o, device, first, nullptr, &hb), watch_ok);
    KeepaliveRecord r;
    ASSERT_TRUE(parse_keepalive(first.keepalive_file, r));
    EXPECT_TRUE(r.pending.empty()) << "an orderly stop is no reset";
    // The file as a kill leaves it: the cause pending.
    r.pending = {"client hmi", "never registered since zqmon started", 1766000001};
    // The fake loop ends in an orderly way, which clears the pending cause, so the cause is put
    // back by hand before the record becomes the file the next run reads.
    state = keepalive_text(r);

    timed_out = true;
    run(1, 1765990000, logs, prom);
    EXPECT_TRUE(has_line(
        logs,
        "the last reset was the watchdog's (reset 1 counted) (cause client hmi: never registered"))
        << (logs.empty() ? "" : logs[0]);
    // The line end in the search text makes the count exactly 1; without it 10 or 12 would match
    // as well.
    EXPECT_NE(prom.find("zq_keepalive_resets_total{cause=\"client hmi\"} 1\n"), std::string::npos)
        << prom;
    EXPECT_NE(
        prom.find("zq_keepalive_client_up{client=\"hmi\",required=\"true\",state=\"missing\"} 0"),
        std::string::npos)
        << prom;

    // The state file already holds this boot's reset, so the flag alone must not count it again:
    // the total stays at 1 and no cause is logged.
    run(1, 1765990000, logs, prom); // the flag still set, the same boot
    EXPECT_FALSE(has_line(logs, "(cause "));
    EXPECT_NE(prom.find("zq_keepalive_resets_total{cause=\"client hmi\"} 1\n"), std::string::npos);

    // hmi was missing in the run before as well, but that run ended in an orderly way and left no
    // cause pending. A later boot time with the flag set is thus a new reset of unknown cause.
    run(1, 1766000000, logs, prom); // a new boot, no cause written
    EXPECT_TRUE(
        has_line(logs, "the last reset was the watchdog's (reset 1 counted) (cause unknown"));
    EXPECT_NE(prom.find("zq_keepalive_resets_total{cause=\"unknown\"} 1\n"), std::string::npos);
    ASSERT_TRUE(parse_keepalive(state, r));
    EXPECT_EQ(r.last.cause, "unknown");
    // Resets are kept per cause: one entry for "client hmi" and one for "unknown".
    EXPECT_EQ(r.resets.size(), 2u);
}
