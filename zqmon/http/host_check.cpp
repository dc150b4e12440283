/*
 * Checks the Host values of a request and the last transfer coding. check_host first settles how
 * many fields there are, then splits the value into host and port, and consults the policy last.
 * The small helpers test syntax only; nothing is resolved.
 */
#include "http/host_check.h"

#include <cctype>
#include <cstdlib>

namespace zqmon {

namespace {

std::string trimmed(const std::string &s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

std::string lower(std::string s) {
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool is_port(const std::string &p) {
    // The length limit also keeps the number within what atol can hold.
    if (p.empty() || p.size() > 5)
        return false;
    for (char c : p)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return std::atol(p.c_str()) <= 65535;
}

bool is_ipv4(const std::string &h) {
    int parts = 0;
    std::size_t at = 0;
    // Runs once more when at equals the size, so a trailing dot yields an empty part and "1.2.3."
    // is refused.
    while (at <= h.size()) {
        std::size_t end = h.find('.', at);
        if (end == std::string::npos)
            end = h.size();
        const std::string part = h.substr(at, end - at);
        if (part.empty() || part.size() > 3 || !is_port(part) || std::atoi(part.c_str()) > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

bool is_name(const std::string &h) {
    if (h.empty() || h.size() > 253)
        return false;
    for (char c : h)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

} // namespace

int check_host(const std::vector<std::string> &hosts, unsigned version, const HostPolicy &policy) {
    // A Host field became mandatory with HTTP/1.1, so an older request may lack it.
    if (hosts.empty())
        return version >= 11 ? 400 : 0;
    if (hosts.size() > 1)
        return 400;
    const std::string value = trimmed(hosts.front());
    std::string host, port;
    bool literal = false;
    // Brackets mark an IPv6 literal, whose own colons must not be taken for the port's. Only its
    // characters are checked, and what follows must be empty or a colon with a port.
    if (!value.empty() && value[0] == '[') {
        const std::size_t close = value.find(']');
        if (close == std::string::npos)
            return 400;
        host = value.substr(1, close - 1);
        const std::string rest = value.substr(close + 1);
        if (!rest.empty() && (rest[0] != ':' || !is_port(rest.substr(1))))
            return 400;
        if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return 400;
        literal = true;
    } else {
        const std::size_t colon = value.rfind(':');
        host = value.substr(0, colon);
        if (colon != std::string::npos) {
            port = value.substr(colon + 1);
            if (!is_port(port))
                return 400;
        }
        // Also refuses an empty host, as in ":80", and an IPv6 address without brackets: "::1"
        // splits into ":" and "1", and a name holds no colon.
        if (!is_name(host))
            return 400;
        literal = is_ipv4(host);
    }
    // Comes after the syntax checks, so a malformed Host gets 400 even when any name is allowed.
    if (policy.any || literal)
        return 0;
    // Case and one final dot do not count: "LocalHost." matches "localhost".
    std::string name = lower(host);
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    for (const std::string &n : policy.names)
        if (lower(n) == name)
            return 0;
    return 421;
}

bool ends_in_chunked(const std::vector<std::string> &codings) {
    std::string last;
    for (const std::string &field : codings) {
        const std::size_t comma = field.rfind(',');
        const std::string t = trimmed(comma == std::string::npos ? field : field.substr(comma + 1));
        // An empty piece after a comma keeps the coding found before. "gzip, chunked" ends as
        // "chunked" and passes; "chunked, gzip" does not.
        if (!t.empty() || comma == std::string::npos)
            last = t;
    }
    return lower(last) == "chunked";
}

} // namespace zqmon
