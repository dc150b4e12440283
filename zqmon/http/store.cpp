/*
 * Turns each round into finished texts plus a compact history entry and keeps both behind one
 * mutex. store_round runs the printers before add takes the lock, so slow rendering does not hold
 * up a reader. A reader holding latest() keeps that round alive after add replaces it.
 */
#include "http/store.h"

#include "core/items.h"
#include "print/output.h"

#include <algorithm>

namespace zqmon {

// An interval of 10 gives 360 rounds; 120 gives 30, raised to 60; zero or less counts as 3600,
// which also avoids dividing by zero.
std::size_t history_capacity(int interval) {
    const int rounds = interval > 0 ? 3600 / interval : 3600;
    return std::size_t(std::clamp(rounds, 60, 3600));
}

RoundStore::RoundStore(int interval) : interval_(interval), capacity_(history_capacity(interval)) {}

void RoundStore::add(std::shared_ptr<const Round> round, const HistoryEntry &entry) {
    Locked hold(mutex_);
    latest_ = std::move(round);
    history_.push_back(entry);
    while (history_.size() > capacity_)
        history_.pop_front();
}

std::shared_ptr<const Round> RoundStore::latest() const {
    Locked hold(mutex_);
    return latest_;
}

std::vector<HistoryEntry> RoundStore::history(std::int64_t since) const {
    Locked hold(mutex_);
    auto first = std::find_if(history_.begin(), history_.end(),
                              [since](const HistoryEntry &e) { return e.time >= since; });
    // Copied under the lock, so the caller can walk the result while add drops old entries.
    return std::vector<HistoryEntry>(first, history_.end());
}

void store_round(RoundStore &out, const Snapshot &snap, const Verdict &v, const Config &c,
                 const std::vector<RuleStatus> &rules, const std::string &metrics, bool up,
                 std::int64_t now, bool healthy, const std::array<bool, reading_count> *latched,
                 const KeepaliveRecord *keepalive) {
    auto round = std::make_shared<Round>();
    round->time = now;
    round->reachable = snap.opened && snap.version_major.read;
    round->up = up;
    // A caller's healthy cannot stand when the version was not read.
    round->healthy = round->reachable && healthy;
    round->metrics = metrics;
    round->status = print_json(snap, v, c, now, rules);
    if (keepalive)
        round->status = with_keepalive(round->status, *keepalive);
    round->prtg = print_prtg(snap, v, c);
    HistoryEntry e;
    e.time = now;
    e.up = round->up;
    for (int i = 0; i < reading_count; ++i) {
        const Value &r = snap.item[i].reading;
        e.read[i] = r.read;
        // An unread value is stored as 0; only read[i] tells it from a measured 0.
        e.milli[i] = r.read ? to_milli(readings[i].kind, r.value) : 0;
        e.state[i] = v.item[i].state;
        e.latched[i] = latched ? (*latched)[i] : v.item[i].latched;
    }
    out.add(std::move(round), e);
}

} // namespace zqmon
