// What the integrator sets: zqmon.toml (labels, ignored items, thresholds,
// fault values) merged with the command line's -w, -c and --ignore. Read
// once per run, before the driver is opened, so a bad file is one line and
// nothing is sent.
#pragma once

#include "core/range.h"
#include "core/snapshot.h"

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

// One [rule.NAME] table: a condition on the round's verdict and what the
// loop does while it holds (rules.h). Times in seconds, the hysteresis in
// thousandths of the unit, as ranges are.
enum class RuleWhen { subjects, driver, monitor };
enum class OutputMode { on, off, blink };
constexpr int rule_max = 32;
// A rule's event log id: the base plus its place in the file (1..rule_max);
// zqmon.exe's message table holds each (zqmon/CMakeLists.txt).
constexpr int rule_event_base = 1000;
constexpr int rule_seconds_max = 86400, rule_run_timeout_max = 3600;

struct RuleConfig {
    std::string name;
    int line = 0, column = 0; // where its table starts, for the messages
    RuleWhen when = RuleWhen::subjects;
    std::vector<int> subjects;                    // RuleWhen::subjects
    unsigned states = 1u << int(State::critical); // one bit per State
    int hold = 0, clear_after = 0;                // `for` and `clear_after`
    int64_t hysteresis = 0;                       // per threshold, thousandths
    int rounds = 3;                               // RuleWhen::monitor: failed rounds in a row
    bool latch = false;
    int output = 0; // 1..3 (1 is DOUT), 0: none
    OutputMode output_mode = OutputMode::on;
    bool buzzer = false;
    int buzzer_param[2] = {0, 0};
    bool eventlog = false;
    int event_id = 0;
    std::vector<std::string> run; // program and its arguments; empty: none
    int run_timeout = 30;
    int shutdown = 0; // delay in seconds; 0: none
    bool holds_state(State s) const { return states & (1u << int(s)); }
};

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

// The command line's additions, each "" on success, else the reason.
// "ITEM=RANGE" for readings, a bare "ITEM" for the flags (its state).
std::string parse_threshold(const std::string &arg, bool critical, Config &config);
std::string parse_ignore(const std::string &name, Config &config);

// The label shown for a subject.
std::string label_of(const Config &config, int subject);

} // namespace zqmon
