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

// What a latched bit says happened: the reading went past the board's
// limit between two reads ("was above 70 C").
std::string was_past(const ReadingInfo &info, const Item &it) {
    Range board;
    if (!board_range(info, it, board))
        return "was past its limit (latched)";
    if (info.kind == Kind::volt)
        return "was outside " + with_unit(info.kind, *board.low) + ".." +
               with_unit(info.kind, *board.high) + " (latched)";
    return std::string("was ") + (info.kind == Kind::fan ? "below " : "above ") +
           with_unit(info.kind, info.kind == Kind::fan ? *board.low : *board.high) + " (latched)";
}

Judged judge_reading(const Snapshot &s, const Config &config, int i) {
    const ItemConfig &c = config.item[i];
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
    // A configured critical range replaces the board's limit: the chip's
    // latch, set at that limit, is then only information.
    const bool board_judges = !c.critical;
    j.warning = c.warning;
    Range crit;
    if (c.critical)
        crit = *c.critical;
    else if (!board_range(info, it, crit))
        return unknown("limits unreadable");
    j.critical = crit;
    if (!it.reading.read)
        return unknown("reading unreadable");
    if (board_judges && info.event >= 0 && !it.alarm.read)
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
    } else if (c.warning && alerts(*c.warning, v)) {
        j.state = State::warning;
        outside(j, info.kind, *c.warning, v);
    } else {
        j.state = State::ok;
    }
    j.latched = info.event >= 0 && it.alarm.read && it.alarm.value;
    if (j.latched) {
        // The reading is back (a reading still past its range says more):
        // the bit tells of a crossing between two reads, which the watch
        // loop records and clears; alone it is the configured reminder.
        j.note = was_past(info, it);
        if (board_judges && j.state == State::ok && config.latched_state != State::ok) {
            j.state = config.latched_state;
            j.marker = "ALARM";
            j.why = j.note;
        }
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
    j.latched = j.state != State::ok;
    return j;
}

} // namespace

Judged judge_flag(const Snapshot &s, const Config &c, FlagItem flag) {
    const ItemConfig &sc = c.item[reading_count + flag];
    switch (flag) {
    case flag_wdt: {
        // One phrase: the time-out flag and its event bit tell of one reset.
        Judged j = flag_verdict(sc, {{&s.wdt.timeout, "timed out"}, {&s.wdt.alarm, "latched"}});
        if (j.why == "timed out, latched")
            j.why = "timed out (latched)";
        else if (j.why == "latched")
            j.why = "timed out (latched)";
        return j;
    }
    case flag_uin1:
    case flag_uin2:
        return flag_verdict(sc, {{&s.input[flag - flag_uin1].alarm, "latched"}});
    default: {
        // One phrase for the item: "error flag and hard bits 0 and 1 set".
        Judged j = flag_verdict(sc, {{&s.ide_err, "error flag"},
                                     {&s.ide_hard[0], "hard bit 0"},
                                     {&s.ide_hard[1], "hard bit 1"}});
        if (j.state != State::ok && j.marker == "ALARM") {
            const bool err = s.ide_err.value, h0 = s.ide_hard[0].value, h1 = s.ide_hard[1].value;
            const std::string hard = h0 && h1 ? "hard bits 0 and 1"
                                     : h0     ? "hard bit 0"
                                     : h1     ? "hard bit 1"
                                              : "";
            j.why = (err ? std::string("error flag") : "") + (err && !hard.empty() ? " and " : "") +
                    hard + " set";
        }
        return j;
    }
    }
}

Verdict judge(const Snapshot &s, const Config &c) {
    Verdict v;
    v.reachable = s.opened;
    if (!s.opened) {
        v.state = State::unknown;
        v.why = v.reason = "monitor driver not open";
        return v;
    }
    v.state = State::ok;
    int readings = 0;
    for (int i = 0; i < item_count; ++i) {
        Judged &j = v.item[i];
        j = i < reading_count ? judge_reading(s, c, i)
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
    v.reason = v.why;
    for (State st : {State::critical, State::fault, State::warning, State::unknown})
        for (int i = 0; v.state != State::ok && i < item_count; ++i)
            if (v.item[i].state == st)
                v.reason += (v.reason.empty() ? "" : "; ") + std::string(item_name(i)) +
                            (v.item[i].why.empty() ? "" : " " + v.item[i].why);
    return v;
}

} // namespace zqmon
