#include "http/store.h"

#include "core/items.h"
#include "print/output.h"

#include <algorithm>

namespace zqmon {

std::size_t history_capacity(int interval) {
    const int rounds = interval > 0 ? 3600 / interval : 3600;
    return std::size_t(std::clamp(rounds, 60, 3600));
}

Published::Published(int interval) : interval_(interval), capacity_(history_capacity(interval)) {}

void Published::publish(std::shared_ptr<const PublishedRound> round, const HistoryEntry &entry) {
    Locked hold(mutex_);
    latest_ = std::move(round);
    history_.push_back(entry);
    while (history_.size() > capacity_)
        history_.pop_front();
}

std::shared_ptr<const PublishedRound> Published::latest() const {
    Locked hold(mutex_);
    return latest_;
}

std::vector<HistoryEntry> Published::history(std::int64_t since) const {
    Locked hold(mutex_);
    auto first = std::find_if(history_.begin(), history_.end(),
                              [since](const HistoryEntry &e) { return e.time >= since; });
    return std::vector<HistoryEntry>(first, history_.end());
}

void publish_round(Published &out, const Snapshot &snap, const Verdict &v, const Config &c,
                   const std::vector<RuleStatus> &rules, const std::string &metrics, bool up,
                   std::int64_t now) {
    auto round = std::make_shared<PublishedRound>();
    round->time = now;
    round->reachable = snap.opened && snap.version_major.read;
    round->up = up;
    round->metrics = metrics;
    round->status = print_json(snap, v, c, now, rules);
    HistoryEntry e;
    e.time = now;
    e.up = round->up;
    for (int i = 0; i < item_count; ++i) {
        const Value &r = snap.item[i].reading;
        e.read[i] = r.read;
        // The library's integer in thousandths of the unit: mV stay, rpm
        // and °C times 1000, so one integer type holds every kind exactly.
        e.milli[i] = r.read ? std::int64_t(r.value) * (1000 / kind_info(items[i].kind).scale) : 0;
        e.state[i] = v.subject[i].state;
    }
    out.publish(std::move(round), e);
}

} // namespace zqmon
