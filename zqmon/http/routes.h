// The exporter's HTTP side without sockets: a request's method and target
// in, a whole response out. Every answer comes from the last stored
// round (http/store.h) or the page compiled into the program; nothing here
// reads a file, touches the driver, or puts request text into a response.
// The socket server (http/server.h) only parses, bounds and forwards.
#pragma once

#include "http/store.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zqmon {

struct HttpRequest {
    std::string method; // as sent: "GET", "HEAD", ...
    std::string target; // origin form: "/api/v1/history?seconds=60"
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // for HEAD the GET's body, whose length is sent alone
    bool head = false;
    // The value of a header, "" when absent (for the tests).
    std::string header(const std::string &name) const;
};

// GET and HEAD of /, /metrics, /api/v1/status, /api/v1/history?seconds=N,
// /api/v1/prtg and /healthz; 404 for any other path, 405 for any other
// method, 400 for a target that is not a path. now: Unix seconds, for the
// ages.
HttpResponse route(const HttpRequest &req, const RoundStore &store, std::int64_t now);

// A fixed answer for what the server refuses before routing: 400 a
// malformed request (a Transfer-Encoding not ending in chunked, a Host
// missing, doubled or malformed), 413 a body, 414 a request line too long,
// 421 a Host that is not this PC's, 431 headers too large, 503 too many
// connections. (A client too slow is cut without
// an answer.)
HttpResponse refusal(int status);

// The status page's Content-Security-Policy: its one inline script and its
// one inline style by their SHA-256, requests to its own origin only.
const std::string &page_policy();

// The page as compiled in (page/status.html).
std::string status_page();

} // namespace zqmon
