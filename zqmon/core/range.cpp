/*
 * Turns range text into a pair of optional bounds in integer thousandths and back, and tests
 * values against them. parse_range splits at the first colon and hands both halves to
 * parse_number; format_range writes the bounds through format_number, with "~" for a missing start
 * and nothing for a missing end. Errors travel as the returned string, and the caller's range is
 * written only on success.
 */
#include "core/range.h"

#include "core/items.h"

#include <cctype>

namespace zqmon {

const char *const range_syntax = "a range START:END, START:, ~:END or END, with @ to alert "
                                 "inside (numbers with up to 3 decimals)";

bool parse_number(const std::string &t, int64_t &out) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        whole = whole * 10 + (t[i] - '0');
        // Checked at each digit, so neither this product nor the later multiplication by 1000 can
        // overflow; 1000000000 itself still passes.
        if (whole > 1000000000)
            return false;
    }
    int64_t frac = 0;
    size_t frac_digits = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i) {
            if (++frac_digits > 3)
                return false;
            frac = frac * 10 + (t[i] - '0');
        }
    }
    // Refuses trailing characters and text without a digit, such as "-" or "."; "5." and ".5" both
    // pass.
    if (i != t.size() || digits + frac_digits == 0)
        return false;
    // Pads to thousandths: "1.5" has frac 5 with one digit, becomes 500, and gives 1500.
    for (size_t k = frac_digits; k < 3; ++k)
        frac *= 10;
    out = (whole * 1000 + frac) * (negative ? -1 : 1);
    return true;
}

std::string format_number(int64_t thousandths, int decimals) {
    return decimals < 0 ? fixed(thousandths, 3, 3, true) : fixed(thousandths, 3, decimals);
}

std::string parse_range(const std::string &text, Range &range) {
    Range r;
    std::string t = text;
    if (!t.empty() && t[0] == '@') {
        r.inside = true;
        t.erase(0, 1);
    }
    if (t.empty())
        return std::string("empty range (") + range_syntax + ")";
    const std::string bad = "bad range '" + text + "' (" + range_syntax + ")";
    size_t colon = t.find(':');
    int64_t v = 0;
    if (colon == std::string::npos) {
        if (!parse_number(t, v))
            return bad;
        r.low = 0;
        r.high = v;
    } else {
        std::string lo = t.substr(0, colon), hi = t.substr(colon + 1);
        // "~" leaves low unset, while an empty start means 0, so ":10" equals "10".
        if (lo != "~") {
            if (!parse_number(lo.empty() ? "0" : lo, v))
                return bad;
            r.low = v;
        }
        if (!hi.empty()) {
            if (!parse_number(hi, v))
                return bad;
            r.high = v;
        }
    }
    // Equal bounds pass, so "5:5" is a range of one value.
    if (r.low && r.high && *r.low > *r.high)
        return "bad range '" + text + "': start above end";
    range = r;
    return "";
}

std::string format_range(const Range &r, int decimals) {
    std::string s = r.inside ? "@" : "";
    s += r.low ? format_number(*r.low, decimals) : "~";
    s += ":";
    if (r.high)
        s += format_number(*r.high, decimals);
    return s;
}

bool alerts(const Range &r, int64_t v) {
    bool within = (!r.low || v >= *r.low) && (!r.high || v <= *r.high);
    return r.inside ? within : !within;
}

} // namespace zqmon
