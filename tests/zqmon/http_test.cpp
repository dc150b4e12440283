// The exporter natively: the router on a store filled by the real
// printers, and the Beast server on 127.0.0.1 against well-formed and
// hostile clients (its limits set small so that each shows in a second).
#include "core/time.h"
#include "fixtures.h"
#include "http/host_check.h"
#include "http/listen.h"
#include "http/routes.h"
#include "http/server.h"
#include "http/store.h"
#include "os/platform.h"
#include "print/output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::board_start;
using fixture::index_of;
using fixture::v;
using zqmon::HttpRequest;
using zqmon::HttpResponse;
using zqmon::RoundStore;

// The router takes the time as an argument, so its tests compute exact ages from this fixed second
// without waiting.
constexpr std::int64_t t0 = 1766000000;

// One round of a board through the loop's own rendering.
void one_round(RoundStore &store, const zqmon::Snapshot &s, std::int64_t now) {
    // The label holds markup so that tests can see it pass unchanged into the metrics and the
    // JSON. The verdict comes first because both the exposition and the store need it. An
    // incomplete snapshot is stored as a round that is not up.
    zqmon::Config c;
    c.item[index_of("temp1")].label = "CPU <b>";
    const zqmon::Verdict verdict = zqmon::judge(s, c);
    zqmon::LoopStatus counters;
    counters.up = s.complete();
    counters.interval = store.interval();
    store_round(store, s, verdict, c, {}, zqmon::exposition(s, verdict, c, counters), s.complete(),
                now);
}

// Calls the router directly, with no socket between. With the default now, a round stored at t0 -
// 3 is three seconds old.
HttpResponse get(const RoundStore &store, const std::string &target, std::int64_t now = t0,
                 const char *method = "GET") {
    return zqmon::route(HttpRequest{method, target}, store, now);
}

TEST(Router, BeforeTheFirstRoundEveryRoundEndpointSays503AndThePageIsThere) {
    RoundStore store(15);
    // These three have nothing to serve without a round. The history does: it is an empty list
    // then, not an error.
    for (const char *path : {"/metrics", "/api/v1/status", "/healthz"})
        EXPECT_EQ(get(store, path).status, 503) << path;
    EXPECT_EQ(get(store, "/").status, 200);
    const HttpResponse h = get(store, "/api/v1/history");
    EXPECT_EQ(h.status, 200);
    EXPECT_TRUE(nlohmann::json::parse(h.body)["rounds"].empty());
}

