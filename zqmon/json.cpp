/*
 * Turns one Snapshot into the indented JSON text that print_json returns. The helpers number, flag
 * and measure write null for a value that was not read, and item joins them with the kind's name,
 * unit and scale into one reading's object. print_json builds a section at a time and attaches it
 * to the root when it is filled. ordered_json keeps keys as inserted, so the order of the
 * assignments is the order in the output.
 */
#include "print.h"

#include "items.h"

#include <nlohmann/json.hpp>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

Json number(const Value &v) {
    return v.read ? Json(v.value) : Json(nullptr);
}
// A nonzero integer counts as true; unread stays null, so a consumer can tell "off" from "not
// known".
Json flag(const Value &v) {
    return v.read ? Json(v.value != 0) : Json(nullptr);
}

// A value in its unit with the library's integer beside it.
Json measure(Kind k, const Value &v) {
    const KindInfo &info = kind_info(k);
    Json j = Json::object();
    if (!v.read) {
        // Both keys are written even when unread, so the shape stays the same.
        j["value"] = nullptr;
        j[info.raw] = nullptr;
    } else if (info.scale == 1) {
        j["value"] = v.value;
        j[info.raw] = v.value;
    } else {
        // The cast comes first because an integer division would drop the fraction: 12050 at a
        // scale of 1000 gives 12.05.
        j["value"] = double(v.value) / info.scale;
        j[info.raw] = v.value;
    }
    return j;
}

Json item(const ItemInfo &info, const Item &it) {
    const KindInfo &k = kind_info(info.kind);
    Json j = Json::object();
    j["item"] = info.item;
    j["kind"] = k.name;
    j["label"] = info.help;
    // measure's object is taken apart here so that the unit lands between its two numbers.
    Json m = measure(info.kind, it.reading);
    j["value"] = m["value"];
    j["unit"] = k.unit;
    j[k.raw] = m[k.raw];
    if (info.kind == Kind::volt) {
        j["min"] = measure(info.kind, it.low);
        j["max"] = measure(info.kind, it.high);
    } else {
        j["limit"] = measure(info.kind, it.limit);
    }
    j["monitored"] = flag(it.monitored);
    // temp3 has no event bit: it never alarms.
    j["alarm"] = info.event < 0 ? Json(false) : flag(it.alarm);
    return j;
}

} // namespace

std::string print_json(const Snapshot &s) {
    Json j = Json::object();
    Json drv = Json::object();
    drv["version"] = s.version_major.read && s.version_minor.read
                         ? Json(std::to_string(s.version_major.value) + "." +
                                std::to_string(s.version_minor.value))
                         : Json(nullptr);
    drv["major"] = number(s.version_major);
    drv["minor"] = number(s.version_minor);
    j["driver"] = drv;

    Json readings = Json::object();
    for (int i = 0; i < item_count; ++i)
        readings[items[i].sensor] = item(items[i], s.item[i]);
    j["readings"] = readings;

    Json wdt = Json::object();
    wdt["running"] = flag(s.wdt.running);
    wdt["counter"] = number(s.wdt.counter);
    wdt["timeout"] = flag(s.wdt.timeout);
    wdt["alarm"] = flag(s.wdt.alarm);
    // mask[0] belongs to the key mask2 and mask[1] to mask3: the names are two ahead of the index.
    wdt["mask2"] = flag(s.wdt.mask[0]);
    wdt["mask3"] = flag(s.wdt.mask[1]);
    j["watchdog"] = wdt;

    Json outs = Json::object();
    for (int n = 0; n < 3; ++n)
        outs["out" + std::to_string(n + 1)] = flag(s.out[n]);
    j["outputs"] = outs;

    Json inputs = Json::object();
    for (int n = 0; n < 2; ++n) {
        Json in = Json::object();
        in["value"] = number(s.input[n].value);
        in["masked"] = flag(s.input[n].mask);
        in["alarm"] = flag(s.input[n].alarm);
        inputs["uin" + std::to_string(n + 1)] = in;
    }
    j["inputs"] = inputs;
    j["reset_mask"] = flag(s.reset_mask);
    Json ide = Json::object();
    ide["error"] = flag(s.ide_err);
    ide["hard"] = Json::array({flag(s.ide_hard[0]), flag(s.ide_hard[1])});
    j["ide"] = ide;
    j["buzzer"] = flag(s.buzzer);
    j["failed_reads"] = s.requests_failed;
    // dump throws on strings that are not valid UTF-8.
    return j.dump(2) + "\n";
}

} // namespace zqmon
