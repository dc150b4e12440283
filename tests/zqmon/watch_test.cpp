// The watch loop against a fake device and a fake host: which requests it
// makes in which round, what each round's textfile says, what it logs.
#include "fakes.h"
#include "http/store.h"
#include "watch/loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using zqmon::Snapshot;

// partial: a status flag failed to read; sensor: the monitored temp1's
// reading failed; absent: no driver.
enum class Round { up, partial, sensor, absent };

Snapshot board(Round r) {
    Snapshot s;
    s.opened = r != Round::absent;
    if (s.opened) {
        s.version_major.read = s.version_minor.read = true;
        s.version_major.value = 2;
        s.version_minor.value = 1;
        s.item[9].reading.read = true;
        s.item[9].reading.value = 40;
        s.item[9].monitored = {true, 1};
        s.wdt.running = {true, 1};
        s.wdt.counter = {true, 7};
    }
    if (r == Round::partial || r == Round::sensor)
        s.requests_failed = 1;
    if (r == Round::sensor)
        s.item[9].reading.read = false;
    return s;
}

// The board as a script on the fake board (fakes.h): one entry per round.
// An absent round fails the open; the others open and gather what they
// say. An absent round stays current until a gather moves on; rounds with
// no gather (the device absent) move on at the next wait.
class FakeDevice : public fakes::Device {
public:
    explicit FakeDevice(std::deque<Round> rounds) : rounds_(rounds) {
        opens = [this] { return current() != Round::absent; };
        reads = [this] {
            Snapshot s = board(current());
            if (current() == Round::absent) { // the driver went away under an open handle
                s.opened = true;
                s.requests_failed = 40;
            }
            if (rounds_.size() > 1)
                rounds_.pop_front();
            gathered_ = true;
            return s;
        };
        waited = [this] {
            if (!gathered_ && rounds_.size() > 1)
                rounds_.pop_front();
            gathered_ = false;
        };
    }

private:
    Round current() const { return rounds_.front(); }
    std::deque<Round> rounds_;
    bool gathered_ = false;
};

using FakeHost = fakes::Host;

zqmon::WatchOptions options(int interval, int keepalive) {
    zqmon::WatchOptions o;
    o.textfile_dir = "C:\\textfile";
    o.interval = interval;
    o.keepalive = keepalive;
    return o;
}

bool has(const std::string &text, const std::string &line) {
    return text.find(line + "\n") != std::string::npos;
}

// The calls after the folder check, which every run begins with.
std::string joined(const std::vector<std::string> &calls) {
    std::string s;
    for (const std::string &c : calls)
        if (c.rfind("prepare ", 0) != 0)
            s += (s.empty() ? "" : ", ") + c;
    return s;
}

TEST(Watch, KeepaliveRestartsTheWatchdogEveryHealthyRoundAndStopsItAtTheEnd) {
    FakeDevice device({Round::up, Round::partial, Round::up, Round::up});
    FakeHost host(device, 4);
    EXPECT_EQ(zqmon::watch(options(5, 10), device, host), zqmon::watch_ok);
    EXPECT_EQ(joined(device.calls),
              "open, arm 10, gather, kick, wait 5, "
              "gather, kick, wait 5, " // a status flag failed: still up, still kicked
              "gather, kick, wait 5, "
              "gather, kick, wait 5, " // the stop request
              "disarm, close, remove");
    ASSERT_EQ(host.files.size(), 4u);
    EXPECT_TRUE(has(host.files[0], "zq_up 1"));
    EXPECT_TRUE(has(host.files[0], "zq_watch_interval_seconds 5"));
    // The driver answered: up, the failed read counted by its request.
    EXPECT_TRUE(has(host.files[1], "zq_up 1"));
    EXPECT_TRUE(has(host.files[1], "zq_rounds_failed_total 1"));
    EXPECT_TRUE(has(host.files[3], "zq_up 1"));
    EXPECT_TRUE(has(host.files[3], "zq_last_success_timestamp_seconds 1766000015"));
    EXPECT_EQ(host.removed, 1) << "an orderly stop leaves no file saying up";
}

