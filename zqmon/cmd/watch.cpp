// zqmon watch and zqmon service install|uninstall|run: the options of the
// watch loop, shared by the console command and the service, checked while
// parsing. The loop they run is watch/loop.h's watch_board.
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "http/listen.h"
#include "watch/loop.h"
#include "watch/options.h"
#include "watch/service.h"

#include <CLI/CLI.hpp>

#include <cctype>

#include <memory>
#include <string>
#include <vector>

namespace zqmon {

namespace {

// A value is never empty, and never the next option taken as the value
// ("--textfile --once" lacks its folder).
CLI::Validator value_of(const std::string &what) {
    return CLI::Validator(
        [what](std::string &text) -> std::string {
            if (text.empty())
                return "needs " + what + ", not ''";
            if (text.rfind("--", 0) == 0)
                return "needs " + what + ", not the option '" + text + "'";
            return "";
        },
        "");
}

// Plain decimal, as wdt start reads its counter: "010" is ten, never
// octal; no "0x10", "+7" or " 7". The leading zeros go before the
// conversion, which would read them as octal. The range is check_options',
// which names the bounds.
CLI::Validator decimal() {
    return CLI::Validator(
        [](std::string &text) -> std::string {
            const size_t sign = text.size() > 1 && text[0] == '-' ? 1 : 0;
            bool ok = !text.empty();
            for (size_t i = sign; ok && i < text.size(); ++i)
                ok = text[i] >= '0' && text[i] <= '9';
            if (!ok)
                return "must be a whole decimal number, not '" + text + "'";
            size_t zeros = sign;
            while (zeros + 1 < text.size() && text[zeros] == '0')
                ++zeros;
            text.erase(sign, zeros - sign);
            if (text.size() - sign > 10)
                return "must be a whole decimal number of at most 10 digits, not '" + text + "'";
            return "";
        },
        "");
}

// The options on one (sub)command. Once the whole command line parsed they
// are checked together, the same for watch and for the service, and run is
// set to act on them only when they are sound.
void add_watch_options(CLI::App *cmd, const std::shared_ptr<WatchOptions> &o, Run &run,
                       int (*act)(const WatchOptions &, Console &)) {
    auto require = std::make_shared<std::string>();
    cmd->add_option("--textfile", o->textfile_dir,
                    "Folder that the exporter's textfile collector reads; each round replaces "
                    "zq_ioc.prom in it, an orderly stop removes it")
        ->check(value_of("a folder"))
        ->type_name("DIR");
    cmd->add_option("--listen", o->listen,
                    "Serve /metrics, /api/v1/status, /api/v1/history, /healthz and a status "
                    "page over HTTP: PORT (on 127.0.0.1), ADDRESS:PORT, [IPv6]:PORT, or an "
                    "address alone (port " +
                        std::to_string(default_port) +
                        "). No TLS, no authentication. --textfile, --listen or both")
        ->check(value_of("[ADDRESS:]PORT"))
        ->type_name("[ADDRESS:]PORT");
    cmd->add_option("--allow-host", o->allow_hosts,
                    "A name that requests to --listen may give as their Host, besides "
                    "localhost, this PC's names and any address; '*' for any name (no "
                    "protection against DNS rebinding). Repeatable")
        ->check(CLI::Validator(
            [](std::string &text) -> std::string {
                bool ok = !text.empty() && text.size() <= 253;
                for (char ch : text)
                    ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' ||
                                ch == '.' || ch == '_');
                return ok || text == "*" ? "" : "needs a host name or '*', not '" + text + "'";
            },
            "NAME"))
        ->type_name("NAME");
    cmd->add_option("--interval", o->interval, "Seconds between rounds, 1..86400")
        ->capture_default_str()
        ->transform(decimal())
        ->type_name("SECONDS");
    cmd->add_option("--keepalive", o->keepalive,
                    "Program the watchdog to SECONDS (" + std::to_string(keepalive_min) + ".." +
                        std::to_string(keepalive_max) +
                        "; 0 leaves it alone) and start "
                        "it; restart it every round while the board is healthy; stop it on an "
                        "orderly stop. The interval must be at most half of it")
        ->transform(decimal())
        ->type_name("SECONDS");
    cmd->add_option("--keepalive-rounds", o->keepalive_rounds,
                    "Unhealthy rounds in a row after which the watchdog is no longer restarted")
        ->capture_default_str()
        ->transform(decimal())
        ->type_name("N");
    cmd->add_flag("--keepalive-critical", o->keepalive_critical,
                  "A critical state is unhealthy too (off: only lost readings are)");
    cmd->add_option("--keepalive-require", *require,
                    "Readings that must read for the board to be healthy (default: every "
                    "monitored one)")
        ->check(value_of("a list of readings"))
        ->type_name("ITEM,...");
    cmd->callback([cmd, o, require, &run, act] {
        // zqmon.toml's [keepalive] first; the command line wins.
        o->config = run_config();
        o->config_file = config_file();
        if (!cmd->count("--keepalive-rounds"))
            o->keepalive_rounds = o->config.keepalive.rounds;
        if (!cmd->count("--keepalive-critical"))
            o->keepalive_critical = o->config.keepalive.critical;
        o->keepalive_require = o->config.keepalive.require;
        if (!require->empty()) {
            o->keepalive_require.clear();
            std::string problem = parse_require(*require, o->keepalive_require);
            if (!problem.empty())
                throw Refused(problem);
        }
        std::string problem = check_options(*o);
        if (!problem.empty())
            throw Refused(problem);
        run = [o, act](Console &c) { return act(*o, c); };
    });
}

} // namespace

void add_watch(CLI::App &app, Run &run) {
    auto o = std::make_shared<WatchOptions>();
    CLI::App *watch = app.add_subcommand(
        "watch", "Every interval, read the board and write it for the exporter's textfile "
                 "collector; optionally keep the watchdog alive");
    add_watch_options(watch, o, run, [](const WatchOptions &opts, Console &c) {
        return console_watch(opts, watch_board, c);
    });
    watch->add_flag("--once", o->once, "One round, then exit");
    watch->footer(watch_exit_help);

    CLI::App *service =
        app.add_subcommand("service", "Run zqmon watch as the Windows service 'zqmon'");
    service->require_subcommand(1);
    service->footer(service_exit_help);

    CLI::App *install = service->add_subcommand(
        "install", "Install the service (automatic start) with these watch options; then "
                   "sc start zqmon");
    add_watch_options(install, o, run, service_install);
    install->footer(service_exit_help);

    CLI::App *uninstall =
        service->add_subcommand("uninstall", "Stop the service if it runs, then remove it");
    uninstall->footer(service_exit_help);
    uninstall->callback([&run] { run = service_uninstall; });

    // What the service manager starts; not for the command line.
    CLI::App *svc_run = service->add_subcommand("run", "The service itself (started by the "
                                                       "service manager)");
    add_watch_options(svc_run, o, run, [](const WatchOptions &opts, Console &c) {
        return service_run(opts, watch_board, c);
    });
    svc_run->group("");
}

} // namespace zqmon
