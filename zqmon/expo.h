// The exposition-text printer: one watch round as the text that the
// exporters' textfile collectors read (UTF-8 without a byte-order mark, LF
// line endings, a final newline, no timestamps on samples).
#pragma once

#include <cstdint>
#include <string>

#include "snapshot.h"

namespace zqmon {

// What the watch loop knows beyond the round's snapshot.
struct RoundCounters {
    bool up = false;                 // every read of this round succeeded
    std::uint64_t failed_rounds = 0; // rounds so far that were not up, this one included
    std::int64_t last_success = 0;   // Unix seconds of the last up round, 0 when none yet
    int interval = 0;                // seconds between rounds, 0: not watching (no sample)
};

std::string exposition(const Snapshot &snap, const RoundCounters &counters);

} // namespace zqmon