// A monitored reading lost: kicked for keepalive_rounds - 1 rounds, then
// left to time out; a healthy round programs it anew.
TEST(Watch, LostMonitoredReadingStopsTheKicksAfterTheConfiguredRounds) {
    struct Case {
        int rounds;
        const char *calls;
    } cases[] = {
        {3, "open, arm 10, gather, kick, wait 5, gather, kick, close, wait 5, "
            "open, gather, arm 10, close, wait 5, open, gather, close, wait 5, "
            "open, gather, arm 10, wait 5, disarm, close, remove"},
        {1, "open, arm 10, gather, kick, wait 5, gather, close, wait 5, "
            "open, gather, close, wait 5, open, gather, close, wait 5, "
            "open, gather, arm 10, wait 5, disarm, close, remove"},
    };
    for (const Case &c : cases) {
        FakeDevice device({Round::up, Round::sensor, Round::sensor, Round::sensor, Round::up});
        FakeHost host(device, 5);
        zqmon::WatchOptions o = options(5, 10);
        o.keepalive_rounds = c.rounds;
        EXPECT_EQ(zqmon::watch(o, device, host), zqmon::watch_ok);
        EXPECT_EQ(joined(device.calls), c.calls) << c.rounds;
        int stopped = 0;
        for (const std::string &l : host.logs)
            stopped += l.find("no longer restarting the watchdog") != std::string::npos;
        EXPECT_EQ(stopped, 1) << joined(host.logs);
    }
}

TEST(Watch, KeepaliveHealthTable) {
    using zqmon::State;
    struct Case {
        const char *what;
        Round round;
        std::vector<int> require;
        bool critical_stops;
        State state;
        bool healthy;
    } cases[] = {
        {"all read", Round::up, {}, false, State::ok, true},
        {"a status flag failed", Round::partial, {}, false, State::unknown, true},
        {"monitored temp1 failed", Round::sensor, {}, false, State::unknown, false},
        {"no driver", Round::absent, {}, false, State::unknown, false},
        {"required fan1 unread", Round::up, {6}, false, State::ok, false},
        {"required temp1 read", Round::up, {9}, false, State::ok, true},
        {"required temp1 lost", Round::sensor, {9}, false, State::ok, false},
        {"critical, not chosen", Round::up, {}, false, State::critical, true},
        {"critical, chosen", Round::up, {}, true, State::critical, false},
        {"warning, chosen", Round::up, {}, true, State::warning, true},
    };
    for (const Case &c : cases) {
        zqmon::WatchOptions o = options(5, 10);
        o.keepalive_require = c.require;
        o.keepalive_critical = c.critical_stops;
        zqmon::Snapshot s = board(c.round);
        zqmon::Verdict v;
        v.state = c.state;
        EXPECT_EQ(zqmon::keepalive_healthy(s, v, o), c.healthy) << c.what;
    }
    // An ignored item is not required.
    zqmon::WatchOptions o = options(5, 10);
    o.config.item[9].ignore = true;
    EXPECT_TRUE(zqmon::keepalive_healthy(board(Round::sensor), zqmon::Verdict{}, o));
}

TEST(Watch, AWatchdogTimeOutIsLoggedCountedAndClearedAndTheLoopKeepsOn) {
    struct TimedOut : FakeDevice {
        using FakeDevice::FakeDevice;
        Snapshot gather() override {
            Snapshot s = FakeDevice::gather();
            s.wdt.timeout = {true, timed_out};
            s.wdt.alarm = {true, timed_out};
            return s;
        }
        bool clear_event(int e) override {
            timed_out = timed_out && e != ZQ_EVENT_WDT;
            return FakeDevice::clear_event(e);
        }
        int timed_out = 1;
    } device({Round::up, Round::up, Round::up});
    FakeHost host(device, 3);
    EXPECT_EQ(zqmon::watch(options(5, 10), device, host), zqmon::watch_ok);
    ASSERT_EQ(host.logs.size(), 1u) << joined(host.logs);
    EXPECT_NE(host.logs[0].find("the last reset was the watchdog's (reset 1 counted)"),
              std::string::npos);
    EXPECT_EQ(joined(device.calls), "open, arm 10, gather, clear 13, kick, wait 5, gather, kick, "
                                    "wait 5, gather, kick, wait 5, disarm, close, remove");
    // Cleared in the round that saw it: the first round's verdict is ok.
    EXPECT_TRUE(has(host.files[0], "zq_wdt_resets_total 1"));
    EXPECT_TRUE(has(host.files[0], "zq_wdt_last_reset_timestamp_seconds 1766000000"));
    EXPECT_TRUE(has(host.files[0], "zq_severity{sensor=\"wdt\",label=\"watchdog\"} 0"));
    EXPECT_TRUE(has(host.files[2], "zq_wdt_resets_total 1"));
    EXPECT_NE(host.counters.find("\"wdt_resets\": 1"), std::string::npos) << host.counters;
}

