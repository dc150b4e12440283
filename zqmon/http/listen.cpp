/*
 * Parses the --listen argument into a numeric address and a port. parse_listen picks one of four
 * forms by the text's shape: digits alone, a leading bracket, several colons, or the rest, which
 * must be IPv4. The branches leave the port as text, empty when none was given, and one shared
 * step at the end checks it. Host names are refused, as nothing here resolves them.
 */
#include "http/listen.h"

#include <algorithm>
#include <string>

namespace zqmon {

namespace {

bool all_digits(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Four decimal parts 0..255, no leading zeros (which some read as octal).
bool ipv4(const std::string &s) {
    std::string::size_type start = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all the remaining text, so a fifth part is caught: "1.2.3.4.5"
        // leaves "4.5", which is not all digits.
        const std::string::size_type end = part < 3 ? s.find('.', start) : s.size();
        if (end == std::string::npos)
            return false;
        const std::string n = s.substr(start, end - start);
        // The digit and length tests must come before stoi, which throws on text without a number
        // or out of range.
        if (!all_digits(n) || n.size() > 3 || (n.size() > 1 && n[0] == '0') || std::stoi(n) > 255)
            return false;
        start = end + 1;
    }
    return true;
}

bool ipv6(const std::string &s) {
    // A test of characters and length, not a full parse; the colon keeps plain IPv4 out.
    return s.find(':') != std::string::npos && s.size() <= 45 &&
           s.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
}

} // namespace

std::string ListenAddress::text() const {
    const bool v6 = address.find(':') != std::string::npos;
    // An IPv6 address needs brackets, or its last group would read as the port.
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}

std::string parse_listen(const std::string &text, ListenAddress &out) {
    const std::string usage = " (PORT, ADDRESS:PORT or [IPv6]:PORT, the address numeric: "
                              "127.0.0.1, 0.0.0.0, ::1)";
    std::string address = text, port;
    if (all_digits(text)) {
        address = "127.0.0.1";
        port = text;
    } else if (!text.empty() && text[0] == '[') {
        const std::string::size_type close = text.find(']');
        if (close == std::string::npos)
            return "watch: --listen: '" + text + "' has no closing ']'" + usage;
        address = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        // "[::1]" alone is fine and takes the default port, but "[::1]:" promises a port and gives
        // none.
        if (!rest.empty() && (rest[0] != ':' || rest.size() == 1))
            return "watch: --listen: '" + text + "' is no address" + usage;
        port = rest.empty() ? "" : rest.substr(1);
        if (!ipv6(address))
            return "watch: --listen: '" + address + "' is no IPv6 address" + usage;
    } else if (std::count(text.begin(), text.end(), ':') > 1) {
        // A bare IPv6 address: the port needs the brackets.
        if (!ipv6(text))
            return "watch: --listen: '" + text + "' is no IPv6 address" + usage;
    } else {
        const std::string::size_type colon = text.rfind(':');
        if (colon != std::string::npos && text.find(':') == colon) {
            address = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty())
                return "watch: --listen: '" + text + "' lacks the port" + usage;
        }
        if (!ipv4(address))
            return "watch: --listen: '" + address + "' is no numeric IPv4 address" + usage;
    }
    int number = default_port;
    if (!port.empty()) {
        // As above, digits and length are settled before stoi runs; port 0 is refused.
        if (!all_digits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535)
            return "watch: --listen: the port must be 1..65535, not '" + port + "'";
        number = std::stoi(port);
    }
    // Written only after all checks, so a refused text leaves the caller's address as it was.
    out.address = address;
    out.port = number;
    return "";
}

} // namespace zqmon
