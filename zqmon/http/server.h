// The exporter's socket side: Boost.Beast over Asio, on two threads of its
// own. It parses and bounds each request and hands it to route() (http/routes.h);
// it never reads a file or the driver. Asio is portable, so this file
// builds for Windows and natively, where the tests run it under the
// sanitizers against hostile clients.
#pragma once

#include "http/host_check.h"
#include "http/listen.h"
#include "http/store.h"

#include <cstddef>

#include <memory>
#include <string>

namespace zqmon {

struct ServerLimits {
    std::size_t header_bytes = 8192; // request line and headers together
    int request_seconds = 5;         // to send one whole request (or to idle between two)
    // At once. One more takes the place of the connection that has waited
    // longest for its request, which is answered 503 and closed (slow
    // clients cannot keep a scrape out); when every one is busy answering,
    // the new one is answered 503 and closed.
    int max_connections = 64;
    // How long a connection must have waited to give its place up (it is
    // answered 503 then).
    int evict_after_ms = 0;
    int requests_per_connection = 100;
    int threads = 2;
    HostPolicy hosts; // the Host names served (http/host_check.h)
};

class HttpServer {
public:
    virtual ~HttpServer() = default; // closes every connection and joins the threads
    virtual int port() const = 0;    // the port bound (the one asked for, or the system's for 0)
};

// Binds and listens; nullptr and error (one line) when the address cannot
// be taken (in use, not this PC's, no permission).
std::unique_ptr<HttpServer> start_server(const ListenAddress &where, const RoundStore &store,
                                         std::string &error, const ServerLimits &limits = {});

} // namespace zqmon
