// The keepalive's record as each view has it: the heartbeat files as a
// round's verdict found them, the record through keepalive.json and back,
// and the round's status document (/api/v1/status, the status page) with
// the very record the round wrote to keepalive.json.
#include "fakes.h"
#include "http/routes.h"
#include "http/store.h"
#include "print/keepalive.h"
#include "watch/heartbeat.h"
#include "watch/loop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

using namespace zqmon;
using Json = nlohmann::ordered_json;

namespace {

constexpr std::int64_t t0 = 1766000000;

} // namespace

// Each file judged at 50 s after the start, limit 30 s: its state, its
// last write, and whether it stops the kicks.
TEST(KeepaliveRecord, EachFileAsTheRoundsVerdictFoundIt) {
    struct Case {
        const char *what;
        int start_grace;
        long long written; // seconds after the start; -1: cannot be read
        FileState state;
        bool stops;
    };
    const Case cases[] = {
        {"written 10 s ago", 0, 40, FileState::ok, false},
        {"written at its limit", 0, 20, FileState::ok, false},
        {"written 40 s ago", 0, 10, FileState::old, true},
        {"cannot be read", 0, -1, FileState::unreadable, true},
        {"cannot be read in the start grace", 100, -1, FileState::waiting, false},
        {"old in the start grace", 100, 10, FileState::waiting, false},
        {"fresh in the start grace", 100, 40, FileState::ok, false},
    };
    for (const Case &c : cases) {
        HeartbeatConfig config;
        config.start_grace = c.start_grace;
        config.files = {{"C:\\line\\alive", 30}};
        fakes::written.clear();
        if (c.written >= 0)
            fakes::written["C:\\line\\alive"] = t0 + c.written;
        Heartbeats hb(config, 5, t0, fakes::modified);
        std::vector<FileStatus> files;
        EXPECT_EQ(hb.judge(t0 + 50, nullptr, &files).ok, !c.stops) << c.what;
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_EQ(files[0].path, "C:\\line\\alive");
        EXPECT_EQ(files[0].max_age, 30);
        EXPECT_EQ(files[0].state, c.state) << c.what;
        EXPECT_EQ(files[0].written, c.written >= 0 ? t0 + c.written : 0) << c.what;
    }
}

