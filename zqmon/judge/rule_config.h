// One [rule.NAME] table of zqmon.toml: a condition on the round's verdict
// and what the loop does while it holds (rules/engine.h acts on it). Times
// in seconds, the hysteresis in thousandths of the unit, as ranges are.
#pragma once

#include "core/state.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

enum class RuleWhen { items, driver, monitor };
enum class OutputMode { on, off, blink };
constexpr int rule_max = 32;
// A rule's event log id: the base plus its place in the file (1..rule_max);
// zqmon.exe's message table holds each (zqmon/CMakeLists.txt).
constexpr int rule_event_base = 1000;
constexpr int rule_seconds_max = 86400, rule_run_timeout_max = 3600;

struct RuleConfig {
    std::string name;
    int line = 0, column = 0; // where its table starts, for the messages
    RuleWhen when = RuleWhen::items;
    std::vector<int> items;                       // RuleWhen::items
    unsigned states = 1u << int(State::critical); // one bit per State
    int hold = 0, clear_after = 0;                // `for` and `clear_after`
    std::int64_t hysteresis = 0;                  // per threshold, thousandths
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

} // namespace zqmon
