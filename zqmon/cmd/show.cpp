// zqmon show [--json]: every reading with its limits, once.
#include "board/gather.h"
#include "board/session.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/snapshot.h"
#include "judge/config.h"
#include "judge/verdict.h"
#include "os/platform.h"
#include "print/output.h"
#include "rules/status_file.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

struct ShowOptions {
    bool json = false;
};

// Opens the session itself instead of using with_session, because the JSON choice comes from its
// own option and not from json_output(). Readings are gathered, judged against the configuration
// and formatted, and the running loop's rules are added before anything is printed.
int show(Console &c, const ShowOptions &o) {
    Session session;
    if (!session.open()) {
        // A reader of the JSON gets a document in any case.
        if (o.json)
            c.out(print_unreachable_json(session.error(), unix_now()));
        c.err(session.error());
        return exit_failed;
    }
    const Config &config = run_config();
    Snapshot s = session.gather();
    Verdict v = judge(s, config);
    std::string text =
        o.json ? print_json(s, v, config, unix_now()) : print_table(s, v, config, c.shows_degree());
    // A loop that runs on this PC: its rules too, as it last published them.
    const RulesFile loop = read_rules_file();
    // JSON gets the rules even when the list is empty, so a reader can tell a loop without rules
    // from no loop at all; the table leaves an empty list out.
    if (loop.running && o.json) {
        // ordered_json keeps the keys in the order print_json wrote them, where plain json would
        // sort them. The text is parsed again only to add one key.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);
        j["rules"] = loop.rules;
        text = j.dump(2) + "\n";
    } else if (loop.running && !loop.rules.empty()) {
        text += "\nRules of zqmon process " + std::to_string(loop.pid) + " (state of " + loop.time +
                "):\n" + print_rules_table(loop.rules);
    }
    c.out(text);
    // Comes after the printing, so a partial reading is still shown; the exit code alone tells a
    // script that values are missing.
    if (!s.complete()) {
        c.err(std::to_string(s.requests_failed) + " of the reads failed (shown as " +
              (o.json ? "null" : "N/A") + ")");
        return exit_failed;
    }
    return exit_ok;
}

} // namespace

// Runs with default options, so the result is the table and never JSON.
Run default_run() {
    return [](Console &c) { return show(c, ShowOptions{}); };
}

void add_show(CLI::App &app, Run &run) {
    // The flag writes into this object while parsing, and the Run reads it later; the shared_ptr
    // keeps it alive in between.
    auto o = std::make_shared<ShowOptions>();
    CLI::App *sub = app.add_subcommand(
        "show", "Print the driver version, every reading with its limits and alarm state, and "
                "the watchdog, outputs, inputs, masks, IDE error flag and buzzer (the default)");
    sub->add_flag("--json", o->json,
                  "One JSON document (UTF-8), with units and the library's raw integers");
    sub->footer(exit_help);
    sub->callback([o, &run] { run = [o](Console &c) { return show(c, *o); }; });
}

} // namespace zqmon
