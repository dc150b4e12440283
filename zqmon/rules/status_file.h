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

// The rules file read back. Every field is checked for its type before it
// is used: a file of another shape is a problem, never taken in part.
struct RulesFile {
    std::string file;     // its path; "" without a rules folder
    std::string problem;  // why what is there cannot be read; "" when fine or absent
    bool running = false; // the zqmon process that wrote it still runs
    unsigned long pid = 0;
    int interval = 0;
    std::string time;
    nlohmann::json rules = nlohmann::json::array();
};
RulesFile read_rules_file();
// The same from the file's text (pid not looked up); problem set on a
// shape or type that is not the file's.
RulesFile parse_rules_file(const std::string &text);

// The line saying which rule of the running watch or service holds
// output 1..3 (0: the buzzer); "" when none does.
std::string held_by_rule(int output);

// The line saying a setter cannot know whether a rule holds output 1..3
// (0: the buzzer), because the rules file is there but cannot be read;
// "" when it can be read or is not there.
std::string rules_state_unknown(int output);

// ---- the ack queue ------------------------------------------------------------
//
// A folder of files, one per ack, each written whole under a name of its
// own (the writer's process id and a count): any number of `zqmon ack` add
// to it at once without a lock, and none overwrites another's. Each file
// holds a rule's name, or "*" for all. The loop takes at most
// acks_per_round files a round (core/bounds.h), reads at most
// ack_max_bytes of each, and deletes a file once the round that applied it
// has written the rules file: a file gone is an ack applied.

constexpr const char *ack_suffix = ".ack";

// The queue's folder: ack in rules_folder(), or when something that is not
// a folder has that name, the first of ack.1 .. ack.3 that is a folder or
// free (moved_from then names the one passed over). "" when none is.
std::string ack_queue(std::string *moved_from = nullptr);

// Adds an ack for rule ("" for all) to the queue; its file's path, or ""
// and why when it cannot be written.
std::string queue_ack(const std::string &rule, std::string &error);

// One ack taken from the queue: the rule's name ("" for all) and its file.
struct TakenAck {
    std::string rule, file;
};
// At most max acks from the queue, oldest first.
std::vector<TakenAck> take_ack_queue(int max);
// The rule an ack file's text names: its first line, trimmed; "*" is "".
std::string parse_ack(const std::string &text);

} // namespace zqmon
