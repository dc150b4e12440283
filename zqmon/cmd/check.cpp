// zqmon check: one monitoring-plugin line, exit 0..3.
#include "check.h"

#include "cli.h"
#include "cmd/cmd.h"
#include "items.h"
#include "session.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

namespace zqmon {

namespace {

struct CheckOptions {
    std::vector<std::string> warning, critical; // ITEM=RANGE
    Thresholds thresholds;
};

int check(Console &c, const CheckOptions &o) {
    // Everything, errors included, goes to stdout: that is what monitoring
    // agents read.
    Session session;
    if (!session.open()) {
        c.out(check_unknown_line(session.error()));
        return check_unknown;
    }
    CheckResult r = evaluate(session.gather(), o.thresholds);
    c.out(r.line + "\n");
    return r.state;
}

std::string item_help() {
    std::string s = "Items and default critical ranges (from the board's limits):\n";
    for (const ItemInfo &i : items) {
        const char *range = i.kind == Kind::volt  ? "MIN:MAX"
                            : i.kind == Kind::fan ? "LIMIT:  (below the limit)"
                                                  : "~:LIMIT (above the limit)";
        std::string unit = kind_info(i.kind).unit_ascii;
        s += "  " + std::string(i.sensor) + std::string(7 - std::string(i.sensor).size(), ' ') +
             i.help + ", " + unit + ", " + range + "\n";
    }
    return s;
}

} // namespace

void add_check(CLI::App &app, Run &run) {
    auto o = std::make_shared<CheckOptions>();
    CLI::App *sub = app.add_subcommand(
        "check", "Monitoring-plugin check: one line 'ZQ OK|WARNING|CRITICAL|UNKNOWN - ...' with "
                 "performance data; CRITICAL when a monitored item is outside its limits or "
                 "its event bit is set");
    auto validate = [o](bool critical) {
        return CLI::Validator(
            [o, critical](std::string &arg) {
                return parse_threshold(arg, critical, o->thresholds);
            },
            "");
    };
    sub->add_option("-w,--warning", o->warning,
                    "Warning range of an item, e.g. temp1=~:60 (repeatable); none by default")
        ->type_name("ITEM=RANGE")
        ->check(validate(false));
    sub->add_option("-c,--critical", o->critical,
                    "Critical range of an item, replacing the board's limits, e.g. in0=1.4:1.6")
        ->type_name("ITEM=RANGE")
        ->check(validate(true));
    sub->footer(item_help() +
                "temp3 has no event bit: only its limit applies.\n"
                "Ranges: START:END inclusive, START: (no upper end), ~:END (no lower end), END "
                "(0:END),\n@ first to alert inside; volts take up to 3 decimals.\n" +
                check_exit_help);
    sub->callback([o, &run] { run = [o](Console &c) { return check(c, *o); }; });
}

} // namespace zqmon
