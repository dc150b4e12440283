// zqmon discover --zabbix: the readings as a Zabbix low-level discovery
// array, one flat object per sensor, read once like `zqmon show`.
#include "board/session.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "print/output.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

struct DiscoverOptions {
    bool zabbix = false;
};

// The options are not looked at: --zabbix is required, so the parser has already refused a command
// line without it.
int discover(Console &c, const DiscoverOptions &) {
    Session session;
    if (!session.open()) {
        // Only the error side gets a line here; the output stays empty when there is no driver.
        c.err(session.error());
        return exit_failed;
    }
    const Config &config = run_config();
    Snapshot s = session.gather();
    // Printed even when some reads failed, so the sensors stay discoverable; the exit code and the
    // line below tell the caller that limits are missing.
    c.out(print_discovery(s, config));
    if (!s.complete()) {
        c.err(std::to_string(s.requests_failed) + " of the reads failed (their limits left out)");
        return exit_failed;
    }
    return exit_ok;
}

} // namespace

void add_discover(CLI::App &app, Run &run) {
    // Held by shared_ptr because the flag is bound to it now, while the Run that carries it is
    // called after this function has returned.
    auto o = std::make_shared<DiscoverOptions>();
    CLI::App *sub = app.add_subcommand(
        "discover", "Print the sensors with their labels, kinds, units and limits for a "
                    "monitoring server's discovery; it only reads");
    sub->add_flag("--zabbix", o->zabbix,
                  "Zabbix low-level discovery: a JSON array of {#SENSOR}, {#LABEL}, {#KIND}, "
                  "{#UNIT}, {#MIN}, {#MAX}")
        ->required();
    sub->footer(exit_help);
    sub->callback([o, &run] { run = [o](Console &c) { return discover(c, *o); }; });
}

} // namespace zqmon
