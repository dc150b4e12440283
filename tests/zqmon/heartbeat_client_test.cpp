// zqmon heartbeat's client on a connection to a real Heartbeats: what it
// says, its exit status, and what the keepalive makes of its end. The
// operator's stop (Ctrl+C, Ctrl+Break, a closed console, log-off) comes in
// through the wait, as the console's handler hands it on Windows; a kill
// is a connection that breaks without a word.
#include "core/exit_codes.h"
#include "fixtures.h"
#include "watch/heartbeat.h"
#include "watch/heartbeat_client.h"

#include <gtest/gtest.h>

using namespace zqmon;

namespace {

constexpr std::int64_t t0 = 1766000000;

// The pipe's server side in the test: each message to hb.handle, as the
// pipe's thread does; broken_at: the send (from 1) at which the
// connection breaks, as a killed keepalive or a lost pipe leaves it.
class Connection : public HeartbeatConnection {
public:
    Connection(Heartbeats &hb, std::int64_t &now) : hb_(hb), now_(now) {}
    bool send(const std::string &message, std::string &answer, std::string &error) override {
        sent.push_back(message);
        if (int(sent.size()) == broken_at) {
            hb_.broken(client_, now_);
            error = "\\\\.\\pipe\\zqmon-heartbeat: The pipe has been ended.";
            return false;
        }
        bool bye = false;
        answer = hb_.handle(message, client_, now_, bye);
        return true;
    }
    std::vector<std::string> sent;
    int broken_at = 0;

private:
    Heartbeats &hb_;
    std::int64_t &now_;
    std::string client_;
};

} // namespace

TEST(HeartbeatClient, AStopSaysGoodbyeAndACrashStaysACrash) {
    struct Case {
        const char *what;
        HeartbeatClient o;
        int stop_at;   // the wait (from 1) at which the operator stops it; 0 never
        int broken_at; // the send (from 1) at which the connection breaks; 0 never
        std::vector<std::string> sent;
        int code;
        const char *line;       // on stderr, "" none
        bool stops_kicks_later; // hmi is missing 60 s on
    };
    const Case cases[] = {
        {"--every, Ctrl+C at the third wait",
         {"hmi", 10, 2, false},
         3,
         0,
         {"hello hmi 10", "kick", "kick", "goodbye"},
         exit_ok,
         "zqmon: heartbeat: stopped; hmi said goodbye\n",
         false},
        {"--every, stopped before its first kick",
         {"hmi", 10, 2, false},
         1,
         0,
         {"hello hmi 10", "goodbye"},
         exit_ok,
         "zqmon: heartbeat: stopped; hmi said goodbye\n",
         false},
        {"--every, the connection breaks at a kick: a crash",
         {"hmi", 10, 2, false},
         0,
         3,
         {"hello hmi 10", "kick", "kick"},
         exit_failed,
         "zqmon: heartbeat: \\\\.\\pipe\\zqmon-heartbeat: The pipe has been ended.\n",
         true},
        {"--every, stopped but the goodbye cannot be said",
         {"hmi", 10, 2, false},
         2,
         3,
         {"hello hmi 10", "kick", "goodbye"},
         exit_failed,
         "zqmon: heartbeat: \\\\.\\pipe\\zqmon-heartbeat: The pipe has been ended.\n",
         true},
        {"--once: hello, kick, detach; the deadline runs on",
         {"hmi", 10, 0, false},
         0,
         0,
         {"hello hmi 10", "kick", "detach"},
         exit_ok,
         "",
         true},
        {"--goodbye", {"hmi", 0, 0, true}, 0, 0, {"hello hmi 1", "goodbye"}, exit_ok, "", false},
        {"refused by the keepalive",
         {"hmi", 4000, 2, false},
         0,
         0,
         {"hello hmi 4000"},
         heartbeat_refused,
         "zqmon: heartbeat: the keepalive refused: the deadline must be 1..3600 seconds\n",
         true},
    };
    for (const Case &c : cases) {
        HeartbeatConfig config;
        config.clients = {"hmi"};
        config.grace = 5;
        config.start_grace = 30;
        std::int64_t now = t0;
        Heartbeats hb(config, 5, t0, nullptr);
        Connection pipe(hb, now);
        pipe.broken_at = c.broken_at;
        int waits = 0;
        auto stopped = [&](int ms) {
            EXPECT_EQ(ms, c.o.every * 1000) << c.what;
            now += ms / 1000;
            if (++waits > 20)
                ADD_FAILURE() << c.what << ": the client did not end";
            return waits == c.stop_at || waits > 20;
        };
        fixture::TextConsole console;
        EXPECT_EQ(run_heartbeat_client(pipe, c.o, stopped, console), c.code) << c.what;
        EXPECT_EQ(pipe.sent, c.sent) << c.what;
        EXPECT_EQ(console.err_text, c.line) << c.what;
        // A required client that said goodbye stops nothing however long it
        // is away; one that crashed (or went silent) does, after its grace.
        EXPECT_EQ(!hb.judge(now + 60).ok, c.stops_kicks_later) << c.what;
    }
}
