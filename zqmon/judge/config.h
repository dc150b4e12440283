// What the integrator sets: zqmon.toml (labels, ignored items, thresholds,
// fault values, [check], [keepalive], the rules) merged with the command
// line's -w, -c and --ignore (judge/thresholds.h). Read
// once per run, before the driver is opened, so a bad file is one line and
// nothing is sent.
#pragma once

#include "core/items.h"
#include "core/range.h"
#include "core/state.h"
#include "judge/rule_config.h"

#include <cstdint>

#include <optional>
#include <string>
#include <vector>

namespace zqmon {

struct ItemConfig {
    std::string label; // empty: the item's description
    bool ignore = false;
    std::optional<Range> warning, critical;    // readings; critical none: the board's limits
    std::optional<std::vector<int64_t>> fault; // readings, thousandths; none: the default
    State flag_state = State::critical;        // flags: what a set flag gives
    // The watch loop clears the item's latched event bit by itself once the
    // reading is back within its judging range (true), or leaves it for an
    // operator (false): see Config().
    bool clear_auto = true;
    // Readings: how far inside its ranges the reading must be before the
    // loop clears the bit (thousandths of the unit), so that a reading
    // hovering at the limit is one episode, not one per round.
    std::int64_t hysteresis = 0;
};

// [keepalive] clients and files: the applications that keep the watchdog
// alive beside the board's health (watch/heartbeat.h).
struct HeartbeatFile {
    std::string path;
    int max_age = 60; // seconds since its last write
};
struct HeartbeatConfig {
    std::vector<std::string> clients; // required clients' names
    int grace = 0;                    // seconds after a miss; 0: one round
    int start_grace = 120;            // seconds before a never-seen client counts
    std::vector<HeartbeatFile> files;
    std::string group; // a local group that may connect besides SYSTEM, Administrators
};

// A client's name: 1..heartbeat_name_max of a-z, 0-9, '-' and '_', starting
// with a letter; "" when it is one, else the one-line reason.
constexpr int heartbeat_name_max = 32;
constexpr int heartbeat_clients_max = 32; // the configuration's and the pipe's
constexpr int heartbeat_files_max = 16;
std::string heartbeat_name_problem(const std::string &name);

struct Config {
    std::string file; // the file read, empty when none
    ItemConfig item[item_count];
    bool allow_none = false;
    // [check] latched: the state of a reading judged by the board's limit
    // whose event bit is latched while the reading is back within it ("it
    // was past its limit"); ok makes the bit information only.
    State latched_state = State::warning;
    // [keepalive]: what keeps the watchdog alive (watch/options.h); the command
    // line's --keepalive-* win.
    struct {
        int rounds = 3;
        bool critical = false;
        std::vector<int> require; // readings; empty: every monitored one
        HeartbeatConfig heartbeat;
    } keepalive;
    std::vector<RuleConfig> rules; // in file order
    Config();
};

// One problem of a configuration file: where, and what is wrong.
struct ConfigProblem {
    std::string file;
    int line = 0, column = 0;
    std::string what;
    std::string text() const; // "FILE:LINE:COL: what"
};

// Parses TOML text into config; every problem found, in file order (a
// syntax error stops at itself).
std::vector<ConfigProblem> parse_config(const std::string &text, const std::string &file,
                                        Config &config);

// Reads and parses a file; a missing file is a problem at line 0.
std::vector<ConfigProblem> load_config(const std::string &file, Config &config);

// A reading that [keepalive] require or --keepalive-require names: its
// index appended to items, else false (the message: require_problem).
bool add_required(const std::string &name, std::vector<int> &items);
extern const char *const require_problem;

// The label shown for a item.
std::string label_of(const Config &config, int item);

} // namespace zqmon