// temp1 crosses the board's limit of 70 and comes back: one episode,
// logged once, cleared once the reading is back, kept across a restart.
TEST(Watch, ALatchedReadingIsOneEpisodeClearedOnceBackAndCountedAcrossRestarts) {
    fakes::Device device;
    std::vector<int> temps = {85, 85, 40, 40};
    size_t round = 0;
    device.waited = [&] {
        if (++round < temps.size())
            device.t1 = temps[round];
    };
    device.t1 = temps[0];
    device.t1_alarm = 1;
    FakeHost host(device, int(temps.size()));
    EXPECT_EQ(zqmon::watch(options(5, 0), device, host), zqmon::watch_ok);
    ASSERT_EQ(host.files.size(), 4u);
    EXPECT_TRUE(has(host.files[0], "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 4"));
    EXPECT_TRUE(has(host.files[1], "zq_alarm{sensor=\"temp1\"} 1")); // still past: kept
    EXPECT_TRUE(has(host.files[2], "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 0"));
    EXPECT_TRUE(has(host.files[2], "zq_alarm{sensor=\"temp1\"} 0"));
    for (const std::string &f : host.files)
        EXPECT_TRUE(has(f, "zq_alarm_episodes_total{sensor=\"temp1\"} 1"));
    EXPECT_EQ(device.changes, std::vector<std::string>{"clear 9"});
    ASSERT_EQ(host.logs.size(), 1u) << joined(host.logs);
    EXPECT_EQ(host.logs[0], "temp1 latched its alarm, was above 70 C (episode 1)");

    // The loop again, on the same state folder: the count goes on.
    device.t1_alarm = 1;
    device.waited = nullptr;
    FakeHost again(device, 1);
    again.counters = host.counters;
    again.counters_exist = true;
    EXPECT_EQ(zqmon::watch(options(5, 0), device, again), zqmon::watch_ok);
    EXPECT_TRUE(has(again.files[0], "zq_alarm_episodes_total{sensor=\"temp1\"} 2"));
    EXPECT_TRUE(has(again.files[0], "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 0"));
}

// With a hysteresis the reading must be that far inside its range: 69 C
// against the board's 70 keeps the episode, 67 ends it.
TEST(Watch, AHysteresisKeepsTheBitUntilTheReadingIsThatFarBack) {
    fakes::Device device;
    std::vector<int> temps = {69, 69, 67};
    size_t round = 0;
    device.waited = [&] {
        if (++round < temps.size())
            device.t1 = temps[round];
    };
    device.t1 = temps[0];
    device.t1_alarm = 1;
    FakeHost host(device, int(temps.size()));
    zqmon::WatchOptions o = options(5, 0);
    o.config.item[9].hysteresis = 2000; // [temp1] hysteresis = 2
    EXPECT_EQ(zqmon::watch(o, device, host), zqmon::watch_ok);
    EXPECT_EQ(device.changes, std::vector<std::string>{"clear 9"});
    EXPECT_TRUE(has(host.files[1], "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 2"));
    EXPECT_TRUE(has(host.files[2], "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 0"));
    EXPECT_TRUE(has(host.files[2], "zq_alarm_episodes_total{sensor=\"temp1\"} 1"));
}

TEST(Watch, AnInputLatchStaysUntilClearedAndAConfiguredReadingToo) {
    fakes::Device device;
    device.uin_alarm[0] = 1;
    device.t1_alarm = 1;
    FakeHost host(device, 3);
    zqmon::WatchOptions o = options(5, 0);
    o.config.item[9].clear_auto = false; // [temp1] clear = "manual"
    EXPECT_EQ(zqmon::watch(o, device, host), zqmon::watch_ok);
    EXPECT_TRUE(device.changes.empty()) << joined(device.changes);
    for (const std::string &f : host.files) {
        EXPECT_TRUE(has(f, "zq_severity{sensor=\"uin1\",label=\"universal input 1\"} 4"));
        EXPECT_TRUE(has(f, "zq_severity{sensor=\"temp1\",label=\"temperature 1\"} 2"));
        EXPECT_TRUE(has(f, "zq_alarm_episodes_total{sensor=\"uin1\"} 1"));
    }
    ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
    EXPECT_NE(host.logs[1].find("stays latched until `zqmon events clear uin1`"),
              std::string::npos);
}