TEST(Router, EndpointsServeTheLastRoundAsTheTextfileAndShowJsonHaveIt) {
    RoundStore store(15);
    zqmon::Snapshot s = board_start();
    // Two rounds that differ in temp1 and in age, so an endpoint that served the first would show
    // it in the value and in the Age header.
    one_round(store, s, t0 - 30);
    s.item[index_of("temp1")].reading = v(85);
    one_round(store, s, t0 - 3);

    const HttpResponse m = get(store, "/metrics");
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(m.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(m.header("Age"), "3");
    EXPECT_EQ(m.body, store.latest()->metrics);
    EXPECT_NE(m.body.find("zq_temp_celsius{sensor=\"temp1\",label=\"CPU <b>\"} 85\n"),
              std::string::npos);

    const HttpResponse st = get(store, "/api/v1/status");
    EXPECT_EQ(st.header("Content-Type"), "application/json");
    const auto doc = nlohmann::json::parse(st.body);
    EXPECT_EQ(doc["schema"], 1);
    // The document carries the time of the round, not that of the request.
    EXPECT_EQ(doc["time"], zqmon::utc_time(t0 - 3));
    EXPECT_EQ(doc["readings"]["temp1"]["value"], 85);
    EXPECT_EQ(doc["readings"]["temp1"]["state"], "critical");
    EXPECT_EQ(doc["readings"]["temp1"]["label"], "CPU <b>");

    // HEAD: the GET's headers and length, no body sent (the server sends
    // Content-Length from the body it is handed).
    const HttpResponse head = get(store, "/metrics", t0, "HEAD");
    // route only marks the reply and leaves the body in place; dropping it there would lose the
    // length the server has to send.
    EXPECT_TRUE(head.head);
    EXPECT_EQ(head.body, m.body);
}

TEST(Router, HistoryKeepsTheRoundsInOrderWithinTheAskedSecondsAndBounded) {
    RoundStore store(60); // one hour at 60 s is 60 rounds, the floor
    ASSERT_EQ(store.capacity(), 60u);
    zqmon::Snapshot s = board_start();
    // The last of the 70 rounds falls exactly on t0. With room for 60, rounds 0 to 9 drop out and
    // index 0 is round 10.
    for (int i = 0; i < 70; ++i) {
        // The history shows in0 divided by 1000: 1500 + 10 becomes 1.51 and 1500 + 69 becomes
        // 1.569.
        s.item[index_of("in0")].reading = v(1500 + i);
        // Only the last round has an unread fan1 and a failed request, hence the null value and
        // the false up at index 59 while index 58 is still up.
        s.item[index_of("fan1")].reading.read = i != 69;
        s.requests_failed = i == 69 ? 1 : 0;
        one_round(store, s, t0 - 69 * 60 + i * 60);
    }
    auto h = nlohmann::json::parse(get(store, "/api/v1/history").body);
    EXPECT_EQ(h["interval"], 60);
    EXPECT_EQ(h["capacity"], 60);
    ASSERT_EQ(h["rounds"].size(), 60u);
    EXPECT_EQ(h["sensors"][0], "in0");
    EXPECT_EQ(h["units"][9], "°C");
    EXPECT_EQ(h["rounds"][0]["values"][0], 1.51); // the oldest kept: round 10
    EXPECT_EQ(h["rounds"][59]["values"][0], 1.569);
    // Index 6 is fan1, whose failed read must show as null and not as a speed of 0. Index 9 is a
    // temperature, as units[9] says.
    EXPECT_EQ(h["rounds"][59]["values"][6], nullptr);
    EXPECT_EQ(h["rounds"][59]["values"][6 + 3], 40);
    EXPECT_EQ(h["rounds"][59]["states"][0], "ok");
    EXPECT_EQ(h["rounds"][59]["up"], false);
    EXPECT_EQ(h["rounds"][58]["up"], true);

    h = nlohmann::json::parse(get(store, "/api/v1/history?seconds=120").body);
    // The rounds at t0 - 120, t0 - 60 and t0: one exactly as old as the asked span is included.
    ASSERT_EQ(h["rounds"].size(), 3u);
    EXPECT_EQ(h["rounds"][0]["time"], t0 - 120);

    // Zero, a negative, a non-number, an empty value, an unknown name, a far too large span and a
    // second parameter are each refused, with no fallback to the full history.
    for (const char *bad : {"?seconds=0", "?seconds=-1", "?seconds=x", "?seconds=", "?s=5",
                            "?seconds=1000000000", "?seconds=5&x=1"})
        EXPECT_EQ(get(store, std::string("/api/v1/history") + bad).status, 400) << bad;
}

TEST(Router, HealthFollowsTheRounds) {
    struct Case {
        const char *what;
        bool opened;
        int failed;
        // The limit is three intervals plus five seconds: at 15 s a round aged 50 s is healthy and
        // one aged 51 s is not.
        std::int64_t age;
        int status;
    } cases[] = {
        {"a good round", true, 0, 1, 200},
        // A failed read makes its item unknown; the round is still healthy.
        {"a failed read of an item", true, 1, 1, 200},
        {"no driver", false, 0, 1, 503},
        {"a loop that stopped publishing", true, 0, 3 * 15 + 6, 503},
        {"late but within three intervals", true, 0, 3 * 15 + 5, 200},
    };
    for (const Case &k : cases) {
        // A new store for each case, so that no earlier round can influence the answer.
        RoundStore store(15);
        zqmon::Snapshot s = k.opened ? board_start() : zqmon::Snapshot{};
        s.requests_failed = k.failed;
        one_round(store, s, t0 - k.age);
        EXPECT_EQ(get(store, "/healthz").status, k.status) << k.what;
    }
}

// PRTG's HTTP Data Advanced sensor: the round's result as `check --format
// prtg` prints it, and always a PRTG document, whatever the round.
TEST(Router, PrtgServesTheRoundsResultOrAnErrorResultWithTheReason) {
    RoundStore store(15);
    // The status is 200 for error results too: the failure is told inside the document, in error
    // and text.
    auto prtg = [&store](std::int64_t now) {
        const HttpResponse r = get(store, "/api/v1/prtg", now);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        return nlohmann::json::parse(r.body);
    };
    EXPECT_EQ(prtg(t0)["prtg"]["error"], 1);
    EXPECT_EQ(prtg(t0)["prtg"]["text"], "ZQ UNKNOWN - no round yet: the first comes at start");

    zqmon::Snapshot s = board_start();
    s.item[index_of("temp1")].reading = v(85);
    one_round(store, s, t0 - 2);
    // Must match the configuration in one_round, label included, or the bodies compared below
    // differ.
    zqmon::Config c;
    c.item[index_of("temp1")].label = "CPU <b>";
    EXPECT_EQ(get(store, "/api/v1/prtg").body, zqmon::print_prtg(s, zqmon::judge(s, c), c));
    EXPECT_EQ(get(store, "/api/v1/prtg").header("Age"), "2");
    EXPECT_EQ(prtg(t0)["prtg"]["result"][0]["value"], 2); // the board's state: critical
    const HttpResponse head = get(store, "/api/v1/prtg", t0, "HEAD");
    EXPECT_TRUE(head.head);
    EXPECT_EQ(head.body, store.latest()->prtg);

    // A loop that stopped publishing: PRTG must not keep showing its last OK.
    EXPECT_EQ(prtg(t0 - 2 + 3 * 15 + 6)["prtg"]["text"],
              "ZQ UNKNOWN - stale: the last round is 51 s old");
    // At 50 s the round still counts and at 51 s it is stale, the same bound as for /healthz.
    EXPECT_FALSE(prtg(t0 - 2 + 3 * 15 + 5)["prtg"].contains("error"));

    // A round that is brand new but has no open driver is an error as well: age alone does not
    // decide.
    one_round(store, zqmon::Snapshot{}, t0);
    EXPECT_EQ(prtg(t0)["prtg"]["error"], 1);
    EXPECT_EQ(prtg(t0)["prtg"]["text"], "ZQ UNKNOWN - monitor driver not open");
}

TEST(Router, OnlyItsPathsAndMethodsAndNoInputComesBack) {
    RoundStore store(15);
    one_round(store, board_start(), t0);
    // Paths match exactly, so another case, a trailing slash or a doubled one gives 404, while a
    // query on /metrics is ignored. On a known path a method other than GET or HEAD gives 405, and
    // the method's case counts too. A target that does not begin with a slash gives 400.
    struct Case {
        const char *method, *target;
        int status;
    } cases[] = {
        {"GET", "/", 200},
        {"GET", "/metrics?name[]=zq_up", 200},
        {"HEAD", "/healthz", 200},
        {"GET", "/index.html", 404},
        {"GET", "/../../windows/win.ini", 404},
        {"GET", "/%00", 404},
        {"GET", "/metrics/", 404},
        {"GET", "//metrics", 404},
        {"GET", "/METRICS", 404},
        {"GET", "/<script>x</script>", 404},
        {"POST", "/metrics", 405},
        {"PUT", "/api/v1/status", 405},
        {"POST", "/api/v1/prtg", 405},
        {"GET", "/api/v1/prtg/", 404},
        {"OPTIONS", "/", 405},
        {"get", "/metrics", 405},
        {"GET", "*", 400},
        {"GET", "http://example.invalid/metrics", 400},
        {"GET", "", 400},
    };
    for (const Case &k : cases) {
        const HttpResponse r = get(store, k.target, t0, k.method);
        EXPECT_EQ(r.status, k.status) << k.method << " " << k.target;
        // Checked on the error replies too, since a browser would display their bodies like a
        // page.
        EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
        EXPECT_NE(r.header("Content-Security-Policy").find("default-src 'none'"),
                  std::string::npos);
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        // HTTP requires a 405 to name the methods that are allowed.
        if (r.status == 405) {
            EXPECT_EQ(r.header("Allow"), "GET, HEAD");
        }
        if (r.status != 200) {
            // One target holds a script element; finding the word here would mean that the error
            // text repeats the request.
            EXPECT_EQ(r.body.find("script"), std::string::npos) << r.body;
        }
    }
}

// The policy names the page's one script and one style by the hashes the
// build computed (the exporter suite recomputes them from the page served,
// and its browser would run no script on a wrong one); here: the policy's
// shape, and that the page holds nothing the policy would refuse.
TEST(Router, ThePageIsSelfContainedAndItsPolicyAllowsOnlyItsOwnScriptAndStyle) {
    RoundStore store(15);
    const HttpResponse r = get(store, "/");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.header("Content-Security-Policy"), zqmon::page_policy());
    const std::string &p = zqmon::page_policy();
    for (const char *part : {"default-src 'none'", "script-src 'sha256-", "style-src 'sha256-",
                             "connect-src 'self'", "frame-ancestors 'none'", "base-uri 'none'"})
        EXPECT_NE(p.find(part), std::string::npos) << part;
    EXPECT_EQ(p.find("unsafe"), std::string::npos);
    // 32 bytes of digest are 44 base64 characters ending in one '='.
    const auto hash = p.substr(p.find("'sha256-") + 8, 44);
    // The 8 characters skipped are the quote and sha256-. A digest of 32 bytes is ten groups of
    // three and two bytes over: 4 * 10 + 4 = 44 characters, the last group padded with one sign.
    EXPECT_EQ(hash.back(), '=');
    EXPECT_EQ(
        hash.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    const std::string &page = r.body;
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // Moves on by one character after each hit, so overlapping occurrences are counted as well.
    auto count = [&](const std::string &what) {
        size_t n = 0;
        for (size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1))
            ++n;
        return n;
    };
    // The policy admits one script and one style by hash; the browser would block a second one.
    EXPECT_EQ(count("<script"), 1u);
    EXPECT_EQ(count("<style"), 1u);
    EXPECT_EQ(count(" style="), 0u);  // an attribute style would be refused
    EXPECT_EQ(count(" onclick"), 0u); // so would an inline handler
    EXPECT_EQ(count("https://"), 0u);
    // The one absolute URL is SVG's namespace name, which fetches nothing.
    EXPECT_EQ(count("http://"), count("http://www.w3.org/2000/svg"));
    EXPECT_EQ(count("src="), 0u);
    EXPECT_EQ(count("href="), 0u);
}

