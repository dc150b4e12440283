// `zqmon check`: the monitoring-plugin result of one snapshot.
//
// States 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN; the worst item decides
// (CRITICAL > WARNING > UNKNOWN > OK). A monitored item is CRITICAL when its
// event bit is set or its reading is outside its critical range, WARNING
// when outside its warning range, UNKNOWN when a value it needs could not be
// read. Items whose setup bit is clear are not judged.
//
// Ranges are the plugin convention, inclusive at both ends, in the item's
// unit (volts with up to three decimals, rpm, degrees Celsius):
//   "10" is 0..10, "5:" 5..infinity, "~:10" -infinity..10, "-5.5:-4.5",
//   and a leading "@" alerts inside the range instead of outside.
// Default critical ranges come from the board's limits: voltages min..max,
// fans limit.. (a fan below its limit), temperatures ~..limit.
#pragma once

#include "exit_codes.h"
#include "snapshot.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zqmon {

// A range in thousandths of the item's unit (millivolts, milli-rpm,
// milli-degrees), so that volts compare exactly.
struct Range {
    bool inside = false;              // "@": alert when inside
    std::optional<int64_t> low, high; // none: infinite
};

// "" on success, else what is wrong with the text.
std::string parse_range(const std::string &text, Range &range);
std::string format_range(const Range &range);
// Whether a value (thousandths) raises the range's alert.
bool alerts(const Range &range, int64_t value);

struct Thresholds {
    std::optional<Range> warning[item_count];
    std::optional<Range> critical[item_count]; // none: from the board's limits
};

// "ITEM=RANGE" into t; "" on success, else what is wrong.
std::string parse_threshold(const std::string &arg, bool critical, Thresholds &t);

struct CheckResult {
    CheckState state = check_ok;
    std::string line; // "ZQ OK - ... | perfdata", without a newline
};

CheckResult evaluate(const Snapshot &s, const Thresholds &t);

// The UNKNOWN line for an error that prevented the check.
std::string check_unknown_line(const std::string &why);

} // namespace zqmon
