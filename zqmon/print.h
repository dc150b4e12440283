// The printers: one snapshot as the table of `zqmon show`, the JSON of
// `zqmon show --json`, or the exposition text of one watch round. None of
// them touches the driver; each lives in its own file (table.cpp, json.cpp,
// expo.cpp).
#pragma once

#include "snapshot.h"

#include <cstdint>
#include <string>

namespace zqmon {

// The text table: driver version, one line per item (label, value and
// unit, limits, marks), then the other state, all lined up. degree: the
// console shows "°C"; otherwise temperatures print as "C".
std::string print_table(const Snapshot &s, bool degree);

// The watchdog lines alone (`zqmon wdt`).
std::string print_wdt(const Snapshot &s);

// The JSON document. Its shape is documented in the README and kept
// stable: values that could not be read are null.
std::string print_json(const Snapshot &s);

// What the watch loop knows beyond the round's snapshot.
struct RoundCounters {
    bool up = false;                 // every read of this round succeeded
    std::uint64_t failed_rounds = 0; // rounds so far that were not up, this one included
    std::int64_t last_success = 0;   // Unix seconds of the last up round, 0 when none yet
    int interval = 0;                // seconds between rounds, 0: not watching (no sample)
};

// The text that the exporters' textfile collectors read: UTF-8 without a
// byte-order mark, LF line endings, a final newline, no timestamps on
// samples.
std::string exposition(const Snapshot &snap, const RoundCounters &counters);

} // namespace zqmon
