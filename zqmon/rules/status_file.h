// The rules file: what the running watch or service writes each round into
// rules_folder() (os/platform.h) for `zqmon rules`, `zqmon ack` and the
// setters' --force check, and what they read back; and the ack queue beside
// it, which the loop takes at its next round.
#pragma once

#include "rules/status.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

// The rules as the JSON documents show them (`show --json`'s "rules").
nlohmann::ordered_json rules_json(const std::vector<RuleStatus> &rules);

// The file's text: the loop's process id, the time, the interval and the rules.
std::string rules_file_text(const std::vector<RuleStatus> &rules, std::int64_t now,
                            unsigned long pid, int interval);

// The rules file read back.
struct RulesFile {
    std::string file;     // its path; "" without a rules folder
    bool running = false; // the process that wrote it still runs
    unsigned long pid = 0;
    int interval = 0;
    std::string time;
    nlohmann::json rules = nlohmann::json::array();
};
RulesFile read_rules_file();

// The line saying which rule of the running watch or service holds
// output 1..3 (0: the buzzer); "" when none does.
std::string held_by_rule(int output);

// ---- the ack queue: one line per ack, a rule's name or "*" for all ---------

// Adds an ack for rule ("" for all) to the queue; false and why when it
// cannot be written.
bool queue_ack(const std::string &rule, std::string &error);
// The queue's path; "" without a rules folder.
std::string ack_file();
// The acks in the queue's text, each a rule's name or "" for all.
std::vector<std::string> parse_acks(const std::string &text);

} // namespace zqmon
