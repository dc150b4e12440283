/*
 * Ties sensor and event names to the library's numbers, and looks up, lists and formats by these
 * tables. Lookups and name lists walk the same rows, so a new row reaches both. Row order matters:
 * kind_info indexes kinds by the Kind value, and event_value takes an event below 11 as its item's
 * index.
 */
#include "items.h"

#include <cstdlib>

namespace zqmon {

// Item numbers and event numbers of the library; temperature item 11 has no
// event bit (event 11 is universal input 1).
const ItemInfo items[item_count] = {
    {"in0", 0, Kind::volt, 0, "voltage 1"},
    {"in1", 1, Kind::volt, 1, "voltage 2"},
    {"in2", 2, Kind::volt, 2, "voltage 3"},
    {"in3", 3, Kind::volt, 3, "voltage 4"},
    {"in4", 4, Kind::volt, 4, "voltage 5"},
    {"in5", 5, Kind::volt, 5, "voltage 6"},
    {"fan1", 6, Kind::fan, 6, "fan 1"},
    {"fan2", 7, Kind::fan, 7, "fan 2"},
    {"fan3", 8, Kind::fan, 8, "fan 3"},
    {"temp1", 9, Kind::temp, 9, "temperature 1"},
    {"temp2", 10, Kind::temp, 10, "temperature 2"},
    {"temp3", 11, Kind::temp, -1, "temperature 3"},
};

namespace {
// Rows follow the order of Kind's values. The degree sign is a separate literal because the C
// would otherwise be read as another hex digit.
const KindInfo kinds[] = {
    {"voltage", "V", "V", "millivolts", 1000, 2, "V"},
    {"fan", "RPM", "RPM", "rpm", 1, 0, ""},
    {"temperature",
     "\xC2\xB0"
     "C",
     "C", "celsius", 1, 0, ""},
};
} // namespace

const KindInfo &kind_info(Kind kind) {
    return kinds[static_cast<int>(kind)];
}

const ItemInfo *find_item(const std::string &sensor) {
    for (const ItemInfo &i : items)
        if (sensor == i.sensor)
            return &i;
    return nullptr;
}

std::string sensor_names() {
    std::string s;
    for (const ItemInfo &i : items)
        s += (s.empty() ? "" : ", ") + std::string(i.sensor);
    return s;
}

const EventInfo event_items[event_count] = {
    {"in0", 0},  {"in1", 1},  {"in2", 2},   {"in3", 3},    {"in4", 4},   {"in5", 5},   {"fan1", 6},
    {"fan2", 7}, {"fan3", 8}, {"temp1", 9}, {"temp2", 10}, {"uin1", 11}, {"uin2", 12}, {"wdt", 13},
};

const EventInfo *find_event(const std::string &name) {
    for (const EventInfo &e : event_items)
        if (name == e.name)
            return &e;
    return nullptr;
}

std::string event_names() {
    std::string s;
    for (const EventInfo &e : event_items)
        s += (s.empty() ? "" : ", ") + std::string(e.name);
    return s;
}

// The result refers into s and lives no longer than it. Callers must rule out -1 (temp3) first, as
// it would index before the array.
const Value &event_value(const Snapshot &s, int event) {
    if (event == 13)
        return s.wdt.alarm;
    if (event >= 11)
        return s.input[event - 11].alarm;
    return s.item[event].alarm; // events 0..10 are items 0..10
}

std::string format_value(Kind kind, int raw, bool sign) {
    const KindInfo &k = kind_info(kind);
    long long v = raw, mag = std::llabs(v);
    std::string text;
    if (k.scale == 1000) {
        // Halves round away from zero: 12345 mV gives 1235, printed 12.35.
        long long hundredths = (mag + 5) / 10; // mV to hundredths of a volt
        std::string frac = std::to_string(hundredths % 100);
        text = std::to_string(hundredths / 100) + "." + (frac.size() < 2 ? "0" : "") + frac;
        // The sign is judged on the rounded value, so -4 mV prints 0.00 without a minus.
        mag = hundredths;
    } else {
        text = std::to_string(mag);
    }
    if (v < 0 && mag != 0)
        return "-" + text;
    return (sign ? "+" : "") + text;
}

} // namespace zqmon
