/*
 * Turns one snapshot and the user's thresholds into a state and a single monitoring-plugin line.
 * Threshold text passes through parse_threshold and parse_range into ranges; evaluate then walks
 * the items, takes for each the given critical range or else the board's limits, tests the reading
 * with alerts and folds the item states into the worst one. Ranges and readings are compared as
 * integers in thousandths of a unit, so both sides must be brought to that scale first. Nothing is
 * kept between calls.
 */
#include "check.h"

#include "items.h"

#include <cctype>
#include <vector>

namespace zqmon {

namespace {

const char *const state_names[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// CRITICAL > WARNING > UNKNOWN > OK.
int rank(CheckState s) {
    // Indexed by the state's value. UNKNOWN is 3 as a state but ranks 1, below WARNING's 2, so
    // states must be compared through rank() and not by value.
    static const int ranks[] = {0, 2, 3, 1};
    return ranks[s];
}

CheckState worse(CheckState a, CheckState b) {
    return rank(b) > rank(a) ? b : a;
}

// A decimal with at most three decimals, into thousandths.
bool parse_number(const std::string &t, int64_t &out) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    int64_t whole = 0;
    size_t digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        whole = whole * 10 + (t[i] - '0');
        // Tested after each digit, so whole cannot overflow however long the text is, and the
        // later multiplication by 1000 still fits in 64 bits.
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
    // Pads the fraction to three places: "-5.5" has frac 5, padded to 500, and gives -(5000 + 500)
    // = -5500. The sign comes last so that "-0.5", whose whole part is 0, still becomes -500.
    for (size_t k = frac_digits; k < 3; ++k)
        frac *= 10;
    out = (whole * 1000 + frac) * (negative ? -1 : 1);
    return true;
}

std::string format_number(int64_t thousandths) {
    return fixed(thousandths, 3, 3, true);
}

// Raw voltages already count thousandths, while fans and temperatures come in whole units: 1500
// stays 1500 for a voltage, 70 becomes 70000 for a temperature. Widening before the multiplication
// keeps it out of int range.
int64_t thousandths(Kind k, int raw) {
    return int64_t(raw) * (k == Kind::volt ? 1 : 1000);
}

// The board's own limits as a critical range; false when one is unread.
bool board_range(const ItemInfo &info, const Item &it, Range &r) {
    switch (info.kind) {
    case Kind::volt:
        if (!it.low.read || !it.high.read)
            return false;
        r.low = thousandths(info.kind, it.low.value);
        r.high = thousandths(info.kind, it.high.value);
        return true;
    case Kind::fan:
        if (!it.limit.read)
            return false;
        // The upper end stays unset, thus infinite. With a limit of 2800 a fan at 2800 is still
        // within the range and one at 2799 alerts.
        r.low = thousandths(info.kind, it.limit.value);
        return true;
    case Kind::temp:
        if (!it.limit.read)
            return false;
        r.high = thousandths(info.kind, it.limit.value);
        return true;
    }
    return false;
}

std::string with_unit(Kind k, int64_t v) {
    return format_number(v) + " " + kind_info(k).unit_ascii;
}

// Why a value raises a range's alert: "above 70 C", "below 2800 RPM".
std::string why(Kind k, const Range &r, int64_t v) {
    // Call this only when alerts(r, v) is true. Once an inside range and a value below low are
    // ruled out, the alert can only come from high, which is why the last line dereferences it
    // without a test.
    if (r.inside)
        return "inside " + format_range(r);
    if (r.low && v < *r.low)
        return "below " + with_unit(k, *r.low);
    return "above " + with_unit(k, *r.high);
}

} // namespace

std::string parse_range(const std::string &text, Range &range) {
    Range r;
    std::string t = text;
    if (!t.empty() && t[0] == '@') {
        r.inside = true;
        t.erase(0, 1);
    }
    const std::string accepted = "a range START:END, START:, ~:END or END, with @ to alert "
                                 "inside (numbers with up to 3 decimals)";
    if (t.empty())
        return "empty range (" + accepted + ")";
    size_t colon = t.find(':');
    int64_t v = 0;
    if (colon == std::string::npos) {
        if (!parse_number(t, v))
            return "bad range '" + text + "' (" + accepted + ")";
        // A lone number is the upper end of a range from 0. A lone negative is therefore refused
        // further down: "-5" gives 0 to -5000, start above end.
        r.low = 0;
        r.high = v;
    } else {
        std::string lo = t.substr(0, colon), hi = t.substr(colon + 1);
        if (lo != "~") {
            // An empty start means 0, not infinity, so ":10" equals "10"; only "~" leaves the
            // start open. An empty end does leave the end open.
            if (!parse_number(lo.empty() ? "0" : lo, v))
                return "bad range '" + text + "' (" + accepted + ")";
            r.low = v;
        }
        if (!hi.empty()) {
            if (!parse_number(hi, v))
                return "bad range '" + text + "' (" + accepted + ")";
            r.high = v;
        }
    }
    if (r.low && r.high && *r.low > *r.high)
        return "bad range '" + text + "': start above end";
    // The caller's range is written only here, so a refused text leaves it as it was.
    range = r;
    return "";
}

std::string format_range(const Range &r) {
    std::string s = r.inside ? "@" : "";
    s += r.low ? format_number(*r.low) : "~";
    s += ":";
    if (r.high)
        s += format_number(*r.high);
    return s;
}

bool alerts(const Range &r, int64_t v) {
    // Both ends belong to the range: a value equal to an end raises no alert normally, but does
    // with "@". A missing end is met by every value.
    bool within = (!r.low || v >= *r.low) && (!r.high || v <= *r.high);
    return r.inside ? within : !within;
}

std::string parse_threshold(const std::string &arg, bool critical, Thresholds &t) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return "ITEM=RANGE expected, not '" + arg + "'";
    const ItemInfo *info = find_item(arg.substr(0, eq));
    if (!info)
        return "unknown item '" + arg.substr(0, eq) + "' (items: " + sensor_names() + ")";
    // Parsed into a local first, so a refused range leaves t alone. Naming an item again replaces
    // its earlier range.
    Range r;
    std::string err = parse_range(arg.substr(eq + 1), r);
    if (!err.empty())
        return std::string(info->sensor) + ": " + err;
    (critical ? t.critical : t.warning)[info->item] = r;
    return "";
}

