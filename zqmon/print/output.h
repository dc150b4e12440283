// Every printer: one snapshot and its verdict as the table of `zqmon show`,
// the JSON documents, the exposition text of one watch round, the
// monitoring-plugin line, the PRTG result, the Checkmk local-check lines,
// or the discovery array. None of them touches the driver or judges
// anything: every state they show is the verdict's (judge/verdict.h). Each
// output lives in its own file: table.cpp, json.cpp, exposition.cpp,
// plugin.cpp, prtg.cpp, checkmk.cpp, discovery.cpp, version.cpp.
#pragma once

#include "core/exit_codes.h"
#include "core/range.h"
#include "core/snapshot.h"
#include "judge/config.h"
#include "judge/verdict.h"
#include "rules/status.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zqmon {

// zqmon's version, from the build (the package's).
extern const char *const zqmon_version;

// The text table: driver version, one line per item (label, value and
// unit, limits, marker), then the other state, all lined up. degree: the
// console shows "°C"; otherwise temperatures print as "C".
// A label value of the exposition text, escaped and quoted.
std::string label_value(const std::string &value);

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

// The rules as `zqmon rules` and `zqmon show` list them (rules_table.cpp),
// from the JSON the running loop publishes (rules/status_file.h): each
// rule's name, event id, whether it holds, since when, its last action.
std::string print_rules_table(const nlohmann::json &rules);

// One round of the history that the exporter keeps (http/store.h): its
// time, whether it was up, and per reading its value in its unit
// (milli-units: mV, rpm x 1000, m°C) and state.
struct HistoryEntry {
    std::int64_t time = 0;
    bool up = false;
    std::array<bool, reading_count> latched{}; // the event bit as the round found it
    std::array<bool, reading_count> read{};
    std::array<std::int64_t, reading_count> milli{};
    std::array<State, reading_count> state{};
};

// The history for /api/v1/history: per round its Unix time, whether it
// was up, and per reading its value in its unit (null when unread) and
// its state.
std::string print_history_json(const std::vector<HistoryEntry> &rounds, int interval,
                               std::size_t capacity, std::int64_t now);

// The watch loop's status after a round, beyond the round's snapshot: how
// its rounds went, its interval, the watchdog it programmed, the rules,
// the latched alarms it recorded.
struct LoopStatus {
    bool up = false;                 // the driver answers (opened, its version reads)
    std::uint64_t failed_rounds = 0; // rounds so far that were not up, this one included
    std::int64_t last_success = 0;   // Unix seconds of the last up round, 0 when none yet
    int interval = 0;                // seconds between rounds, 0: not watching (no sample)
    int wdt_programmed = 0;          // seconds zqmon programmed the running watchdog to, 0: none
    std::vector<RuleStatus> rules;   // the configured rules after this round
    // The latched bits recorded (watch/alarms.h), by event number, and the
    // watchdog's resets: kept across restarts; none shown when !alarms.
    bool alarms = false;
    std::array<std::uint64_t, event_count> episodes{};
    std::uint64_t wdt_resets = 0;
    std::int64_t wdt_last_reset = 0; // Unix seconds, 0: none seen
    // Failed reads since the loop started, by the library's function.
    std::vector<std::pair<std::string, std::uint64_t>> read_errors;
};

// The text that the exporters' textfile collectors read: UTF-8 without a
// byte-order mark, LF line endings, a final newline, no timestamps on
// samples.
std::string exposition(const Snapshot &snap, const Verdict &v, const Config &c,
                       const LoopStatus &loop);
std::string exposition(const Snapshot &snap, const LoopStatus &loop);

// ---- the monitoring-plugin line (plugin.cpp) -----------------------------

// `zqmon check`: the line of one verdict. Exit codes are the states'
// check codes.
struct CheckResult {
    CheckState state = check_ok;
    std::string summary; // "16 items within limits", "critical: temp1 71 C above 70 C"
    std::string line;    // "ZQ OK - ... | perfdata", without a newline
    std::string details; // -v: one line per item with its state, each ending in a newline
};

CheckResult check_result(const Snapshot &s, const Verdict &v, const Config &c);
inline CheckResult evaluate(const Snapshot &s, const Config &c) {
    return check_result(s, judge(s, c), c);
}

// The UNKNOWN line for an error that prevented the check.
std::string check_unknown_line(const std::string &why);

// The critical range an agent is shown for a reading: a stopped fan is
// critical whatever its limit reads, so 0 rpm is never inside it.
Range shown_critical(Kind k, Range r);

// ---- the check's other formats (prtg.cpp, checkmk.cpp) ---------------------

// `zqmon check --format`: the monitoring-plugin line, the PRTG result or the
// Checkmk local-check lines. Each has its own shape for "cannot know".
enum class CheckFormat { plugin, prtg, checkmk };

// "plugin", "prtg", "checkmk"; the format of a name, false when none.
const char *format_name(CheckFormat f);
bool find_format(const std::string &name, CheckFormat &f);

// The document of one verdict, ending in a newline.
std::string check_document(CheckFormat f, const Snapshot &s, const Verdict &v, const Config &c);
// The document for an error that prevented the check (no driver, a bad
// argument): the plugin's UNKNOWN line, PRTG's error result, one Checkmk
// line in state 3.
std::string check_unknown_document(CheckFormat f, const std::string &why);
// The exit status once the document is out: the plugin's is its state;
// PRTG and Checkmk read the state from the document and 0 means it is whole.
int check_exit(CheckFormat f, int state);

// PRTG's EXE/Script Advanced and HTTP Data Advanced result: one channel
// per reading with its unit and the ranges that judged it as limits, one
// state channel per judged item and one for the board (0 ok, 1 warning,
// 2 critical or fault, 3 unknown, with fixed limits), the summary as text.
// Unreachable: the error result.
std::string print_prtg(const Snapshot &s, const Verdict &v, const Config &c);
std::string print_prtg_error(const std::string &why);

// The local-check lines of Checkmk's agent: "ZQ board" with the summary,
// then one service per item not ignored, STATE "ZQ NAME LABEL" METRICS
// DETAILS. Unreachable: the board's line alone, in state 3.
std::string print_checkmk(const Snapshot &s, const Verdict &v, const Config &c);
std::string print_checkmk_unknown(const std::string &why);

// ---- discovery (discovery.cpp) --------------------------------------------

// The readings as a Zabbix low-level discovery array, one flat object per
// reading (the ignored ones left out), limits in their unit.
std::string print_discovery(const Snapshot &s, const Config &config);

} // namespace zqmon
