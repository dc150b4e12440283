// zqmon check: one monitoring-plugin line, exit 0..3; or the same verdict
// as PRTG's result or Checkmk's local-check lines (--format).
#include "board/session.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/items.h"
#include "judge/thresholds.h"
#include "os/platform.h"
#include "print/output.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zqmon {

namespace {

constexpr int check_timeout_default = 10, check_timeout_max = 3600;

struct CheckOptions {
    // These lists only give CLI11 a place to store the text. The validators in add_check have
    // already put the values into run_config(), and check() does not read the lists.
    std::vector<std::string> warning, critical, ignore; // ITEM=RANGE, ITEM
    bool allow_none = false, verbose = false, version = false;
    std::string timeout = std::to_string(check_timeout_default);
    std::string format = "plugin";
};

int check(Console &c, const CheckOptions &o) {
    // Answered before the session exists, so the version can be printed without the library or the
    // driver.
    if (o.version) {
        c.out(std::string("zqmon ") + zqmon_version + "\n");
        return check_ok;
    }
    Config &config = run_config();
    // The option can switch this on but not off: without --allow-none, the value from the
    // configuration stands.
    config.allow_none = config.allow_none || o.allow_none;
    CheckFormat format = CheckFormat::plugin;
    find_format(o.format, format);
    // Everything, errors included, goes to stdout: that is what monitoring
    // agents read. The gather runs on a thread of its own: a busy driver
    // keeps the library retrying each request far beyond any agent's
    // patience, and an agent that kills the check reports its own timeout
    // instead of the board.
    Session session;
    // The gather writes snap and opened through references. Read them only after run_within() has
    // returned true; after a timeout the gather may still be writing to them.
    Snapshot snap;
    bool opened = false;
    const int seconds = to_int(o.timeout);
    if (!run_within(seconds, [&] {
            opened = session.open();
            if (opened)
                snap = session.gather();
        })) {
        c.out(check_unknown_document(format, "no answer from the monitor driver within " +
                                                 std::to_string(seconds) + " s"));
        c.finish();
        // The process ends here instead of returning, as a return would destroy session, snap and
        // opened while the gather may still be using them. The output is finished just before,
        // because run_cli's own call to finish() is not reached on this path.
        exit_now(check_exit(format, check_unknown));
    }
    // The gather ended in time, but the library or the driver could not be opened; session.error()
    // says which.
    if (!opened) {
        c.out(check_unknown_document(format, session.error()));
        return check_exit(format, check_unknown);
    }
    if (format != CheckFormat::plugin) {
        c.out(check_document(format, snap, judge(snap, config), config));
        // In these formats the state of the items travels inside the document, so the exit code
        // only says that the check was made. A critical item does not change it.
        return check_exit(format, check_ok);
    }
    CheckResult r = evaluate(snap, config);
    c.out(r.line + "\n" + (o.verbose ? r.details : ""));
    // In the plugin format the state's value is itself the exit code, so CRITICAL exits with 2.
    return r.state;
}

// Runs while add_check registers the command, before any driver is opened. It can therefore name
// only the form of each default range, not the limits set on this board.
std::string item_help() {
    std::string s = "Items and default critical ranges (from the board's limits):\n";
    for (const ReadingInfo &i : readings) {
        const char *range = i.kind == Kind::volt  ? "MIN:MAX"
                            : i.kind == Kind::fan ? "LIMIT:  (below the limit; 0 rpm always)"
                                                  : "~:LIMIT (above the limit; -128 is a fault)";
        std::string unit = kind_info(i.kind).unit_ascii;
        // Pads each name to seven columns, in line with the fixed rows below: "temp1" gets two
        // spaces. Names in readings must not exceed seven characters, because the subtraction is
        // unsigned and would wrap to a huge count.
        s += "  " + std::string(i.name) + std::string(7 - std::string(i.name).size(), ' ') +
             i.help + ", " + unit + ", " + range + "\n";
    }
    s += "  wdt    watchdog timed out or its event latched: critical\n"
         "  uin1   universal input 1 latched: critical\n"
         "  uin2   universal input 2 latched: critical\n"
         "  ide    IDE error flag or a hard IDE bit set: warning\n"
         "A -c range replaces the board's limit (its latched bit is then information only);\n"
         "judged by the board's limit, a latched bit of a reading now within it is WARNING\n"
         "('temp1 was above 70 C'; [check] latched in zqmon.toml), and zqmon watch clears it.\n";
    return s;
}

} // namespace