TEST(Watch, StateFolderFaultsAreOneLineEachAndTheRoundsGoOn) {
    // A corrupt file: replaced, said once, counted from zero.
    {
        fakes::Device device;
        device.t1_alarm = 1;
        FakeHost host(device, 2);
        host.counters = "{\"schema\": 1, \"episodes\": {\"temp1\": -3}";
        host.counters_exist = true;
        EXPECT_EQ(zqmon::watch(options(5, 0), device, host), zqmon::watch_ok);
        ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
        EXPECT_NE(host.logs[0].find("is corrupt: replaced"), std::string::npos);
        EXPECT_TRUE(has(host.files[1], "zq_alarm_episodes_total{sensor=\"temp1\"} 1"));
        EXPECT_NE(host.counters.find("\"temp1\": 1"), std::string::npos) << host.counters;
    }
    // A folder that cannot be written and a bit that does not clear: one
    // line each, the clear retried every round.
    {
        fakes::Device device;
        device.t1_alarm = 1;
        device.clear_fails = true;
        FakeHost host(device, 3);
        host.counters_fail = true;
        EXPECT_EQ(zqmon::watch(options(5, 0), device, host), zqmon::watch_ok);
        EXPECT_EQ(device.changes, (std::vector<std::string>{"clear 9", "clear 9", "clear 9"}));
        ASSERT_EQ(host.logs.size(), 3u) << joined(host.logs);
        EXPECT_NE(host.logs[1].find("cannot clear the event bit of temp1: retrying"),
                  std::string::npos);
        EXPECT_NE(host.logs[2].find("cannot keep the alarm counters: Access is denied."),
                  std::string::npos);
        EXPECT_EQ(host.files.size(), 3u);
    }
}

TEST(Watch, WithoutKeepaliveTheWatchdogIsNeverTouched) {
    FakeDevice device({Round::up, Round::partial, Round::up});
    FakeHost host(device, 3);
    EXPECT_EQ(zqmon::watch(options(1, 0), device, host), zqmon::watch_ok);
    for (const std::string &c : device.calls)
        EXPECT_TRUE(c.rfind("arm", 0) && c != "kick" && c != "disarm") << joined(device.calls);
}

TEST(Watch, DriverGoneIsUpZeroEveryRoundWithOneLogLinePerChange) {
    FakeDevice device(
        {Round::up, Round::absent, Round::absent, Round::absent, Round::up, Round::up});
    FakeHost host(device, 6);
    EXPECT_EQ(zqmon::watch(options(2, 0), device, host), zqmon::watch_ok);
    ASSERT_EQ(host.files.size(), 6u);
    for (int r : {1, 2, 3}) {
        EXPECT_TRUE(has(host.files[r], "zq_up 0")) << r;
        EXPECT_EQ(host.files[r].find("zq_temp_celsius"), std::string::npos)
            << "round " << r << " shows a stale reading:\n"
            << host.files[r];
        EXPECT_TRUE(has(host.files[r], "zq_last_success_timestamp_seconds 1766000000")) << r;
        EXPECT_TRUE(has(host.files[r], "zq_rounds_failed_total " + std::to_string(r)));
    }
    EXPECT_TRUE(has(host.files[4], "zq_up 1"));
    EXPECT_TRUE(has(host.files[4], "zq_temp_celsius{sensor=\"temp1\",label=\"temperature 1\"} 40"));
    EXPECT_TRUE(has(host.files[5], "zq_rounds_failed_total 3"));
    // Its requests fail under the open handle; then the device is opened
    // anew in every round while it is away.
    EXPECT_EQ(joined(device.calls), "open, gather, wait 2, gather, close, wait 2, "
                                    "open-fails, wait 2, open-fails, wait 2, "
                                    "open, gather, wait 2, gather, wait 2, close, remove");
    // The driver gone under the open handle (its version unread) and then
    // not found: one line for both.
    ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
    EXPECT_NE(host.logs[0].find("monitor driver not found"), std::string::npos);
    EXPECT_NE(host.logs[1].find("monitor back"), std::string::npos);
    // The event log's type follows these: trouble, then the recovery.
    EXPECT_EQ(host.log_types, (std::vector<zqmon::EventType>{zqmon::EventType::warning,
                                                             zqmon::EventType::information}));
}

