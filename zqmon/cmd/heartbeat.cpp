// zqmon heartbeat NAME --deadline S [--once | --every S | --goodbye]: a
// client of the running keepalive's heartbeat pipe for scripts and
// scheduled tasks (watch/heartbeat_client.h). --once registers, kicks and
// detaches: the deadline keeps running, so the next --once must come in
// time. --every stays connected and kicks until stopped: Ctrl+C, Ctrl+Break,
// a closed console, log-off or shut-down say goodbye first; only a kill
// counts as a crash. --goodbye takes the client off the list.
#include "watch/heartbeat.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "os/console.h"
#include "watch/heartbeat_client.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

int beat(Console &c, const HeartbeatClient &o) {
    // The stop keys are taken before the connection: a Ctrl+C from here on
    // waits for the goodbye at the first wait.
    if (o.every)
        stop_within(0);
    std::string error;
    std::unique_ptr<HeartbeatConnection> pipe = connect_heartbeat(error);
    if (!pipe) {
        c.err("heartbeat: " + error);
        return exit_failed;
    }
    const int code = run_heartbeat_client(*pipe, o, stop_within, c);
    // A closed console waits for this before the process ends.
    stop_handled();
    return code;
}

} // namespace

void add_heartbeat(CLI::App &app, Run &run) {
    auto o = std::make_shared<HeartbeatClient>();
    CLI::App *cmd = app.add_subcommand(
        "heartbeat", std::string("Kick the running keepalive's heartbeat pipe (") + heartbeat_pipe +
                         ") as the client NAME: the watchdog is restarted only while every "
                         "required client kicks within its deadline");
    cmd->add_option("NAME", o->name, "The client's name, as [keepalive] clients names it")
        ->required()
        ->check(CLI::Validator([](std::string &s) { return heartbeat_name_problem(s); }, "NAME"));
    CLI::Option *deadline =
        cmd->add_option("--deadline", o->deadline,
                        "Seconds (1.." + std::to_string(heartbeat_deadline_max) +
                            ") within which each kick must follow the last")
            ->check(whole_number(1, heartbeat_deadline_max));
    CLI::Option *once = cmd->add_flag("--once", "One kick, then detach (the default)");
    CLI::Option *every =
        cmd->add_option("--every", o->every,
                        "Stay connected and kick every SECONDS until stopped: Ctrl+C, "
                        "Ctrl+Break, closing the console, log-off or shut-down say goodbye "
                        "first (a kill is a crash)")
            ->check(whole_number(1, heartbeat_deadline_max));
    CLI::Option *goodbye =
        cmd->add_flag("--goodbye", o->goodbye, "Take the client off the list until it comes back");
    once->excludes(every)->excludes(goodbye);
    every->excludes(goodbye);
    cmd->callback([o, &run, deadline] {
        if (!o->goodbye && !deadline->count())
            throw Refused("heartbeat: --deadline SECONDS is required (but with --goodbye)");
        if (o->every && o->every >= o->deadline)
            throw Refused("heartbeat: --every must be shorter than --deadline");
        run = [o](Console &c) { return beat(c, *o); };
    });
    cmd->footer(heartbeat_exit_help);
}

} // namespace zqmon
