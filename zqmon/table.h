// The text table of `zqmon show`: driver version, one line per item in the
// style of the Linux sensors tool, then the other state.
#pragma once

#include "snapshot.h"

#include <string>

namespace zqmon {

// degree: the console shows "°C"; otherwise temperatures print as "C".
std::string print_table(const Snapshot &s, bool degree);

// The watchdog lines alone (`zqmon wdt`).
std::string print_wdt(const Snapshot &s);

} // namespace zqmon
