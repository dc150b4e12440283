// The monitoring-plugin range syntax, shared by the command line (-w, -c)
// and the configuration file. Inclusive at both ends, in the item's unit
// (volts with up to three decimals, rpm, degrees Celsius):
//   "10" is 0..10, "5:" 5..infinity, "~:10" -infinity..10, "-5.5:-4.5",
//   and a leading "@" alerts inside the range instead of outside.
#pragma once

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

// What a range may look like, for error messages.
extern const char *const range_syntax;

// "" on success, else what is wrong with the text.
std::string parse_range(const std::string &text, Range &range);
// decimals: digits after the point (volts 3, so that perfdata and its
// thresholds share one precision); -1: as few as needed.
std::string format_range(const Range &range, int decimals = -1);
// Whether a value (thousandths) raises the range's alert.
bool alerts(const Range &range, int64_t value);

// A decimal with at most three decimals, into thousandths.
bool parse_number(const std::string &text, int64_t &thousandths);
std::string format_number(int64_t thousandths, int decimals = -1);

} // namespace zqmon
