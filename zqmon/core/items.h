// What zqmon knows about each kind of monitored item: its unit, the name of
// the library's raw integer, the names of its limits. One table, read by the
// item list in snapshot.h, every printer and the help text.
#pragma once

#include "core/snapshot.h"

#include <string>

namespace zqmon {

struct KindInfo {
    const char *name;       // "voltage", "fan", "temperature"
    const char *unit;       // "V", "RPM", "°C" (UTF-8)
    const char *unit_ascii; // the same where a console cannot show "°"
    const char *raw;        // the library's integer: "millivolts", "rpm", "celsius"
    int scale;              // raw units per unit: 1000 mV per V, else 1
    int scale_digits;       // the same as a power of ten: 3, else 0
    int decimals;           // shown in the table and the check line
    const char *perf_unit;  // unit of measure in performance data ("" for none)
};

const KindInfo &kind_info(Kind kind);

// The item of a sensor name ("in0", "fan2", "temp3"), or nullptr.
const ItemInfo *find_item(const std::string &sensor);

// The sensor names, comma separated, for error messages and help.
std::string sensor_names();

// The one fixed-point formatter of zqmon, without the C library: the text
// must not follow the host's locale (a decimal comma is no number to a
// monitoring agent or an exporter). value counts units of 10^-scale; it is
// shown with `decimals` decimals (at most scale), rounded half away from
// zero, and without a minus sign when that rounds to zero. trim: trailing
// zeros and a bare point dropped.
//   fixed(1505, 3, 2) "1.51"   fixed(-4, 3, 2) "0.00"   fixed(1500, 3, 3, true) "1.5"
std::string fixed(long long value, int scale, int decimals, bool trim = false);

// A raw value in its unit with the kind's decimals: 1504 mV -> "1.50",
// -5000 -> "-5.00"; rounded half away from zero. With sign: "+1.50".
std::string format_value(Kind kind, int raw, bool sign = false);

// The event bits, by the library's event item number: the items that have
// one, then the two universal inputs and the watchdog time-out.
struct EventInfo {
    const char *name; // "in0".."temp2", "uin1", "uin2", "wdt"
    int event;        // the library's event item number
};
constexpr int event_count = ZQ_EVENT_ITEMS;
extern const EventInfo event_items[event_count];

const EventInfo *find_event(const std::string &name);
std::string event_names();
// Where the snapshot keeps an event bit.
const Value &event_value(const Snapshot &s, int event);

} // namespace zqmon
