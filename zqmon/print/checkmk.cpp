// The local-check lines that Checkmk's agent runs from its local folder:
// one service per line, STATE "NAME" METRICS DETAILS, one space between
// the parts. One service for the board and one per item: a service keeps
// its own history and its own acknowledgement, and a board that cannot be
// read leaves the board's line alone, in state 3 (the item services then
// go unknown in Checkmk, their lines missing).
#include "print/output.h"

#include "core/items.h"

#include <optional>
#include <string>

namespace zqmon {

namespace {

// A name in double quotes; the format has no escape, so a quote in a
// label becomes an apostrophe, and no text may break its line.
std::string one_line(std::string s, bool in_quotes) {
    for (char &ch : s) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
            ch = ' ';
        else if (in_quotes && ch == '"')
            ch = '\'';
    }
    return s;
}

std::string service(const std::string &name) {
    return "\"" + one_line("ZQ " + name, true) + "\"";
}

std::string line(State st, const std::string &name, const std::string &metrics,
                 const std::string &details) {
    return std::to_string(check_code(st)) + " " + service(name) + " " +
           (metrics.empty() ? "-" : metrics) + " " + one_line(details, false) + "\n";
}

// A threshold as Checkmk draws it: a number is an upper level, LOW:HIGH
// both. A lower level alone (a fan's) and an "@" range have no form and are
// left out; the state carries them.
std::string level(const std::optional<Range> &r, int decimals) {
    if (!r || r->inside || !r->high)
        return "";
    const std::string high = format_number(*r->high, decimals);
    return r->low ? format_number(*r->low, decimals) + ":" + high : high;
}

// name=value;warn;crit, the empty fields at its end left off.
std::string metric(const Snapshot &s, const Judged &j, int i) {
    const ReadingInfo &info = readings[i];
    const KindInfo &k = kind_info(info.kind);
    const int decimals = info.kind == Kind::volt ? 3 : -1;
    std::string m = std::string(info.name) + "=" +
                    fixed(s.item[i].reading.value, k.scale_digits, k.scale_digits) + ";" +
                    level(j.warning, decimals) + ";" +
                    level(j.critical ? std::optional<Range>(shown_critical(info.kind, *j.critical))
                                     : std::nullopt,
                          decimals);
    while (m.back() == ';')
        m.pop_back();
    return m;
}

std::string reading_details(const Snapshot &s, const Judged &j, int i, bool valued) {
    const KindInfo &k = kind_info(readings[i].kind);
    std::string d =
        valued ? fixed(s.item[i].reading.value, k.scale_digits, k.scale_digits) + " " + k.unit_ascii
               : "N/A";
    if (j.state == State::unmonitored)
        return d + ", not monitored (its setup bit is clear)";
    if (j.state != State::ok)
        d += ", " + std::string(state_name(j.state)) + (j.why.empty() ? "" : ": " + j.why);
    return d;
}

} // namespace

std::string print_checkmk(const Snapshot &s, const Verdict &v, const Config &c) {
    if (!v.reachable)
        return print_checkmk_unknown(v.why);
    const CheckResult r = check_result(s, v, c);
    std::string out = line(v.state, "board", "", r.summary);
    for (int i = 0; i < item_count; ++i) {
        const Judged &j = v.item[i];
        if (j.state == State::ignored)
            continue;
        const std::string name = std::string(item_name(i)) + " (" + label_of(c, i) + ")";
        if (i < reading_count) {
            const bool valued = s.item[i].reading.read && j.state != State::fault;
            out += line(j.state, name, valued ? metric(s, j, i) : "",
                        reading_details(s, j, i, valued || j.state == State::fault));
        } else {
            out += line(j.state, name, "",
                        j.state == State::ok ? "clear"
                                             : std::string(state_name(j.state)) +
                                                   (j.why.empty() ? "" : ": " + j.why));
        }
    }
    return out;
}

std::string print_checkmk_unknown(const std::string &why) {
    return line(State::unknown, "board", "", why);
}

} // namespace zqmon
