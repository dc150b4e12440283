// PRTG's result for custom sensors (EXE/Script Advanced, HTTP Data
// Advanced): {"prtg": {"result": [channels], "text": ...}}, or
// {"prtg": {"error": 1, "text": ...}} when the board cannot be read.
//
// PRTG keys a channel by its name and takes its unit and limits only when
// it first sees it. So the names stay put (item and label), and the verdict
// travels in state channels whose limits never change: a threshold changed
// in zqmon.toml after the sensor was added still reaches PRTG through
// them, while the reading channels' limits stay as PRTG first took them.
#include "print/output.h"

#include "core/items.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

// PRTG keeps the first 2000 characters of a sensor's text.
constexpr std::size_t text_max = 2000;

std::string shortened(std::string text) {
    if (text.size() <= text_max)
        return text;
    std::size_t n = text_max - 3;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n; // not inside a UTF-8 sequence
    return text.substr(0, n) + "...";
}

// A value in its unit: volts with their decimals, rpm and degrees whole
// unless a configured range has decimals.
Json number(Kind k, std::int64_t milli) {
    if (k == Kind::volt || milli % 1000 != 0)
        return double(milli) / 1000.0;
    return milli / 1000;
}

// A range that alerts outside itself maps onto PRTG's limits, which alert
// above the maximum and below the minimum, both ends inside as in the
// judge. An "@" range (alert inside) has no such form: the state channel
// alone carries it.
void put_range(Json &ch, Kind k, const std::optional<Range> &r, const char *max_key,
               const char *min_key) {
    if (!r || r->inside)
        return;
    if (r->high)
        ch[max_key] = number(k, *r->high);
    if (r->low)
        ch[min_key] = number(k, *r->low);
}

Json reading_channel(const Snapshot &s, const Judged &j, const Config &c, int i) {
    const ReadingInfo &info = readings[i];
    const int raw = s.item[i].reading.value;
    Json ch = Json::object();
    ch["channel"] = std::string(info.name) + " (" + label_of(c, i) + ")";
    switch (info.kind) {
    case Kind::volt:
        ch["value"] = double(raw) / kind_info(info.kind).scale;
        ch["float"] = 1;
        ch["unit"] = "Custom";
        ch["customunit"] = kind_info(info.kind).unit_ascii;
        break;
    case Kind::fan:
        ch["value"] = raw;
        ch["unit"] = "Custom";
        ch["customunit"] = kind_info(info.kind).unit_ascii;
        break;
    case Kind::temp:
        ch["value"] = raw;
        ch["unit"] = "Temperature";
        break;
    }
    std::optional<Range> critical;
    if (j.critical)
        critical = shown_critical(info.kind, *j.critical);
    put_range(ch, info.kind, critical, "limitmaxerror", "limitminerror");
    put_range(ch, info.kind, j.warning, "limitmaxwarning", "limitminwarning");
    if (ch.contains("limitmaxerror") || ch.contains("limitminerror") ||
        ch.contains("limitmaxwarning") || ch.contains("limitminwarning"))
        ch["limitmode"] = 1;
    return ch;
}

// A state as the plugin's exit code: 0 ok, 1 warning, 2 critical or fault,
// 3 unknown. Above 0 is a warning, above 1 an error: PRTG's down for what
// zqmon cannot vouch for, as for what is critical.
Json state_channel(const std::string &name, State st) {
    Json ch = Json::object();
    ch["channel"] = name;
    ch["value"] = check_code(st);
    ch["limitmode"] = 1;
    ch["limitmaxwarning"] = 0;
    ch["limitmaxerror"] = 1;
    ch["limitwarningmsg"] = "zqmon: warning";
    ch["limiterrormsg"] = "zqmon: critical, fault or unknown";
    return ch;
}

std::string printed(const Json &doc) {
    // ASCII only: the probe reads a script's output in no known code page.
    return doc.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
}

} // namespace

std::string print_prtg(const Snapshot &s, const Verdict &v, const Config &c) {
    if (!v.reachable)
        return print_prtg_error(v.why);
    const CheckResult r = check_result(s, v, c);
    Json result = Json::array();
    // The first channel is the sensor's primary one: the board's state.
    result.push_back(state_channel("board state", v.state));
    for (int i = 0; i < reading_count; ++i) {
        const Judged &j = v.item[i];
        // Unread and fault values are no measurement: no value this scan.
        if (j.state != State::ignored && s.item[i].reading.read && j.state != State::fault)
            result.push_back(reading_channel(s, j, c, i));
    }
    for (int i = 0; i < item_count; ++i)
        if (v.item[i].judged())
            result.push_back(state_channel(std::string(item_name(i)) + " state", v.item[i].state));
    Json doc = Json::object();
    doc["prtg"]["result"] = result;
    doc["prtg"]["text"] = shortened(r.line.substr(0, r.line.find(" | ")));
    return printed(doc);
}

std::string print_prtg_error(const std::string &why) {
    Json doc = Json::object();
    doc["prtg"]["error"] = 1;
    doc["prtg"]["text"] = shortened("ZQ UNKNOWN - " + why);
    return printed(doc);
}

} // namespace zqmon