TEST(Listen, AddressesAndPorts) {
    struct Case {
        const char *text, *address;
        int port;
        const char *error; // "" when accepted
    } cases[] = {
        {"9184", "127.0.0.1", 9184, ""},
        {"127.0.0.1:80", "127.0.0.1", 80, ""},
        {"0.0.0.0:19320", "0.0.0.0", 19320, ""},
        {"10.1.2.3", "10.1.2.3", zqmon::default_port, ""},
        {"[::1]:9000", "::1", 9000, ""},
        {"[::]", "::", zqmon::default_port, ""},
        {"::1", "::1", zqmon::default_port, ""},
        {"0", "", 0, "1..65535"},
        {"65536", "", 0, "1..65535"},
        {"127.0.0.1:", "", 0, "lacks the port"},
        {"127.0.0.1:x", "", 0, "1..65535"},
        {"localhost:9000", "", 0, "no numeric IPv4"},
        {"256.0.0.1:9000", "", 0, "no numeric IPv4"},
        {"010.0.0.1", "", 0, "no numeric IPv4"},
        {"1.2.3:9000", "", 0, "no numeric IPv4"},
        {"[::1", "", 0, "no closing"},
        {"[::1]x", "", 0, "no address"},
        {"[zz]:1", "", 0, "no IPv6"},
    };
    for (const Case &k : cases) {
        zqmon::ListenAddress a;
        const std::string problem = zqmon::parse_listen(k.text, a);
        // A refusal is matched on a part of its message, and the address is not looked at then.
        if (*k.error) {
            EXPECT_NE(problem.find(k.error), std::string::npos) << k.text << ": " << problem;
            continue;
        }
        EXPECT_EQ(problem, "") << k.text;
        EXPECT_EQ(a.address, k.address) << k.text;
        EXPECT_EQ(a.port, k.port) << k.text;
    }
    // text() puts the brackets back; without them the port would run into the address.
    zqmon::ListenAddress six{"::1", 9000};
    EXPECT_EQ(six.text(), "[::1]:9000");
}

