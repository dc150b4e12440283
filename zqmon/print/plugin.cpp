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

// The range a monitoring agent is shown for a fan: a stopped fan is
// critical whatever its limit reads, so 0 rpm is never inside it.
Range shown_critical(Kind k, Range r) {
    if (k == Kind::fan && !r.inside && (!r.low || *r.low < 1000))
        r.low = 1000;
    return r;
}

std::string perf_item(const Snapshot &s, const Judged &j, int i) {
    const ReadingInfo &info = readings[i];
    const Item &it = s.item[i];
    const KindInfo &k = kind_info(info.kind);
    std::string p = std::string(info.name) + "=";
    if (it.reading.read && j.state != State::fault && j.marker != "N/A")
        p += fixed(it.reading.value, k.scale_digits, k.scale_digits) + k.perf_unit;
    else
        p += "U";
    p += ";" + (j.warning ? format_range(*j.warning, decimals_of(info.kind)) : "");
    p += ";" + (j.critical
                    ? format_range(shown_critical(info.kind, *j.critical), decimals_of(info.kind))
                    : "");
    return p + ";;";
}

} // namespace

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
