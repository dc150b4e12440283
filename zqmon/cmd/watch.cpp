// zqmon watch and zqmon service install|uninstall|run: the options of the
// watch loop, shared by the console command and the service, checked while
// parsing; and the loop over the library that both run.
#include "watch.h"
#include "cli.h"
#include "cmd/cmd.h"
#include "exit_codes.h"
#include "session.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

// The options on one (sub)command. Once the whole command line parsed they
// are checked together, the same for watch and for the service, and run is
// set to act on them only when they are sound.
void add_watch_options(CLI::App *cmd, const std::shared_ptr<WatchOptions> &o, Run &run,
                       int (*act)(const WatchOptions &, Console &)) {
    cmd->add_option("--textfile", o->textfile_dir,
                    "Folder that the exporter's textfile collector reads; each round replaces "
                    "zq_ioc.prom in it")
        ->required()
        ->type_name("DIR");
    cmd->add_option("--interval", o->interval, "Seconds between rounds, 1..86400")
        ->capture_default_str()
        ->type_name("SECONDS");
    cmd->add_option("--keepalive", o->keepalive,
                    "Program the watchdog to SECONDS (5..255) and start it; restart it after "
                    "every round whose reads all succeeded; stop it on an orderly stop. The "
                    "interval must be at most half of it")
        ->type_name("SECONDS");
    cmd->callback([o, &run, act] {
        std::string problem = check_options(*o);
        if (!problem.empty())
            throw Refused(problem);
        o->config = run_config();
        o->config_file = config_file();
        run = [o, act](Console &c) { return act(*o, c); };
    });
}

} // namespace

int watch_board(const WatchOptions &opts, Host &host) {
    Session session;
    if (!session.start()) {
        host.log(session.error());
        return exit_failed;
    }
    return watch(opts, session, host);
}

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

#ifndef _WIN32
// The native build has no host for the loop: the loop itself is tested
// against fakes, and the program runs on Windows.
namespace {
int windows_only(Console &c) {
    c.err("watch and service run on Windows only");
    return exit_failed;
}
} // namespace

int console_watch(const WatchOptions &, WatchLoop, Console &c) {
    return windows_only(c);
}
int service_install(const WatchOptions &, Console &c) {
    return windows_only(c);
}
int service_uninstall(Console &c) {
    return windows_only(c);
}
int service_run(const WatchOptions &, WatchLoop, Console &c) {
    return windows_only(c);
}
#endif

} // namespace zqmon
