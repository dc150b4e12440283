// The printers: one snapshot and its verdict as the table of `zqmon show`,
// the JSON documents, or the exposition text of one watch round. None of
// them touches the driver or judges anything: every state they show is
// the verdict's (verdict.h). Each lives in its own file (table.cpp,
// json.cpp, expo.cpp).
#pragma once

#include "judge/config.h"
#include "core/snapshot.h"
#include "judge/verdict.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

// A rule's state after a round (rules.h): the exposition, the JSON and
// `zqmon rules` print it.
enum RuleAction {
    action_output,
    action_buzzer,
    action_eventlog,
    action_run,
    action_shutdown,
    rule_action_count
};
extern const char *const rule_action_names[rule_action_count]; // "output", "buzzer", ...

struct RuleStatus {
    std::string rule;
    bool active = false;        // holds now: its outputs and buzzer are in force
    bool latched = false;       // stays until acknowledged (zqmon ack)
    std::int64_t since = 0;     // Unix seconds it became active; 0 when not active
    std::string last_action;    // "output 1 on", "buzzer restored"; "" when none yet
    std::int64_t last_time = 0; // when, Unix seconds
    std::uint64_t actions[rule_action_count] = {};
    std::vector<int> outputs; // the outputs it holds now
    bool buzzer = false;      // it holds the buzzer now
};

// The document the running loop publishes for `zqmon rules`, `zqmon ack`
// and the setters' --force check: its process id, the time, the interval
// and the rules, each as in the `rules` member of `show --json`.
std::string print_rules_status(const std::vector<RuleStatus> &rules, std::int64_t now,
                               unsigned long pid, int interval);

// zqmon's version, from the build (the package's).
extern const char *const zqmon_version;

// The text table: driver version, one line per item (label, value and
// unit, limits, marker), then the other state, all lined up. degree: the
// console shows "°C"; otherwise temperatures print as "C".
std::string print_table(const Snapshot &s, const Verdict &v, const Config &c, bool degree);
// The same without a configuration.
std::string print_table(const Snapshot &s, bool degree);

// The watchdog lines alone (`zqmon wdt`).
std::string print_wdt(const Snapshot &s, const Config &c);

// The JSON documents (docs/zqmon.schema.json): `show --json`, `wdt --json`,
// `events --json`, and the one for an unreachable driver. now: Unix
// seconds, printed as UTC.
std::string print_json(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now);
// The same with the rules' state of the round (the watch loop's document).
std::string print_json(const Snapshot &s, const Verdict &v, const Config &c, std::int64_t now,
                       const std::vector<RuleStatus> &rules);
std::string print_json(const Snapshot &s); // no configuration, at time 0
std::string print_wdt_json(const Snapshot &s, const Config &c, std::int64_t now);
std::string print_events_json(const Snapshot &s, const Config &c, std::int64_t now);
std::string print_unreachable_json(const std::string &error, std::int64_t now);

// The rounds the exporter keeps (published.h), for /api/v1/history: per
// round its Unix time, whether it was up, and per reading its value in
// its unit (null when unread) and its state.
struct HistoryEntry;
std::string print_history_json(const std::vector<HistoryEntry> &rounds, int interval,
                               std::size_t capacity, std::int64_t now);

// "2026-12-19T00:47:14Z".
std::string utc_time(std::int64_t unix_seconds);

// What the watch loop knows beyond the round's snapshot.
struct RoundCounters {
    bool up = false;                 // every read of this round succeeded
    std::uint64_t failed_rounds = 0; // rounds so far that were not up, this one included
    std::int64_t last_success = 0;   // Unix seconds of the last up round, 0 when none yet
    int interval = 0;                // seconds between rounds, 0: not watching (no sample)
    int wdt_programmed = 0;          // seconds zqmon programmed the running watchdog to, 0: none
    std::vector<RuleStatus> rules;   // the configured rules after this round
};

// The text that the exporters' textfile collectors read: UTF-8 without a
// byte-order mark, LF line endings, a final newline, no timestamps on
// samples.
std::string exposition(const Snapshot &snap, const Verdict &v, const Config &c,
                       const RoundCounters &counters);
std::string exposition(const Snapshot &snap, const RoundCounters &counters);

} // namespace zqmon
