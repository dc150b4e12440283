// zqmon watch and zqmon service: the options of the watch loop, shared by
// the console command and the service.
#include "console.h"
#include "verbs.h"
#include "watch_run.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

const char *const watch_exit_help =
    "Exit status: 0 stopped (Ctrl+C, Ctrl+Break, console closed, service stopped), or --once\n"
    "and every read succeeded; 2 bad option; 3 no ZQ_IOC.dll, --once and a read failed, or the\n"
    "watchdog could not be stopped; 4 the textfile could not be written at start.";

const char *const service_exit_help =
    "Exit status: 0 done; 2 bad option; 5 the service manager refused (not an administrator,\n"
    "installed already, not installed).";

// Binds the options to the fields of o by reference: CLI11 writes them while it parses, long after
// this returns, so o must live until then. The callers see to that with a shared_ptr held by their
// callbacks.
void add_watch_options(CLI::App *cmd, WatchOptions &o) {
    cmd->add_option("--textfile", o.textfile_dir,
                    "Folder that the exporter's textfile collector reads; each round replaces "
                    "zq_ioc.prom in it")
        ->required()
        ->type_name("DIR");
    // The default shown in the help is taken from o here, so it follows WatchOptions.
    cmd->add_option("--interval", o.interval, "Seconds between rounds, 1..86400")
        ->capture_default_str()
        ->type_name("SECONDS");
    cmd->add_option("--keepalive", o.keepalive,
                    "Program the watchdog to SECONDS (5..255) and start it; restart it after "
                    "every round whose reads all succeeded; stop it on an orderly stop. The "
                    "interval must be at most half of it")
        ->type_name("SECONDS");
}

} // namespace

void add_watch(CLI::App &app, Run &run) {
    // Shared, because the parser's callback and the command it leaves in run both need the options
    // after this function has returned.
    auto o = std::make_shared<WatchOptions>();
    CLI::App *watch = app.add_subcommand(
        "watch", "Every interval, read the board and write it for the exporter's textfile "
                 "collector; optionally keep the watchdog alive");
    add_watch_options(watch, *o);
    watch->add_flag("--once", o->once, "One round, then exit");
    watch->footer(watch_exit_help);
    // Parsing only chooses the command: the callback stores it in run, and the watch starts when
    // the caller invokes run with a console. run is captured by reference and must outlive the
    // parse.
    watch->callback([o, &run] { run = [o](Console &c) { return run_watch(*o, c); }; });
}

void add_service(CLI::App &app, Run &run) {
    // One set of options serves both install and run; since exactly one subcommand is accepted,
    // they do not overwrite each other's values.
    auto o = std::make_shared<WatchOptions>();
    CLI::App *service =
        app.add_subcommand("service", "Run zqmon watch as the Windows service 'zqmon'");
    service->require_subcommand(1);
    service->footer(service_exit_help);

    CLI::App *install = service->add_subcommand(
        "install", "Install the service (automatic start) with these watch options; then "
                   "sc start zqmon");
    add_watch_options(install, *o);
    install->footer(service_exit_help);
    install->callback([o, &run] { run = [o](Console &c) { return run_service_install(*o, c); }; });

    CLI::App *uninstall =
        service->add_subcommand("uninstall", "Stop the service if it runs, then remove it");
    uninstall->footer(service_exit_help);
    uninstall->callback([&run] { run = [](Console &c) { return run_service_uninstall(c); }; });

    // What the service manager starts; not for the command line.
    CLI::App *svc_run = service->add_subcommand("run", "The service itself (started by the "
                                                       "service manager)");
    // The same options as install, because the installed service is started through this
    // subcommand with the options given there.
    add_watch_options(svc_run, *o);
    // An empty group hides the subcommand from the help; it still parses.
    svc_run->group("");
    svc_run->callback([o, &run] { run = [o](Console &c) { return run_service(*o, c); }; });
}

} // namespace zqmon
