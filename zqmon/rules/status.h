// A rule's state after a round (rules/engine.h): the exposition, the JSON,
// the rules file and `zqmon rules` show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

// What a rule does; each counted in RuleStatus::actions, by its name in
// every output (the JSON's "actions", zq_rule_actions_total's action label).
enum RuleAction {
    action_output,
    action_buzzer,
    action_eventlog,
    action_run,
    action_shutdown,
    rule_action_count
};
inline constexpr const char *rule_action_names[rule_action_count] = {"output", "buzzer", "eventlog",
                                                                     "run", "shutdown"};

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

} // namespace zqmon