void add_check(CLI::App &app, Run &run) {
    // Shared because the options outlive this function: CLI11 writes into these fields during the
    // later parse, and the callback's copy of the pointer keeps them alive until the command runs.
    auto o = std::make_shared<CheckOptions>();
    CLI::App *sub = app.add_subcommand(
        "check", "Monitoring-plugin check: one line 'ZQ OK|WARNING|CRITICAL|UNKNOWN - ...' with "
                 "performance data; every item counts, the watchdog, the inputs and the IDE "
                 "error flag too");
    // The validator does the storing as well as the checking: parse_threshold() writes the range
    // into run_config() and returns "" or the error text, which CLI11 turns into a parse error.
    // This relies on run_cli reading the configuration file before it parses the commands. Read
    // afterwards, the file would reset the configuration and drop the ranges given on the command
    // line.
    auto threshold = [](bool critical) {
        return CLI::Validator(
            [critical](std::string &arg) { return parse_threshold(arg, critical, run_config()); },
            "");
    };
    sub->add_option("-w,--warning", o->warning,
                    "Warning range of a reading, e.g. temp1=~:60; or a flag (wdt, uin1, uin2, "
                    "ide; alone or =0) that gives WARNING when set (repeatable)")
        ->type_name("ITEM[=RANGE]")
        ->check(threshold(false));
    sub->add_option("-c,--critical", o->critical,
                    "Critical range of a reading, replacing the board's limits, e.g. "
                    "in0=1.4:1.6; or a flag that gives CRITICAL when set (repeatable). An "
                    "explicit range judges the item even when its setup bit is clear")
        ->type_name("ITEM[=RANGE]")
        ->check(threshold(true));
    // Stores through its validator in the same way as the thresholds, so it too needs the
    // configuration to be loaded before parsing.
    sub->add_option("--ignore", o->ignore, "Leave an item out of the check (repeatable)")
        ->type_name("ITEM")
        ->check(
            CLI::Validator([](std::string &name) { return parse_ignore(name, run_config()); }, ""));
    sub->add_flag("--allow-none", o->allow_none,
                  "OK when no reading is monitored (else UNKNOWN: nothing is watched)");
    // The range and the default in this text are written out by hand and must be kept in step with
    // check_timeout_max and check_timeout_default. The validator holds the text to a whole number
    // in that range before check() converts it.
    sub->add_option("-t,--timeout", o->timeout,
                    "Seconds to wait for the driver, 1..3600 (default 10); then UNKNOWN")
        ->type_name("SECONDS")
        ->check(whole_number(1, check_timeout_max));
    sub->add_option("--format", o->format,
                    "plugin (default): the monitoring-plugin line, exit 0..3; prtg: PRTG's "
                    "EXE/Script Advanced JSON result; checkmk: Checkmk's local-check lines, one "
                    "per item. prtg and checkmk carry the state in the output and exit 0 once it "
                    "is written (3 when it cannot be)")
        ->type_name("FORMAT")
        ->check(one_of({"plugin", "prtg", "checkmk"}));
    sub->add_flag("-v,--verbose", o->verbose,
                  "After the line, every item with its state (the plugin format)");
    sub->add_flag("-V,--version", o->version, "Print zqmon's version");
    sub->footer(item_help() +
                "temp3 has no event bit: only its limit applies.\n"
                "Ranges: START:END inclusive, START: (no upper end), ~:END (no lower end), END "
                "(0:END),\n@ first to alert inside; volts take up to 3 decimals.\n"
                "States: critical and fault (a sensor's fault value) CRITICAL, warning WARNING, "
                "unknown UNKNOWN;\nno reading monitored is UNKNOWN unless --allow-none.\n"
                "Formats: prtg, one channel per reading (unit, value, the ranges as limits) and "
                "one state\nchannel per item and for the board (0 ok, 1 warning, 2 critical, 3 "
                "unknown); no driver: the\nerror result. checkmk: 'STATE \"ZQ board\" - "
                "SUMMARY', then 'STATE \"ZQ ITEM (LABEL)\" METRIC\nDETAILS' per item not "
                "ignored; no driver: the board's line alone, state 3.\n" +
                check_exit_help);
    // Parsing only stores the command; run_cli calls it once the whole line has been accepted. The
    // options are captured by value as a shared pointer, but run by reference, so the caller's run
    // must still exist when the line is parsed.
    sub->callback([o, &run] { run = [o](Console &c) { return check(c, *o); }; });
}

} // namespace zqmon