TEST(Watch, DriverAbsentAtStartArmsTheWatchdogAfterTheFirstGoodRound) {
    FakeDevice device({Round::absent, Round::partial, Round::up, Round::up});
    FakeHost host(device, 4);
    EXPECT_EQ(zqmon::watch(options(5, 10), device, host), zqmon::watch_ok);
    EXPECT_EQ(joined(device.calls), "open-fails, open-fails, wait 5, "
                                    "open, gather, arm 10, wait 5, "
                                    "gather, kick, wait 5, gather, kick, wait 5, "
                                    "disarm, close, remove");
}

TEST(Watch, FailedWatchdogRequestMakesTheRoundNotUp) {
    FakeDevice device({Round::up, Round::up, Round::up});
    device.failing = {"kick"};
    FakeHost host(device, 2);
    EXPECT_EQ(zqmon::watch(options(2, 5), device, host), zqmon::watch_ok);
    ASSERT_EQ(host.files.size(), 2u);
    EXPECT_TRUE(has(host.files[0], "zq_up 0"));
    EXPECT_TRUE(has(host.files[1], "zq_up 1"));
    ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
    EXPECT_EQ(host.logs[0].find("the watchdog request failed"), 0u) << host.logs[0];
    EXPECT_EQ(joined(device.calls),
              "open, arm 5, gather, kick, close, wait 2, open, gather, arm 5, wait 2, "
              "disarm, close, remove");
}

TEST(Watch, WatchdogThatCannotBeStoppedIsReported) {
    FakeDevice device({Round::up});
    device.failing = {"disarm"};
    FakeHost host(device, 1);
    EXPECT_EQ(zqmon::watch(options(2, 5), device, host), zqmon::watch_down);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_NE(host.logs[0].find("could not stop the watchdog"), std::string::npos);
}

TEST(Watch, OnceWritesOneRoundAndTellsWhetherItWasUp) {
    struct Case {
        Round round;
        int exit;
        const char *up;
    } cases[] = {{Round::up, zqmon::watch_ok, "zq_up 1"},
                 {Round::partial, zqmon::watch_ok, "zq_up 1"}, // a flag failed: still up
                 {Round::absent, zqmon::watch_down, "zq_up 0"}};
    for (const Case &c : cases) {
        FakeDevice device({c.round});
        FakeHost host(device, 100);
        zqmon::WatchOptions o = options(15, 0);
        o.once = true;
        EXPECT_EQ(zqmon::watch(o, device, host), c.exit);
        ASSERT_EQ(host.files.size(), 1u);
        EXPECT_TRUE(has(host.files[0], c.up));
        EXPECT_EQ(joined(device.calls).find("wait"), std::string::npos);
        EXPECT_FALSE(device.is_open) << "device left open";
    }
}

TEST(Watch, UnusableTextfileFolderAtStartIsOneLineItsExitCodeAndNothingSent) {
    FakeDevice device({Round::up, Round::up});
    FakeHost host(device, 5);
    host.folder_ok = false;
    EXPECT_EQ(zqmon::watch(options(5, 10), device, host), zqmon::watch_textfile);
    ASSERT_EQ(host.logs.size(), 1u);
    EXPECT_EQ(host.logs[0], "cannot write C:\\textfile\\zq_ioc.prom: The system cannot find the "
                            "path specified.");
    EXPECT_EQ(joined(device.calls), "") << "the board was touched before the folder was checked";
    EXPECT_EQ(device.calls.size(), 1u);
}

