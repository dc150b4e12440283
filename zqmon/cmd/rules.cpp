// zqmon rules, zqmon ack [RULE], and the check the setters make before
// they switch what a rule holds. All read what the running watch or
// service writes in rules_folder(): the rules file, replaced whole each
// round, and the ack queue, which the loop takes at its next round
// (rules/status_file.h).
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/text.h"
#include "os/platform.h"
#include "print/output.h"
#include "rules/status_file.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace zqmon {

namespace {

using Json = nlohmann::json;

std::string no_loop(const RulesFile &p) {
    return "no running zqmon watch or service publishes rules" +
           (p.file.empty() ? std::string() : " (" + p.file + ")");
}

std::string unreadable(const RulesFile &p) {
    return "the rules' state " + p.file + " cannot be read: " + p.problem;
}

int list_rules(Console &c, bool json) {
    RulesFile p = read_rules_file();
    if (!p.problem.empty()) {
        c.err(unreadable(p));
        return exit_failed;
    }
    if (!p.running) {
        c.err(no_loop(p));
        return exit_failed;
    }
    if (json) {
        c.out(p.rules.dump(2) + "\n");
        return exit_ok;
    }
    c.out("zqmon process " + std::to_string(p.pid) + ", a round every " +
          std::to_string(p.interval) + " s, state of " + escape_text(p.time) + "\n");
    c.out(print_rules_table(p.rules));
    return exit_ok;
}

int acknowledge(Console &c, const std::string &rule) {
    RulesFile p = read_rules_file();
    if (!p.problem.empty()) {
        c.err("ack: " + unreadable(p));
        return exit_failed;
    }
    if (!p.running) {
        c.err("ack: " + no_loop(p));
        return exit_failed;
    }
    std::string names;
    bool known = rule.empty();
    for (const Json &r : p.rules) {
        const std::string name = r.value("rule", "");
        names += (names.empty() ? "" : ", ") + name;
        known = known || name == rule;
    }
    if (!known) {
        c.err("ack: no rule '" + rule + "' (rules: " + names + ")");
        return exit_usage;
    }
    std::string error;
    const std::string file = queue_ack(rule, error);
    if (file.empty()) {
        c.err("ack: cannot queue it in " + ack_queue() + ": " + error);
        return exit_failed;
    }
    // The loop deletes the file once the round that applied it has
    // written the rules file: waited for, so that what follows sees the
    // rule released.
    const int bound = std::min(60, 2 * std::max(1, p.interval) + 5);
    for (int waited = 0; waited < bound * 10; ++waited) {
        if (path_kind(file) == PathKind::none) {
            c.out("ack " + (rule.empty() ? std::string("of every rule") : rule) +
                  ": taken by zqmon process " + std::to_string(p.pid) + "\n");
            return exit_ok;
        }
        pause_ms(100);
    }
    c.err("ack: zqmon process " + std::to_string(p.pid) + " did not take it within " +
          std::to_string(bound) + " s (it stays queued)");
    return exit_failed;
}

} // namespace

void add_rules(CLI::App &app, Run &run) {
    auto json = std::make_shared<bool>(false);
    CLI::App *rules = app.add_subcommand(
        "rules", "The rules of the running watch or service: whether each holds, since when, "
                 "and its last action");
    rules->add_flag("--json", *json, "The rules as JSON (as in show --json's \"rules\")");
    rules->callback([json, &run] { run = [json](Console &c) { return list_rules(c, *json); }; });
    rules->footer(rules_exit_help);

    auto rule = std::make_shared<std::string>();
    CLI::App *ack = app.add_subcommand(
        "ack", "Acknowledge a latched rule (all when none is named): the running loop lets it "
               "go at its next round once its condition has cleared, and clears the board's "
               "event bits it names");
    ack->add_option("RULE", *rule, "The rule's name, as zqmon rules lists it");
    ack->callback([rule, &run] { run = [rule](Console &c) { return acknowledge(c, *rule); }; });
    ack->footer(rules_exit_help);
}

} // namespace zqmon
