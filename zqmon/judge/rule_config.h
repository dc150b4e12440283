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
// What a rule does while an input of its condition is unknown (a failed
// read, the driver gone): keep its state (a stack light must not go dark
// because a sensor glitched), let go as if clear, or take hold.
enum class OnUnknown { hold, release, fire };
constexpr int rule_max = 32;
// A rule's event log id comes from the rule, never from its place in the
// file, so event-log filters and forwarding stay put when rules are added
// or reordered: an explicit `id` in rule_id_min..rule_id_max, or else
// derived from the name (rule_derived_id) in the range above it.
// zqmon.exe's message table holds every id of both (zqmon/CMakeLists.txt).
constexpr int rule_id_min = 1000, rule_id_max = 1999;
constexpr int rule_derived_min = 2000, rule_derived_max = 9999;
int rule_derived_id(const std::string &name);
// The edges on which a rule's command runs (run_on), each a bit; the
// names are also the command's ZQ_EVENT.
enum RuleEdge { edge_holds = 1, edge_clears = 2, edge_acknowledged = 4 };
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
    bool explicit_id = false; // given as `id`, not derived from the name
    OnUnknown on_unknown = OnUnknown::hold;
    std::vector<std::string> run; // program and its arguments; empty: none
    unsigned run_on = edge_holds; // RuleEdge bits
    int run_timeout = 30;
    int shutdown = 0; // delay in seconds; 0: none
    bool holds_state(State s) const { return states & (1u << int(s)); }
};

} // namespace zqmon