// keepalive.json both ways keeps the files and the clients; ages are at
// the record's time, null for never, and a path keeps every character.
TEST(KeepaliveRecord, TheStateFileKeepsClientsFilesAndAges) {
    KeepaliveRecord r;
    r.pid = 4242;
    r.time = t0;
    r.clients = {{"hmi", true, 10, t0 - 3, ClientState::ok},
                 {"plc", true, 0, 0, ClientState::missing}};
    const std::string path = "C:\\line\\<img src=x onerror=alert(1)>\"\x01\xc3\xa9";
    r.files = {{path, 60, t0 - 70, FileState::old}, {"C:\\gone", 5, 0, FileState::unreadable}};
    r.last = {"client hmi", "no kick since 2025-12-17T19:33:10Z (deadline 10 s)", t0 - 100};
    r.resets["client hmi"] = 2;
    const std::string text = keepalive_text(r);
    const Json j = Json::parse(text);
    EXPECT_EQ(j["clients"][0]["kick_age"], 3);
    EXPECT_TRUE(j["clients"][1]["kick_age"].is_null());
    EXPECT_TRUE(j["clients"][1]["last_kick"].is_null());
    EXPECT_EQ(j["files"][0]["path"], path);
    EXPECT_EQ(j["files"][0]["age"], 70);
    EXPECT_EQ(j["files"][0]["state"], "old");
    EXPECT_TRUE(j["files"][1]["age"].is_null());
    EXPECT_TRUE(j["files"][1]["last_write"].is_null());
    EXPECT_EQ(j["last_reset"]["time"], "2025-12-17T19:31:40Z");
    EXPECT_EQ(text.find('\x01'), std::string::npos) << "a control character goes escaped";

    KeepaliveRecord back;
    ASSERT_TRUE(parse_keepalive(text, back));
    EXPECT_EQ(keepalive_text(back), text);

    // A clock set back: the age is 0, never negative.
    r.files[0].written = t0 + 5;
    EXPECT_EQ(Json::parse(keepalive_text(r))["files"][0]["age"], 0);

    // zqmon wdt's lines: the path escaped for the terminal.
    const std::string lines = print_keepalive(r, t0 + 10);
    EXPECT_NE(lines.find("heartbeat files:\n  C:\\line\\<img src=x onerror=alert(1)>\"\\x01"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("  C:\\gone  unreadable  cannot be read  limit 5 s\n"), std::string::npos)
        << lines;
}

// The loop with a store and the heartbeats: each round's status document
// carries the keepalive's record that the same round wrote to
// keepalive.json, clients, files and the last reset's cause alike; without
// a keepalive the document has none.
TEST(KeepaliveRecord, TheStatusDocumentCarriesTheRoundsRecord) {
    fakes::Device device;
    fakes::Host host(device, 4);
    KeepaliveRecord before;
    before.last = {"file C:\\line\\alive", "last written 70 s ago (limit 60 s)", t0 - 500};
    before.last_boot = t0 - 400;
    before.resets["file C:\\line\\alive"] = 1;
    before.clients = {{"left-over", true, 5, t0 - 600, ClientState::ok}}; // an earlier run's
    host.keepalive_file = keepalive_text(before);
    host.clock = t0;
    HeartbeatConfig c;
    c.clients = {"hmi", "plc"};
    c.start_grace = 0;
    const std::string path = "C:\\line\\<b>alive</b>\"\x07";
    c.files = {{path, 60}};
    fakes::written.clear();
    Heartbeats hb(c, 5, host.clock, fakes::modified);
    hb.hello("hmi", 10, host.clock);
    hb.hello("hist", 20, host.clock);
    hb.broken("hist", host.clock + 1);
    RoundStore store(5);
    int rounds = 0;
    device.waited = [&] {
        ++rounds;
        hb.kick("hmi", host.clock);
        // The round's two views: one record.
        const Json status = Json::parse(store.latest()->status);
        EXPECT_EQ(status["keepalive"], Json::parse(host.keepalive_file)) << "round " << rounds;
    };
    WatchOptions o;
    o.interval = 5;
    o.keepalive = 20;
    EXPECT_EQ(watch(o, device, host, &store, &hb), watch_ok);
    EXPECT_EQ(rounds, 4);

    const HttpResponse r = route(HttpRequest{"GET", "/api/v1/status"}, store, host.clock);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.find('\x07'), std::string::npos) << "a control character goes escaped";
    const Json k = Json::parse(r.body)["keepalive"];
    ASSERT_EQ(k["clients"].size(), 3u) << k.dump(2);
    EXPECT_EQ(k["clients"][0]["name"], "hmi");
    EXPECT_EQ(k["clients"][0]["required"], true);
    EXPECT_EQ(k["clients"][0]["state"], "ok");
    EXPECT_EQ(k["clients"][0]["deadline"], 10);
    EXPECT_EQ(k["clients"][0]["kick_age"], 5) << "kicked at the last wait, judged a round later";
    EXPECT_EQ(k["clients"][1]["name"], "plc");
    EXPECT_EQ(k["clients"][1]["state"], "missing");
    EXPECT_TRUE(k["clients"][1]["kick_age"].is_null());
    EXPECT_EQ(k["clients"][2]["name"], "hist");
    EXPECT_EQ(k["clients"][2]["required"], false);
    EXPECT_EQ(k["clients"][2]["state"], "missing");
    ASSERT_EQ(k["files"].size(), 1u);
    EXPECT_EQ(k["files"][0]["path"], path);
    EXPECT_EQ(k["files"][0]["state"], "unreadable");
    EXPECT_EQ(k["files"][0]["max_age"], 60);
    EXPECT_EQ(k["stopping"]["cause"], "client plc");
    EXPECT_EQ(k["last_reset"]["cause"], "file C:\\line\\alive");
    EXPECT_EQ(k["last_reset"]["time"], "2025-12-17T19:25:00Z");
    EXPECT_EQ(k["resets"]["file C:\\line\\alive"], 1);

    // No keepalive: no keepalive object, and the page shows no section.
    fakes::Host plain(device, 1);
    RoundStore none(5);
    device.waited = nullptr;
    o.keepalive = 0;
    EXPECT_EQ(watch(o, device, plain, &none, nullptr), watch_ok);
    EXPECT_FALSE(Json::parse(none.latest()->status).contains("keepalive"));
}