// Each item collects its own state and problem text through add(). Performance data is written for
// every item, monitored or not.
CheckResult evaluate(const Snapshot &s, const Thresholds &t) {
    CheckResult result;
    std::vector<std::string> problems;
    std::string perf;
    int judged = 0;
    for (int i = 0; i < item_count; ++i) {
        const ItemInfo &info = items[i];
        const Item &it = s.item[i];
        const KindInfo &k = kind_info(info.kind);
        CheckState state = check_ok;
        std::string problem;
        auto add = [&](CheckState st, const std::string &text) {
            state = worse(state, st);
            problem += (problem.empty() ? "" : ", ") + text;
        };

        Range crit;
        // With a range given by the user, board_range() is not called, so unreadable board limits
        // do not matter for that item.
        const bool have_crit = t.critical[i] || board_range(info, it, crit);
        if (t.critical[i])
            crit = *t.critical[i];
        const bool have_warn = t.warning[i].has_value();
        const Range warn = have_warn ? *t.warning[i] : Range{};
        const bool monitored = it.monitored.read && it.monitored.value;

        // A failed read of the setup bit makes the item UNKNOWN; otherwise it would pass silently
        // as one that is not monitored.
        if (!it.monitored.read) {
            add(check_unknown, "monitored state unreadable");
        } else if (monitored) {
            ++judged;
            if (info.event >= 0 && it.alarm.read && it.alarm.value)
                add(check_critical, "ALARM");
            if (!it.reading.read) {
                add(check_unknown, "reading unreadable");
            } else {
                const int64_t v = thousandths(info.kind, it.reading.value);
                const std::string value = with_unit(info.kind, v);
                // At most one of these applies. With critical ~:70 and warning ~:60, a reading of
                // 65 warns, while 71 breaks both ranges but is reported only as critical.
                if (!have_crit)
                    add(check_unknown, "limits unreadable");
                else if (alerts(crit, v))
                    add(check_critical, value + " " + why(info.kind, crit, v));
                else if (have_warn && alerts(warn, v))
                    add(check_warning, value + " " + why(info.kind, warn, v));
            }
            // A negative event means the item has no event bit, so there is no alarm whose failed
            // read could count.
            if (info.event >= 0 && !it.alarm.read)
                add(check_unknown, "alarm unreadable");
        }
        result.state = worse(result.state, state);
        if (state != check_ok)
            problems.push_back(std::string(info.sensor) + " " + problem);

        // label=value[UOM];warn;crit;  (thresholds only where they apply)
        perf += (perf.empty() ? "" : " ") + std::string(info.sensor) + "=";
        if (it.reading.read)
            perf += format_value(info.kind, it.reading.value) + k.perf_unit;
        else
            perf += "U";
        // The semicolons stay when a threshold is left out, because the fields are told apart by
        // position.
        perf += ";" + (monitored && have_warn ? format_range(warn) : "");
        perf += ";" + (monitored && have_crit ? format_range(crit) : "");
        perf += ";";
    }

    std::string summary;
    if (!s.opened) {
        // Assigned rather than passed through worse(), where UNKNOWN would lose to any WARNING or
        // CRITICAL already found.
        result.state = check_unknown;
        summary = "monitor driver not open";
    } else if (problems.empty()) {
        summary = std::to_string(judged) + " monitored items within limits";
    } else {
        for (const std::string &p : problems)
            summary += (summary.empty() ? "" : ", ") + p;
    }
    result.line = std::string("ZQ ") + state_names[result.state] + " - " + summary + " | " + perf;
    return result;
}

// Ends in a newline, unlike CheckResult::line, and carries no performance data.
std::string check_unknown_line(const std::string &why) {
    return "ZQ UNKNOWN - " + why + "\n";
}

} // namespace zqmon
