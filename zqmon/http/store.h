// The HTTP side's store, which the watch loop fills once per round: the round's
// exposition text, status document and PRTG result, rendered by the same
// printers as the textfile, `show --json` and `check --format prtg`, and a
// compact entry for the history.
// The HTTP threads read only this store, never the driver: any number of
// scrapers costs the board no request beyond the round's own.
#pragma once

#include "core/snapshot.h"
#include "judge/config.h"
#include "judge/verdict.h"
#include "os/platform.h"
#include "print/keepalive.h"
#include "print/output.h"
#include "rules/status.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace zqmon {

// The last round, whole; shared by the readers, replaced by the loop.
struct Round {
    std::int64_t time = 0;  // Unix seconds when the round was read
    bool reachable = false; // the driver answered
    bool up = false;        // every read of the round succeeded
    bool healthy = false;   // the driver answered and every required reading read
    std::string metrics;    // the textfile's exposition text
    // The `show --json` document; with a keepalive, its clients, files and
    // causes as the round judged them in its "keepalive" object (what
    // keepalive.json and zqmon wdt --json have).
    std::string status;
    std::string prtg; // the `check --format prtg` result
};

// The history keeps one hour at the interval, at least 60 rounds and at
// most 3600 (one hour of one-second rounds).
std::size_t history_capacity(int interval);

class RoundStore {
public:
    explicit RoundStore(int interval);

    // From the loop, once per round.
    void add(std::shared_ptr<const Round> round, const HistoryEntry &entry);

    // The last round, or nullptr before the first.
    std::shared_ptr<const Round> latest() const;
    // The rounds whose time is at or after since, oldest first.
    std::vector<HistoryEntry> history(std::int64_t since) const;

    int interval() const { return interval_; }
    std::size_t capacity() const { return capacity_; }

private:
    const int interval_;
    const std::size_t capacity_;
    mutable Mutex mutex_;
    std::shared_ptr<const Round> latest_;
    std::deque<HistoryEntry> history_;
};

// The round as the loop renders it: exposition, status document and PRTG
// result from the printers, the history entry from the snapshot and its verdict.
// up: the loop's verdict on the round (every read and the watchdog's
// request succeeded).
// The round's rules go into the status document as in `show --json`.
// healthy: the readings the keepalive requires read (watch/loop.h); latched:
// the readings' event bits before the round cleared them (none: the
// snapshot's). keepalive: the keepalive's record of the round, when one
// runs; it goes into the status document as its "keepalive" object.
void store_round(RoundStore &out, const Snapshot &snap, const Verdict &v, const Config &c,
                 const std::vector<RuleStatus> &rules, const std::string &metrics, bool up,
                 std::int64_t now, bool healthy = true,
                 const std::array<bool, reading_count> *latched = nullptr,
                 const KeepaliveRecord *keepalive = nullptr);

} // namespace zqmon
