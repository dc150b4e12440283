// What zqmon watches, as tables: one table each, read by every printer,
// the judge and the help text.
//
// The words, the same in every name: an item is one thing zqmon watches
// and judges, by its name ("in0", "wdt"), and its index 0..item_count-1
// indexes every per-item array (Config::item, Verdict::item). The first
// reading_count items are the readings, with a value (in the library's
// item order, so the index is the library's item number and also indexes
// Snapshot::item); the others are the four flags. An event is one of the
// board's latched event bits, which some items have.
#pragma once

#include "zq_requests.h"

#include <cstdint>
#include <string>

namespace zqmon {

enum class Kind { volt, fan, temp };

// The twelve readings, in the library's item order.
struct ReadingInfo {
    const char *name; // "in0".."in5", "fan1".."fan3", "temp1".."temp3"
    int item;         // the library's item number
    Kind kind;
    int event;        // event item number, -1 when the item has none (temp3)
    const char *help; // what it is, for --help and the JSON
};

constexpr int reading_count = ZQ_TEMP_LAST + 1;
extern const ReadingInfo readings[reading_count];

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

// The library's integer in thousandths of the unit: millivolts stay, rpm
// and degrees times 1000, so that one integer type holds every kind
// exactly and compares with a range (range.h).
std::int64_t to_milli(Kind kind, int raw);

// The reading of a name ("in0", "fan2", "temp3"), or nullptr.
const ReadingInfo *find_reading(const std::string &name);

// The readings' names, comma separated, for error messages and help.
std::string reading_names();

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

// ---- every item: the readings, then the flags ------------------------------

// The four items that are flags on the board rather than readings.
enum FlagItem { flag_wdt, flag_uin1, flag_uin2, flag_ide, flag_count };
constexpr int item_count = reading_count + flag_count;

// "in0".."temp3", "wdt", "uin1", "uin2", "ide"; the index of a name or -1.
const char *item_name(int item);
int find_item(const std::string &name);
std::string item_names();
// The item's own description ("voltage 1", "watchdog"): its label unless
// the configuration gives one.
const char *item_help(int item);

// ---- the event bits ---------------------------------------------------------

// The event bits, by the library's event item number: the readings that
// have one, then the two universal inputs and the watchdog time-out.
struct EventInfo {
    const char *name; // "in0".."temp2", "uin1", "uin2", "wdt"
    int event;        // the library's event item number
};
constexpr int event_count = ZQ_EVENT_ITEMS;
extern const EventInfo events[event_count];

const EventInfo *find_event(const std::string &name);
std::string event_names();
// The event bit behind an item, -1 when it has none (temp3, ide).
int event_of(int item);

} // namespace zqmon