// A reader that holds the old file without delete sharing fails the
// rename; at the first round as later, it is logged and waited out.
TEST(Watch, FirstWriteFailureIsWaitedOutLikeAnyOther) {
    FakeDevice device({Round::up});
    FakeHost host(device, 3);
    host.write_fails = {true, false, false};
    EXPECT_EQ(zqmon::watch(options(5, 10), device, host), zqmon::watch_ok);
    EXPECT_EQ(host.files.size(), 2u);
    ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
    EXPECT_EQ(host.logs[0].find("cannot write C:\\textfile\\zq_ioc.prom"), 0u);
    EXPECT_NE(host.logs[1].find("again"), std::string::npos);
}

TEST(Watch, LaterWriteFailureIsWaitedOutWithOneLineEachWay) {
    FakeDevice device({Round::up});
    FakeHost host(device, 5);
    host.write_fails = {false, true, true, false, false};
    EXPECT_EQ(zqmon::watch(options(5, 0), device, host), zqmon::watch_ok);
    EXPECT_EQ(host.files.size(), 3u);
    ASSERT_EQ(host.logs.size(), 2u) << joined(host.logs);
    EXPECT_NE(host.logs[0].find("cannot write C:\\textfile\\zq_ioc.prom"), std::string::npos);
    EXPECT_NE(host.logs[1].find("again"), std::string::npos);
}

} // namespace

// The round's one verdict uses the configuration; the textfile tells the
// programmed time-out of a running watchdog only when the loop programmed it.
TEST(Watch, EveryRoundIsJudgedWithTheConfigurationAndKnowsTheTimeoutItProgrammed) {
    for (int keepalive : {0, 10}) {
        FakeDevice device({Round::up, Round::up});
        FakeHost host(device, 2);
        zqmon::WatchOptions o = options(5, keepalive);
        o.config.item[9].ignore = true;
        o.config.item[9].label = "CPU";
        EXPECT_EQ(zqmon::watch(o, device, host), zqmon::watch_ok);
        ASSERT_EQ(host.files.size(), 2u);
        for (const std::string &f : host.files) {
            EXPECT_TRUE(has(f, "zq_severity{sensor=\"temp1\",label=\"CPU\"} -1")) << f;
            EXPECT_TRUE(has(f, "zq_wdt_remaining_seconds 7")) << f;
            EXPECT_EQ(has(f, "zq_wdt_timeout_seconds 10"), keepalive != 0) << f;
        }
    }
}

// One evaluation, two views: every round hands the HTTP side the very text
// it writes to the textfile, with the round's time, and its history grows
// by one entry per round.
TEST(Watch, EveryRoundIsPublishedWithTheTextfilesTextAndItsTime) {
    FakeDevice device({Round::up, Round::absent, Round::up});
    FakeHost host(device, 3);
    zqmon::RoundStore store(5);
    EXPECT_EQ(zqmon::watch(options(5, 0), device, host, &store), zqmon::watch_ok);
    ASSERT_EQ(host.files.size(), 3u);
    const auto last = store.latest();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->metrics, host.files.back());
    EXPECT_EQ(last->time, host.clock - 5); // the last wait moved the clock on
    EXPECT_TRUE(last->up);
    EXPECT_NE(last->status.find("\"reachable\": true"), std::string::npos);
    const auto rounds = store.history(0);
    ASSERT_EQ(rounds.size(), 3u);
    EXPECT_TRUE(rounds[0].up);
    EXPECT_FALSE(rounds[1].up);
    EXPECT_FALSE(rounds[1].read[9]);
    EXPECT_EQ(rounds[2].milli[9], 40000); // temp1 40 C in thousandths
    EXPECT_EQ(rounds[2].time - rounds[0].time, 10);
}

// With --listen alone there is no folder to check, write or remove.
TEST(Watch, WithoutATextfileNothingTouchesTheFileSystem) {
    FakeDevice device({Round::up, Round::up});
    FakeHost host(device, 2);
    zqmon::WatchOptions o = options(5, 0);
    o.textfile_dir.clear();
    o.listen = "9999";
    zqmon::RoundStore store(5);
    EXPECT_EQ(zqmon::watch(o, device, host, &store), zqmon::watch_ok);
    EXPECT_TRUE(host.files.empty());
    EXPECT_EQ(host.removed, 0);
    for (const std::string &call : device.calls)
        EXPECT_NE(call.rfind("prepare", 0), 0u) << call;
    EXPECT_EQ(store.history(0).size(), 2u);
}
