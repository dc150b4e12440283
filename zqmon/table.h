// The text table of `zqmon show`: driver version, one line per item (label,
// value and unit, limits, marks), then the other state, all lined up.
#pragma once

#include "snapshot.h"

#include <string>

namespace zqmon {

// degree: the console shows "°C"; otherwise temperatures print as "C".
std::string print_table(const Snapshot &s, bool degree);

// The watchdog lines alone (`zqmon wdt`).
std::string print_wdt(const Snapshot &s);

} // namespace zqmon
