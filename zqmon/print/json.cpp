/*
 * Builds the JSON documents zqmon prints from a snapshot of the driver's values and the verdict on
 * them. The full status goes from print_json through document, which fills one object section by
 * section, to text, which dumps it; the watchdog, event and history printers build shorter
 * documents of their own. They all start from head, so schema, program version, time and host come
 * first. A value that was not read is written as null, so a reader can tell a failed read from a
 * real 0. Keys come out in the order they are set, because Json is the ordered variant.
 */
#include "print/output.h"

#include "core/items.h"
#include "core/time.h"
#include "os/platform.h"
#include "rules/status_file.h"

#include <nlohmann/json.hpp>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

// The document's shape (docs/zqmon.schema.json); a reader checks it first.
constexpr int schema_version = 1;

Json number(const Value &v) {
    return v.read ? Json(v.value) : Json(nullptr);
}
Json flag(const Value &v) {
    return v.read ? Json(v.value != 0) : Json(nullptr);
}

// A value in its unit with the library's integer beside it.
Json measure(Kind k, const Value &v) {
    // A scale of 1 keeps the integer, so it prints without a decimal point. Any other scale
    // divides as double: a raw 12050 at scale 1000 gives 12.05 beside the 12050.
    const KindInfo &info = kind_info(k);
    Json j = Json::object();
    if (!v.read) {
        j["value"] = nullptr;
        j[info.raw] = nullptr;
    } else if (info.scale == 1) {
        j["value"] = v.value;
        j[info.raw] = v.value;
    } else {
        j["value"] = double(v.value) / info.scale;
        j[info.raw] = v.value;
    }
    return j;
}

Json range(const std::optional<Range> &r) {
    return r ? Json(format_range(*r)) : Json(nullptr);
}

void judged(Json &j, const Judged &v) {
    j["state"] = state_name(v.state);
    j["marker"] = v.marker;
    j["reason"] = v.why;
}

Json reading(const ReadingInfo &info, const Item &it, const Judged &v, const Config &c) {
    const KindInfo &k = kind_info(info.kind);
    Json j = Json::object();
    j["item"] = info.item;
    j["kind"] = k.name;
    j["label"] = label_of(c, info.item);
    // measure yields both the scaled and the raw number; they are taken apart here so that the
    // unit lands between them in the output order.
    Json m = measure(info.kind, it.reading);
    j["value"] = m["value"];
    j["unit"] = k.unit;
    j[k.raw] = m[k.raw];
    // Each limit named for what it bounds.
    if (info.kind == Kind::volt) {
        j["min"] = measure(info.kind, it.low);
        j["max"] = measure(info.kind, it.high);
    } else {
        // For a fan the single limit is the lowest allowed speed, for the other kinds that get
        // here it is the highest allowed value.
        j[info.kind == Kind::fan ? "min" : "max"] = measure(info.kind, it.limit);
    }
    j["monitored"] = flag(it.monitored);
    // Without an event bit the key is left out altogether, while null means that the bit exists
    // but was not read.
    if (info.event >= 0) // temp3 has no event bit
        j["alarm"] = flag(it.alarm);
    judged(j, v);
    // What the latched bit tells beyond the state (a configured range
    // judges without it): "" when the bit is clear.
    j["note"] = v.note;
    j["warning"] = range(v.warning);
    j["critical"] = range(v.critical);
    return j;
}

Json head(std::int64_t now) {
    Json j = Json::object();
    j["schema"] = schema_version;
    j["zqmon"] = zqmon_version;
    j["time"] = utc_time(now);
    // The PC the document is about: a fleet's views list many.
    static const std::string host = host_name();
    // The static looks the name up on the first call and keeps it for the life of the process.
    j["host"] = host;
    return j;
}

Json watchdog(const Snapshot &s, const Judged &v, const Config &c) {
    Json wdt = Json::object();
    // Item numbers run through the readings first and then the flags, so a flag's item is
    // reading_count plus its flag number. The verdict's item array is indexed the same way.
    wdt["label"] = label_of(c, reading_count + flag_wdt);
    wdt["running"] = flag(s.wdt.running);
    wdt["counter"] = number(s.wdt.counter);
    wdt["timeout"] = flag(s.wdt.timeout);
    wdt["alarm"] = flag(s.wdt.alarm);
    wdt["mask2"] = flag(s.wdt.mask[0]);
    wdt["mask3"] = flag(s.wdt.mask[1]);
    judged(wdt, v);
    return wdt;
}

std::string text(const Json &j) {
    return j.dump(2) + "\n";
}

} // namespace

namespace {
// Declared ahead because both print_json overloads call it before its body. The unnamed namespace
// that holds the body is the same one within this source file.
Json document(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now);
} // namespace

std::string print_json(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now) {
    // An unopened snapshot has no values to show, so the short unreachable document replaces the
    // full one.
    if (!s.opened)
        return print_unreachable_json(v.why, now);
    return text(document(s, v, c, now));
}

std::string print_json(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now,
                       const std::vector<RuleStatus> &rules) {
    if (!s.opened) {
        // The unreachable document is only available as text, so it is parsed back to append the
        // rules; the ordered type keeps its keys in place and rules last.
        Json j = Json::parse(print_unreachable_json(v.why, now));
        j["rules"] = rules_json(rules);
        return text(j);
    }
    Json j = document(s, v, c, now);
    j["rules"] = rules_json(rules);
    return text(j);
}

