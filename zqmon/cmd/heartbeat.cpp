// zqmon heartbeat NAME --deadline S [--once | --every S | --goodbye]: a
// client of the running keepalive's heartbeat pipe for scripts and
// scheduled tasks (watch/heartbeat.h). --once registers, kicks and
// detaches: the deadline keeps running, so the next --once must come in
// time. --every stays connected and kicks; its end without a goodbye (a
// kill, Ctrl+C) counts as a crash. --goodbye takes the client off the list.
#include "watch/heartbeat.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "os/platform.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace zqmon {

namespace {

struct HeartbeatOptions {
    std::string name;
    int deadline = 0, every = 0;
    bool once = false, goodbye = false;
};

int exchange(Console &c, HeartbeatConnection &pipe, const std::string &message) {
    std::string answer, error;
    if (!pipe.send(message, answer, error)) {
        c.err("heartbeat: " + error);
        return exit_failed;
    }
    if (answer != "ok") {
        c.err("heartbeat: the keepalive " + answer);
        return heartbeat_refused;
    }
    return exit_ok;
}

int beat(Console &c, const HeartbeatOptions &o) {
    std::string error;
    std::unique_ptr<HeartbeatConnection> pipe = connect_heartbeat(error);
    if (!pipe) {
        c.err("heartbeat: " + error);
        return exit_failed;
    }
    // goodbye names the client by a hello of the shortest deadline.
    const int deadline = o.goodbye && !o.deadline ? 1 : o.deadline;
    int code = exchange(c, *pipe, "hello " + o.name + " " + std::to_string(deadline));
    if (code != exit_ok)
        return code;
    if (o.goodbye)
        return exchange(c, *pipe, "goodbye");
    if (!o.every) {
        code = exchange(c, *pipe, "kick");
        return code != exit_ok ? code : exchange(c, *pipe, "detach");
    }
    for (;;) {
        pause_ms(o.every * 1000);
        code = exchange(c, *pipe, "kick");
        if (code != exit_ok)
            return code;
    }
}

} // namespace

void add_heartbeat(CLI::App &app, Run &run) {
    auto o = std::make_shared<HeartbeatOptions>();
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
    CLI::Option *once = cmd->add_flag("--once", o->once, "One kick, then detach (the default)");
    CLI::Option *every =
        cmd->add_option("--every", o->every, "Stay connected and kick every SECONDS")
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
