#include "judge/verdict.h"

#include "core/items.h"

#include <algorithm>

namespace zqmon {

namespace {

// The board's own limits as a critical range; false when one is unread.
bool board_range(const ReadingInfo &info, const Item &it, Range &r) {
    if (info.kind == Kind::volt) {
        if (!it.low.read || !it.high.read)
            return false;
        r.low = to_milli(info.kind, it.low.value);
        r.high = to_milli(info.kind, it.high.value);
        return true;
    }
    if (!it.limit.read)
        return false;
    (info.kind == Kind::fan ? r.low : r.high) = to_milli(info.kind, it.limit.value);
    return true;
}

std::string with_unit(Kind k, int64_t v) {
    return format_number(v) + " " + kind_info(k).unit_ascii;
}

// The marker and the reason of a value that raises a range's alert.
void outside(Judged &j, Kind k, const Range &r, int64_t v) {
    const std::string value = with_unit(k, v) + " ";
    if (r.inside) {
        j.marker = r.low && v >= *r.low ? "HIGH" : "LOW";
        j.why = value + "inside " + format_range(r);
    } else if (r.low && v < *r.low) {
        j.marker = "LOW";
        j.why = value + "below " + with_unit(k, *r.low);
    } else {
        j.marker = "HIGH";
        j.why = value + "above " + with_unit(k, *r.high);
    }
}

Judged judge_reading(const Snapshot &s, const ItemConfig &c, int i) {
    const ReadingInfo &info = readings[i];
    const Item &it = s.item[i];
    Judged j;
    if (c.ignore) {
        j.state = State::ignored;
        return j;
    }
    auto unknown = [&j](const char *why) {
        j.state = State::unknown;
        j.marker = "N/A";
        j.why = why;
        return j;
    };
    const bool explicit_range = c.warning || c.critical;
    if (!explicit_range) {
        if (!it.monitored.read)
            return unknown("monitored state unreadable");
        if (!it.monitored.value) {
            j.state = State::unmonitored;
            return j;
        }
    }
    j.warning = c.warning;
    Range crit;
    if (c.critical)
        crit = *c.critical;
    else if (!board_range(info, it, crit))
        return unknown("limits unreadable");
    j.critical = crit;
    if (!it.reading.read)
        return unknown("reading unreadable");
    if (info.event >= 0 && !it.alarm.read)
        return unknown("alarm unreadable");

    const int64_t v = to_milli(info.kind, it.reading.value);
    std::vector<int64_t> faults;
    if (c.fault)
        faults = *c.fault;
    else if (info.kind == Kind::temp)
        faults = {-128000}; // what the sensor reads with its diode open
    if (std::find(faults.begin(), faults.end(), v) != faults.end()) {
        j.state = State::fault;
        j.marker = "FAULT";
        j.why = with_unit(info.kind, v) + ": sensor fault";
    } else if (alerts(crit, v)) {
        j.state = State::critical;
        outside(j, info.kind, crit, v);
    } else if (info.kind == Kind::fan && v == 0) {
        j.state = State::critical;
        j.marker = "LOW";
        j.why = "stopped";
    } else if (info.event >= 0 && it.alarm.value) {
        // The chip latches the bit when the reading crosses its limit: a
        // reading still past it says more, so the bit alone shows only once
        // the reading is back.
        j.state = State::critical;
        j.marker = "ALARM";
        j.why = "latched";
    } else if (c.warning && alerts(*c.warning, v)) {
        j.state = State::warning;
        outside(j, info.kind, *c.warning, v);
    } else {
        j.state = State::ok;
    }
    return j;
}

// A flag set gives the configured state; any of its bits unread: unknown.
Judged flag_verdict(const ItemConfig &c,
                    std::initializer_list<std::pair<const Value *, const char *>> bits) {
    Judged j;
    if (c.ignore) {
        j.state = State::ignored;
        return j;
    }
    j.state = State::ok;
    for (const auto &[v, what] : bits)
        if (!v->read) {
            j.state = State::unknown;
            j.marker = "N/A";
            j.why = "unreadable";
            return j;
        }
    for (const auto &[v, what] : bits)
        if (v->value) {
            j.state = c.flag_state;
            j.marker = "ALARM";
            j.why += (j.why.empty() ? "" : ", ") + std::string(what);
        }
    return j;
}

} // namespace

Judged judge_flag(const Snapshot &s, const Config &c, FlagItem flag) {
    const ItemConfig &sc = c.item[reading_count + flag];
    switch (flag) {
    case flag_wdt:
        return flag_verdict(sc, {{&s.wdt.timeout, "timed out"}, {&s.wdt.alarm, "latched"}});
    case flag_uin1:
    case flag_uin2:
        return flag_verdict(sc, {{&s.input[flag - flag_uin1].alarm, "latched"}});
    default:
        return flag_verdict(sc, {{&s.ide_err, "IDE error flag set"},
                                 {&s.ide_hard[0], "hard IDE bit 0 set"},
                                 {&s.ide_hard[1], "hard IDE bit 1 set"}});
    }
}

Verdict judge(const Snapshot &s, const Config &c) {
    Verdict v;
    v.reachable = s.opened;
    if (!s.opened) {
        v.state = State::unknown;
        v.why = "monitor driver not open";
        return v;
    }
    v.state = State::ok;
    int readings = 0;
    for (int i = 0; i < item_count; ++i) {
        Judged &j = v.item[i];
        j = i < reading_count ? judge_reading(s, c.item[i], i)
                              : judge_flag(s, c, FlagItem(i - reading_count));
        if (j.judged()) {
            ++v.judged;
            readings += i < reading_count;
        }
        v.state = worse(v.state, j.state);
    }
    // The flags alone watch no reading: a board whose setup bits are all
    // clear would otherwise pass every check while nothing is watched.
    if (readings == 0 && !c.allow_none && state_rank(v.state) < state_rank(State::unknown)) {
        v.state = State::unknown;
        v.why = "no item monitored";
    }
    return v;
}

} // namespace zqmon
