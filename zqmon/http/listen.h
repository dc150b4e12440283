// --listen: where the exporter listens.
#pragma once

#include <string>

namespace zqmon {

// Where the exporter listens. The default port lies outside 9100..9999,
// the range from which Prometheus' list of exporters' default ports is
// given out, so no other exporter on the PC takes it by default.
constexpr int default_port = 19320;
struct ListenAddress {
    std::string address; // numeric: "127.0.0.1", "0.0.0.0", "::1"
    int port = 0;
    std::string text() const; // "127.0.0.1:19320", "[::1]:19320"
};

// "PORT" (on 127.0.0.1), "ADDRESS:PORT", "[IPv6]:PORT", or an address
// alone (the default port). "" when sound, else the one-line reason.
std::string parse_listen(const std::string &text, ListenAddress &out);

} // namespace zqmon