// ---- the server ---------------------------------------------------------------

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Runs a real server inside the test process, with limits small enough to reach. Tests talk to it
// through connect() or exchange() and take the code from the reply with status().
class Server : public ::testing::Test {
protected:
    void SetUp() override {
        // The round is stored before the server starts, so /metrics and /healthz can answer 200
        // from the first request. It carries the real time because the server, unlike route(), is
        // handed no clock.
        one_round(store, board_start(), zqmon::unix_now());
        zqmon::ServerLimits limits;
        limits.header_bytes = 1024;
        limits.request_seconds = 1;
        limits.max_connections = 4;
        // A waiting connection can lose its slot only after 100 ms; the sleeps in the slot test
        // are measured against this.
        limits.evict_after_ms = 100;
        limits.hosts.names.push_back("zq-box");
        std::string error;
        // Port 0 lets the system pick a free port, which server->port() then tells.
        server = zqmon::start_server({"127.0.0.1", 0}, store, error, limits);
        // A failed ASSERT in SetUp keeps the test body from running, where connect() would follow
        // a null pointer.
        ASSERT_TRUE(server) << error;
    }

    // Each call opens a new connection. The client works with synchronous calls, so io is never
    // run.
    tcp::socket connect() {
        tcp::socket s(io);
        s.connect(
            {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(server->port())});
        return s;
    }

