// The latched event bits as the watch loop keeps them: the chip latches an
// item's bit when a conversion finds the reading past the board's limit,
// and the watchdog's bit (with its time-out flag) when it reset the PC.
// A bit is an episode: the first round that sees it logs it once, counts it
// (kept in the state folder across restarts) and, for an item that clears
// by itself (ItemConfig::clear_auto), clears it once the reading is judged
// ok again, so the state comes back without anyone at the PC and the next
// crossing latches anew. An item that an operator confirms (the inputs by
// default) keeps its bit until `zqmon events clear`.
#pragma once

#include "board/device.h"
#include "core/snapshot.h"
#include "judge/config.h"
#include "os/host.h"

#include <array>
#include <cstdint>
#include <string>

namespace zqmon {

struct AlarmCounts {
    std::array<std::uint64_t, event_count> episodes{}; // by event number
    std::uint64_t wdt_resets = 0;                      // watchdog time-outs seen
    std::int64_t wdt_last_reset = 0; // Unix seconds of the round that saw the last, 0: none
};

// The counter file's text, and back: false for a text that is no such file.
std::string alarm_counts_text(const AlarmCounts &counts);
bool parse_alarm_counts(const std::string &text, AlarmCounts &counts);

class AlarmBook {
public:
    AlarmBook(const Config &config, Device &device, Host &host);

    // Reads the counters; a corrupt file is replaced (and said so once).
    void load();
    // One round: records the bits the snapshot shows and clears those due;
    // a bit cleared has its value in snap set to 0, so that the round's
    // verdict judges the board as it now is. wdt_note goes on the line of
    // a watchdog time-out (the keepalive's cause of the reset).
    void round(Snapshot &snap, const std::string &wdt_note = "");

    const AlarmCounts &counts() const { return counts_; }

private:
    void save();
    bool clear(int event, const std::string &name);

    const Config &config_;
    Device &device_;
    Host &host_;
    AlarmCounts counts_;
    std::array<bool, event_count> open_{};         // an episode in course
    std::array<bool, event_count> clear_failed_{}; // logged once per episode
    bool save_failed_ = false;
};

} // namespace zqmon
