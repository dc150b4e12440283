#include "print/output.h"

#include "core/items.h"
#include "core/text.h"

#include <vector>

namespace zqmon {

namespace {

const char *const plugin_states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// Volts with three decimals, the library's own precision, so that a value
// at its limit never reads as outside its own range.
int decimals_of(Kind k) {
    return k == Kind::volt ? 3 : -1;
}

// A range is shown only where its verdict on the value agrees with the
// item's state: an agent that judges the value by it then reaches the
// state the check reports, never another.
bool agrees(const Range &r, bool read, int64_t value, bool at_least) {
    return !read || alerts(r, value) == at_least;
}

std::string perf_item(const Snapshot &s, const Judged &j, int i) {
    const ReadingInfo &info = readings[i];
    const Item &it = s.item[i];
    const KindInfo &k = kind_info(info.kind);
    std::string p = std::string(info.name) + "=";
    // A value read is a value shown, even when its limits could not be
    // read (the state then says unknown); what a sensor reads with its
    // diode open is no value.
    const bool read = it.reading.read && j.marker != "FAULT";
    const int64_t value = read ? to_milli(info.kind, it.reading.value) : 0;
    if (read)
        p += fixed(it.reading.value, k.scale_digits, k.scale_digits) + k.perf_unit;
    else
        p += "U";
    const bool critical = j.state == State::critical;
    const bool warning = critical || j.state == State::warning;
    p += ";";
    if (j.warning && agrees(*j.warning, read, value, warning) &&
        (!j.critical || critical || !alerts(*j.critical, value) || !read))
        p += format_range(*j.warning, decimals_of(info.kind));
    p += ";";
    if (j.critical) {
        const Range shown = shown_critical(info.kind, *j.critical);
        if (agrees(shown, read, value, critical))
            p += format_range(shown, decimals_of(info.kind));
    }
    return p + ";;";
}

} // namespace

// The range a monitoring agent is shown for a fan: a stopped fan is
// critical whatever its limit reads, so 0 rpm is never inside it.
Range shown_critical(Kind k, Range r) {
    if (k == Kind::fan && !r.inside && (!r.low || *r.low < 1000))
        r.low = 1000;
    return r;
}

CheckResult check_result(const Snapshot &s, const Verdict &v, const Config &) {
    CheckResult r;
    r.state = CheckState(check_code(v.state));
    std::string perf;
    for (int i = 0; i < reading_count; ++i)
        if (v.item[i].state != State::ignored)
            perf += (perf.empty() ? "" : " ") + perf_item(s, v.item[i], i);

    // The worst first, each group named by its state.
    std::string summary;
    for (State st : {State::critical, State::fault, State::warning, State::unknown}) {
        std::string group;
        for (int i = 0; i < item_count; ++i) {
            const Judged &j = v.item[i];
            if (j.state == st)
                group += (group.empty() ? "" : ", ") + std::string(item_name(i)) +
                         (j.why.empty() ? "" : " " + j.why);
        }
        if (!group.empty())
            summary += (summary.empty() ? "" : "; ") + std::string(state_name(st)) + ": " + group;
    }
    if (!v.reachable)
        summary = v.why;
    else if (!v.why.empty())
        summary = v.why + (summary.empty() ? "" : "; " + summary);
    else if (summary.empty())
        summary = std::to_string(v.judged) + " items within limits";
    r.summary = summary;
    r.line = std::string("ZQ ") + plugin_states[r.state] + " - " + summary;
    r.line += " | " + perf;
    for (int i = 0; v.reachable && i < item_count; ++i) {
        const Judged &j = v.item[i];
        r.details += std::string(item_name(i)) + ": " + state_name(j.state) +
                     (j.why.empty() ? "" : " (" + j.why + ")") + "\n";
    }
    return r;
}

std::string check_unknown_line(const std::string &why) {
    return "ZQ UNKNOWN - " + escape_text(why) + "\n";
}

} // namespace zqmon