namespace {
Json document(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now) {
    Json j = head(now);
    j["state"] = state_name(v.state);
    j["reason"] = v.reason;
    Json drv = Json::object();
    drv["reachable"] = true;
    // A string, so that 2 and 10 give "2.10" and not the number 2.1. It needs both halves; if one
    // was not read this is null, and major and minor below still show the other.
    drv["version"] = s.version_major.read && s.version_minor.read
                         ? Json(std::to_string(s.version_major.value) + "." +
                                std::to_string(s.version_minor.value))
                         : Json(nullptr);
    drv["major"] = number(s.version_major);
    drv["minor"] = number(s.version_minor);
    j["driver"] = drv;

    Json values = Json::object();
    // The readings table, the snapshot's items and the verdict's items share this index, so their
    // order must agree.
    for (int i = 0; i < reading_count; ++i)
        values[readings[i].name] = reading(readings[i], s.item[i], v.item[i], c);
    j["readings"] = values;
    j["watchdog"] = watchdog(s, v.item[reading_count + flag_wdt], c);

    Json outs = Json::object();
    for (int n = 0; n < 3; ++n)
        outs["out" + std::to_string(n + 1)] = flag(s.out[n]);
    j["outputs"] = outs;

    Json inputs = Json::object();
    for (int n = 0; n < 2; ++n) {
        // Adding n relies on the second input's flag number following flag_uin1 directly.
        const int item = reading_count + flag_uin1 + n;
        Json in = Json::object();
        in["label"] = label_of(c, item);
        in["value"] = number(s.input[n].value);
        in["masked"] = flag(s.input[n].mask);
        in["alarm"] = flag(s.input[n].alarm);
        judged(in, v.item[item]);
        inputs[item_name(item)] = in;
    }
    j["inputs"] = inputs;
    j["reset_mask"] = flag(s.reset_mask);
    Json ide = Json::object();
    ide["label"] = label_of(c, reading_count + flag_ide);
    ide["error"] = flag(s.ide_err);
    ide["hard"] = Json::array({flag(s.ide_hard[0]), flag(s.ide_hard[1])});
    judged(ide, v.item[reading_count + flag_ide]);
    j["ide"] = ide;
    j["buzzer"] = flag(s.buzzer);
    j["failed_reads"] = s.requests_failed;
    return j;
}
} // namespace

std::string print_json(const Snapshot &s) {
    // A default Config and a time of 0 make the result depend on the snapshot alone, apart from
    // the host name.
    Config c;
    return print_json(s, judge(s, c), c, 0);
}

std::string print_wdt_json(const Snapshot &s, const Config &c, std::int64_t now) {
    // Only the watchdog flag is judged, so state and reason here speak for it and not for the
    // whole board. A reason of "x" is written as "wdt x"; an ok state gives "".
    const Judged v = judge_flag(s, c, flag_wdt);
    Json j = head(now);
    j["state"] = state_name(v.state);
    j["reason"] = v.state == State::ok ? "" : "wdt " + v.why;
    j["driver"] = Json{{"reachable", true}};
    j["watchdog"] = watchdog(s, v, c);
    j["failed_reads"] = s.requests_failed;
    return text(j);
}

std::string print_events_json(const Snapshot &s, const Config &, std::int64_t now) {
    Json j = head(now);
    // Reachable is written without looking at s.opened, so this is for snapshots that were opened;
    // print_unreachable_json serves the others.
    j["driver"] = Json{{"reachable", true}};
    Json bits = Json::object();
    for (const EventInfo &e : events)
        bits[e.name] = flag(event_value(s, e.event));
    j["events"] = bits;
    j["failed_reads"] = s.requests_failed;
    return text(j);
}

std::string print_history_json(const std::vector<HistoryEntry> &rounds, int interval,
                               std::size_t capacity, std::int64_t now) {
    Json j = head(now);
    j["interval"] = interval;
    j["capacity"] = capacity;
    // Names and units are listed once, and each round then holds plain arrays in the same order:
    // values[i], states[i] and latched[i] belong to sensors[i].
    Json sensors = Json::array(), units = Json::array();
    for (const ReadingInfo &info : readings) {
        sensors.push_back(info.name);
        units.push_back(kind_info(info.kind).unit);
    }
    j["sensors"] = sensors;
    j["units"] = units;
    Json list = Json::array();
    for (const HistoryEntry &e : rounds) {
        Json values = Json::array(), states = Json::array(), latched = Json::array();
        for (int i = 0; i < reading_count; ++i) {
            // The history holds thousandths for every kind, so 3300 gives 3.3. A missed read still
            // pushes null, or the later values would shift to the wrong sensor.
            values.push_back(e.read[i] ? Json(double(e.milli[i]) / 1000) : Json(nullptr));
            states.push_back(state_name(e.state[i]));
            latched.push_back(e.latched[i]);
        }
        // latched: the event bit as the round found it, before the loop
        // cleared it, so a spike between two rounds stays in the history.
        list.push_back(Json{{"time", e.time},
                            {"up", e.up},
                            {"values", values},
                            {"states", states},
                            {"latched", latched}});
    }
    j["rounds"] = list;
    // Compact: an hour of rounds is the largest answer zqmon gives.
    return j.dump() + "\n";
}

std::string print_unreachable_json(const std::string &error, std::int64_t now) {
    Json j = head(now);
    j["state"] = state_name(State::unknown);
    j["reason"] = error;
    j["driver"] = Json{{"reachable", false}, {"error", error}};
    return text(j);
}

} // namespace zqmon
