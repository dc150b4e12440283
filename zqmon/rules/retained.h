// The rules' state that must outlive the loop, as alarm latches do on the
// panels this board stands in for: each latched rule (what it was, since
// when, its last action, the items that held it) and the state of the
// outputs and the buzzer before the rules took them. The watch loop keeps
// it in the state folder (Host::save_rule_state) and, at start,
// re-establishes each latched rule whose definition is unchanged until it
// is acknowledged.
#pragma once

#include "judge/rule_config.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

// Far above what rule_max latched rules take; a larger file is refused
// unread.
constexpr std::size_t retained_max_bytes = 64 * 1024;
constexpr int retained_version = 1;

struct RetainedRule {
    std::string rule;
    std::string definition; // rule_definition() of the rule when it latched
    std::int64_t since = 0; // Unix seconds
    std::string last_action;
    std::int64_t last_time = 0;
    std::vector<int> sensors; // the items that held it
};

struct Retained {
    std::vector<RetainedRule> rules;
    // Outputs 1..3 and the buzzer as they were before a latched rule took
    // them; -1: held by no latched rule.
    int before[4] = {-1, -1, -1, -1};
};

// A digest of everything that defines the rule (not its place or its
// line): 16 hex digits, the same on every build.
std::string rule_definition(const RuleConfig &rule);

std::string retained_text(const Retained &state);
// The text read back; false and why when it is not a state this program
// wrote (a foreign or corrupt file): nothing of it is to be used then.
bool parse_retained(const std::string &text, Retained &state, std::string &why);

} // namespace zqmon
