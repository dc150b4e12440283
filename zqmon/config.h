// What the integrator sets: zqmon.toml (labels, ignored items, thresholds,
// fault values) merged with the command line's -w, -c and --ignore. Read
// once per run, before the driver is opened, so a bad file is one line and
// nothing is sent.
#pragma once

#include "range.h"
#include "snapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace zqmon {

// Everything a verdict is given for: the twelve readings, then four items
// that are flags on the board rather than readings.
enum FlagItem { flag_wdt, flag_uin1, flag_uin2, flag_ide, flag_count };
constexpr int subject_count = item_count + flag_count;

// "in0".."temp3", "wdt", "uin1", "uin2", "ide"; the index of a name or -1.
const char *subject_name(int subject);
int find_subject(const std::string &name);
std::string subject_names();
// The item's own description ("voltage 1", "watchdog"): its label unless
// the configuration gives one.
const char *subject_help(int subject);

enum class State { ok, warning, critical, fault, unknown, ignored, unmonitored };
constexpr int state_count = 7;

struct SubjectConfig {
    std::string label; // empty: the item's description
    bool ignore = false;
    std::optional<Range> warning, critical;    // readings; critical none: the board's limits
    std::optional<std::vector<int64_t>> fault; // readings, thousandths; none: the default
    State flag_state = State::critical;        // flags: what a set flag gives
};

struct Config {
    std::string file; // the file read, empty when none
    SubjectConfig subject[subject_count];
    bool allow_none = false;
    // [keepalive]: what keeps the watchdog alive (watch.h); the command
    // line's --keepalive-* win.
    struct {
        int rounds = 3;
        bool critical = false;
        std::vector<int> require; // readings; empty: every monitored one
    } keepalive;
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

// The command line's additions, each "" on success, else the reason.
// "ITEM=RANGE" for readings, a bare "ITEM" for the flags (its state).
std::string parse_threshold(const std::string &arg, bool critical, Config &config);
std::string parse_ignore(const std::string &name, Config &config);

// The label shown for a subject.
std::string label_of(const Config &config, int subject);

} // namespace zqmon