    // Sends the bytes, then reads until the server closes (bounded by its
    // own per-request limit, and by 10 s here so that a server that never
    // closes fails rather than hangs); the whole reply.
    std::string exchange(const std::string &bytes, bool half_close = true) {
        tcp::socket s = connect();
        timeval limit{10, 0};
        setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        boost::system::error_code ec;
        // The error is not looked at: a server that refuses early may close while bytes are still
        // on their way, and its reply is wanted all the same.
        asio::write(s, asio::buffer(bytes), ec);
        // Closing only the sending side tells the server that no more requests follow and still
        // lets the reply in. Callers pass false where the server has to end the connection by
        // itself.
        if (half_close)
            s.shutdown(tcp::socket::shutdown_send, ec);
        std::string reply;
        char buf[4096];
        for (;;) {
            const std::size_t n = s.read_some(asio::buffer(buf), ec);
            // The ordinary end of the stream arrives as an error too, so what was read up to then
            // is the result.
            if (ec)
                break;
            reply.append(buf, n);
        }
        return reply;
    }

    // Polls a request until it answers the status, for up to 5 s (a slow
    // machine, valgrind): whether it ever did.
    bool answers(const std::string &bytes, int want) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            if (status(exchange(bytes)) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // In a status line such as HTTP/1.1 200 the code starts at offset 9. A reply of twelve bytes
    // or fewer gives 0, which the tests use for a connection cut without an answer.
    static int status(const std::string &reply) {
        return reply.size() > 12 ? std::stoi(reply.substr(9, 3)) : 0;
    }

    // Must stay declared before server: members are destroyed in reverse order, so the server goes
    // first, while the store it was given still exists.
    RoundStore store{15};
    std::unique_ptr<zqmon::HttpServer> server;
    asio::io_context io;
};

TEST_F(Server, AnswersKeepAliveRequestsInTurnAndHeadWithoutABody) {
    // Three requests go out in one write on one connection. Only the last asks for a close, so an
    // answer to it shows that the connection was kept open. The Hosts are a name, an address with
    // a port that is not the server's, and the name added in SetUp.
    const std::string reply =
        exchange("GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n"
                 "HEAD /metrics HTTP/1.1\r\nHost: 127.0.0.1:9\r\n\r\n"
                 "GET /healthz HTTP/1.1\r\nHost: zq-box\r\nConnection: close\r\n\r\n");
    const std::string &metrics = store.latest()->metrics;
    const std::string length = "Content-Length: " + std::to_string(metrics.size()) + "\r\n";
    EXPECT_EQ(status(reply), 200);
    // The GET's body once, the HEAD's length without it, then the health.
    size_t first = reply.find(metrics);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(reply.find(metrics, first + 1), std::string::npos);
    // The second search starts past the first hit, so GET and HEAD must each have sent this
    // length.
    EXPECT_NE(reply.find(length, reply.find(length) + 1), std::string::npos);
    EXPECT_NE(reply.find("\r\n\r\nok\n"), std::string::npos) << reply;
}

TEST_F(Server, RefusesWhatItShouldWithTheRightStatusAndKeepsServing) {
    // The codes tell the causes apart: 431 for headers and 414 for a request line beyond 1024
    // bytes, 413 for a body on a GET, 421 for a Host that is not this PC's. A POST with a body is
    // refused for its method, with 405. HTTP/1.0 may leave Host out, but one that it does send is
    // checked.
    struct Case {
        const char *what;
        std::string bytes;
        int status;
    } cases[] = {
        {"headers over the limit",
         "GET /metrics HTTP/1.1\r\nX: " + std::string(2000, 'a') + "\r\n\r\n", 431},
        {"a request line over the limit", "GET /" + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n",
         414},
        {"HTTP/0.9", "GET /\r\n\r\n", 400},
        {"garbage", std::string("\x01\x02\xff\r\n\r\n", 7), 400},
        {"a body on a read",
         "GET /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc", 413},
        {"a body on a POST",
         "POST /metrics HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc", 405},
        // A Transfer-Encoding that does not end in chunked: the body's end
        // is unknown, so no second request is read out of it.
        {"Transfer-Encoding: gzip",
         "GET /metrics HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip\r\n\r\n"
         "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n",
         400},
        {"Transfer-Encoding: chunked, gzip",
         "GET /metrics HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked, gzip\r\n\r\n"
         "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n",
         400},
        {"Transfer-Encoding: xchunked",
         "GET /metrics HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: xchunked\r\n\r\n", 400},
        {"HTTP/1.1 without Host", "GET /metrics HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", "GET /metrics HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n", 400},
        {"an empty Host", "GET /metrics HTTP/1.1\r\nHost: \r\n\r\n", 400},
        {"a Host with a bad port", "GET /metrics HTTP/1.1\r\nHost: localhost:99999\r\n\r\n", 400},
        {"a Host with a path", "GET /metrics HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
        {"a rebound name", "GET /metrics HTTP/1.1\r\nHost: attacker.example:9\r\n\r\n", 421},
        {"HTTP/1.0 naming another host", "GET /metrics HTTP/1.0\r\nHost: evil\r\n\r\n", 421},
        {"a request not finished in time: cut, no answer", "GET /metrics HTTP/1.1\r\nHost:", 0},
    };
    for (const Case &k : cases) {
        // false keeps the client's side open, so the server must end the connection itself; in the
        // last case it does so when its one second is over.
        const std::string reply = exchange(k.bytes, false);
        EXPECT_EQ(status(reply), k.status) << k.what << ": " << reply.substr(0, 60);
        // A new connection after each case, so that a refusal which harmed the server shows up at
        // the case that caused it.
        EXPECT_EQ(status(exchange("GET /healthz HTTP/1.0\r\n\r\n")), 200) << "after " << k.what;
    }
}

TEST_F(Server, ANewConnectionTakesTheSlotOfTheLongestWaitingOneAndASlowClientIsCut) {
    std::vector<tcp::socket> idle;
    // The 20 ms steps give the four a clear order of waiting. At the end the oldest is about 80 ms
    // old, under the 100 ms of evict_after_ms, so the next request finds no slot to take.
    for (int i = 0; i < 4; ++i) {
        idle.push_back(connect());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Too young to give up their places: a fifth is turned away.
    const std::string get = "GET /metrics HTTP/1.0\r\n\r\n";
    EXPECT_EQ(status(exchange(get)), 503);
    // The four slots are held by clients that have sent nothing for a
    // while: a scrape is served at once, in the place of the one that
    // waited longest.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // By now the youngest has waited about 170 ms and the oldest about 230 ms: past the 100 ms,
    // but short of the second after which they would be cut anyway.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(status(exchange(get)), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(900))
        << "served before the idle ones' second ran out";
    char c[64];
    boost::system::error_code ec;
    // The front connection was opened first, so it is the one that gives up its slot, and it gets
    // an answer before the close.
    const std::size_t n = idle.front().read_some(asio::buffer(c), ec);
    EXPECT_EQ(std::string(c, n).substr(0, 12), "HTTP/1.1 503")
        << "the longest waiting connection is answered 503";
    // The rest are cut after the per-request second all the same.
    for (size_t i = 1; i < idle.size(); ++i) {
        idle[i].read_some(asio::buffer(c), ec);
        EXPECT_TRUE(ec) << "an idle connection is closed by the server";
    }
    // A burst of connections dropped at once leaves nothing behind: the
    // server notices each drop and serves again within its documented
    // bound (15 s), however loaded the machine.
    for (int i = 0; i < 200; ++i) {
        tcp::socket s = connect();
        s.close();
    }
    // got is assigned in the loop's condition, so it holds the latest status when the loop ends,
    // be it by a 200 or by the time limit.
    int got = 0;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         (got = status(exchange(get))) != 200 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(got, 200) << "served again within 15 s of the burst";
}

TEST(HostCheck, OnlyThisPcsNamesAndAddressLiterals) {
    zqmon::HostPolicy policy;
    policy.names.push_back("zq-box");
    struct Case {
        // The Host values of one request. Names match whole, in either case and with a closing
        // dot: LOCALHOST. passes, a longer name that starts with zq-box does not. HTTP/1.0 may
        // send no Host, but a blank one is refused even there.
        std::vector<std::string> hosts;
        unsigned version;
        int status;
    } cases[] = {
        {{"localhost"}, 11, 0},
        {{"LOCALHOST.:9100"}, 11, 0},
        {{"zq-box:9100"}, 11, 0},
        {{"127.0.0.1:9100"}, 11, 0},
        {{"192.168.1.5"}, 11, 0},
        {{"[::1]:9100"}, 11, 0},
        {{}, 10, 0},
        {{}, 11, 400},
        {{"localhost", "localhost"}, 11, 400},
        {{""}, 11, 400},
        {{"  "}, 10, 400},
        {{"localhost:"}, 11, 400},
        {{"localhost:65536"}, 11, 400},
        {{"localhost:9x"}, 11, 400},
        {{"[::1"}, 11, 400},
        {{"[::1]x"}, 11, 400},
        {{"a b"}, 11, 400},
        {{"user@localhost"}, 11, 400},
        {{"attacker.example"}, 11, 421},
        {{"zq-box.attacker.example"}, 11, 421},
        {{"999.1.1.1"}, 11, 421},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zqmon::check_host(c.hosts, c.version, policy), c.status)
            << (c.hosts.empty() ? "(none)" : c.hosts[0]);
    // any lifts only the check of the name; a malformed Host is still 400.
    policy.any = true;
    EXPECT_EQ(zqmon::check_host({"attacker.example"}, 11, policy), 0);
    EXPECT_EQ(zqmon::check_host({"a b"}, 11, policy), 400);

    // The last coding of the last value decides, compared as a whole word without regard to case.
    // Where chunked is not last, the end of a request's body cannot be found.
    EXPECT_TRUE(zqmon::ends_in_chunked({"chunked"}));
    EXPECT_TRUE(zqmon::ends_in_chunked({"gzip, Chunked"}));
    EXPECT_TRUE(zqmon::ends_in_chunked({"gzip", "chunked"}));
    EXPECT_FALSE(zqmon::ends_in_chunked({"chunked", "gzip"}));
    EXPECT_FALSE(zqmon::ends_in_chunked({"chunked, gzip"}));
    EXPECT_FALSE(zqmon::ends_in_chunked({"xchunked"}));
    EXPECT_FALSE(zqmon::ends_in_chunked({""}));
}

TEST_F(Server, AnAddressInUseIsOneLine) {
    std::string error;
    // Asks for the port that the fixture's server already holds. The result must be null, and the
    // message must begin with the option and the address, so that it tells which setting failed.
    auto second = zqmon::start_server({"127.0.0.1", server->port()}, store, error);
    EXPECT_FALSE(second);
    EXPECT_EQ(error.rfind("--listen 127.0.0.1:" + std::to_string(server->port()) + ": ", 0), 0u)
        << error;
}

} // namespace
