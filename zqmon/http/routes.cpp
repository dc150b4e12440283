#include "http/routes.h"

#include "http/page/status_page.h" // made from http/page/status.html (CMakeLists.txt)
#include "print/output.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace zqmon {

namespace {

constexpr const char *allowed = "GET, HEAD";

// The hex digest that the build computed, as CSP wants it: base64.
std::string base64_of_hex(const char *hex) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::string bytes;
    for (const char *p = hex; p[0] && p[1]; p += 2)
        bytes += char(nibble(p[0]) << 4 | nibble(p[1]));
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 2]);
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// Every answer: no sniffing, no caching, no framing, no referrer; a
// policy that allows nothing unless the page's own replaces it.
HttpResponse answer(int status, const std::string &type, std::string body,
                    const std::string &policy = "default-src 'none'; frame-ancestors 'none'") {
    HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = {{"Content-Type", type},
                 {"Content-Security-Policy", policy},
                 {"X-Content-Type-Options", "nosniff"},
                 {"X-Frame-Options", "DENY"},
                 {"Referrer-Policy", "no-referrer"},
                 {"Cache-Control", "no-store"}};
    return r;
}

HttpResponse text(int status, const std::string &body) {
    return answer(status, "text/plain; charset=utf-8", body + "\n");
}

HttpResponse json(std::string body) {
    return answer(200, "application/json", std::move(body));
}

// The last round, or 503 while there is none yet.
bool last_round(const RoundStore &store, std::shared_ptr<const Round> &round, HttpResponse &r) {
    round = store.latest();
    if (!round)
        r = text(503, "no round yet: the first comes at start");
    return bool(round);
}

void age(HttpResponse &r, const Round &round, std::int64_t now) {
    r.headers.emplace_back("Age", std::to_string(now > round.time ? now - round.time : 0));
}

// "seconds=N", N a plain decimal 1..999999999; the whole history without it.
bool history_seconds(const std::string &query, std::int64_t &seconds) {
    seconds = -1;
    if (query.empty())
        return true;
    const std::string key = "seconds=";
    if (query.compare(0, key.size(), key) != 0)
        return false;
    const std::string digits = query.substr(key.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    seconds = std::stoll(digits);
    return seconds >= 1;
}

// A loop that stopped publishing: three intervals without a round. "" when
// the round is fresh, else why it is not.
std::string stale(const RoundStore &store, const Round &round, std::int64_t now) {
    const std::int64_t old = now - round.time;
    if (old > 3 * std::int64_t(store.interval()) + 5)
        return "stale: the last round is " + std::to_string(old) + " s old";
    return "";
}

// 503 for an unreachable driver, a loop that stopped publishing (three
// intervals without a round) or a reading the keepalive requires that
// failed to read; a failed read of anything else makes its item unknown
// and the round still healthy: 200.
HttpResponse health(const RoundStore &store, std::int64_t now) {
    std::shared_ptr<const Round> round;
    HttpResponse r;
    if (!last_round(store, round, r))
        return r;
    const std::string old = stale(store, *round, now);
    if (!old.empty())
        r = text(503, old);
    else if (!round->reachable)
        r = text(503, "monitor driver unreachable");
    else if (!round->healthy)
        r = text(503, "a required reading failed to read in the last round");
    else
        r = text(200, "ok");
    age(r, *round, now);
    return r;
}

// PRTG's HTTP Data Advanced sensor reads the body whatever the status, so
// this path always answers 200 with a PRTG document: the round's result,
// or the error result with the reason (no round yet, a stale round).
HttpResponse prtg_result(const RoundStore &store, std::int64_t now) {
    std::shared_ptr<const Round> round = store.latest();
    if (!round)
        return json(print_prtg_error("no round yet: the first comes at start"));
    const std::string old = stale(store, *round, now);
    HttpResponse r = json(old.empty() ? round->prtg : print_prtg_error(old));
    age(r, *round, now);
    return r;
}

} // namespace

std::string HttpResponse::header(const std::string &name) const {
    for (const auto &h : headers)
        if (h.first == name)
            return h.second;
    return "";
}

const std::string &page_policy() {
    static const std::string policy =
        "default-src 'none'; script-src 'sha256-" + base64_of_hex(status_page_script_sha256) +
        "'; style-src 'sha256-" + base64_of_hex(status_page_style_sha256) +
        "'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

std::string status_page() {
    return std::string(reinterpret_cast<const char *>(status_page_bytes), sizeof status_page_bytes);
}

HttpResponse refusal(int status) {
    switch (status) {
    case 400:
        return text(400, "bad request");
    case 413:
        return text(413, "requests carry no body here");
    case 414:
        return text(414, "request line too long");
    case 431:
        return text(431, "request headers too large");
    case 421:
        return text(421, "this server answers for this PC's names and addresses only "
                         "(zqmon watch --allow-host NAME)");
    case 503:
        return text(503, "too many connections: try again");
    default:
        return text(status, "refused");
    }
}

HttpResponse route(const HttpRequest &req, const RoundStore &store, std::int64_t now) {
    // Origin form only: "/path?query". "*", "http://host/..." and
    // anything else are no path of this server.
    if (req.target.empty() || req.target[0] != '/')
        return refusal(400);
    const std::string::size_type q = req.target.find('?');
    const std::string path = req.target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);

    enum { page, metrics, status, history, prtg, healthz } what;
    if (path == "/")
        what = page;
    else if (path == "/metrics")
        what = metrics;
    else if (path == "/api/v1/status")
        what = status;
    else if (path == "/api/v1/history")
        what = history;
    else if (path == "/api/v1/prtg")
        what = prtg;
    else if (path == "/healthz")
        what = healthz;
    else
        return text(404, "not found: the paths are /, /metrics, /api/v1/status, "
                         "/api/v1/history, /api/v1/prtg and /healthz");

    const bool head = req.method == "HEAD";
    if (!head && req.method != "GET") {
        HttpResponse r = text(405, "only GET and HEAD: this server is read-only");
        r.headers.emplace_back("Allow", allowed);
        return r;
    }

    HttpResponse r;
    std::shared_ptr<const Round> round;
    switch (what) {
    case page:
        r = answer(200, "text/html; charset=utf-8", status_page(), page_policy());
        break;
    case metrics:
        if (last_round(store, round, r)) {
            r = answer(200, "text/plain; version=0.0.4; charset=utf-8", round->metrics);
            age(r, *round, now);
        }
        break;
    case status:
        if (last_round(store, round, r)) {
            r = json(round->status);
            age(r, *round, now);
        }
        break;
    case history: {
        std::int64_t seconds;
        if (!history_seconds(query, seconds)) {
            r = text(400, "bad query: /api/v1/history takes seconds=N (N from 1) or nothing");
            break;
        }
        const std::int64_t since =
            seconds < 0 ? std::numeric_limits<std::int64_t>::min() : now - seconds;
        r = json(print_history_json(store.history(since), store.interval(), store.capacity(), now));
        break;
    }
    case prtg:
        r = prtg_result(store, now);
        break;
    case healthz:
        r = health(store, now);
        break;
    }
    r.head = head;
    return r;
}

} // namespace zqmon
