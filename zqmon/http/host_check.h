// Which Host a request may name. A web page whose name an attacker points
// at 127.0.0.1 (DNS rebinding) makes the browser send the attacker's name
// in Host: answering only this PC's own names and address literals keeps
// such a page from reading the board through a browser on the PC.
#pragma once

#include <string>
#include <vector>

namespace zqmon {

struct HostPolicy {
    // Names served, lower case: "localhost", the PC's names and those given
    // with --allow-host. Address literals (127.0.0.1, [::1]) are always
    // served: a rebinding page cannot send one.
    std::vector<std::string> names = {"localhost"};
    bool any = false; // --allow-host '*'
};

// 0 when a request with these Host values (every Host field, as sent) may
// be served; else its status: 400 for an HTTP/1.1 request without a Host,
// for two of them, an empty one or one that is not host[:port]; 421 for a
// name not in the policy.
int check_host(const std::vector<std::string> &hosts, unsigned version, const HostPolicy &policy);

// Whether a Transfer-Encoding (every field, as sent) ends in chunked, the
// one framing a request may have with it (RFC 9112 6.3).
bool ends_in_chunked(const std::vector<std::string> &codings);

} // namespace zqmon
