// zqmon wdt: the watchdog's state, read only; and its start, stop, kick
// and clear, each followed by a read-back of what took effect.
#include "board/device.h"
#include "board/gather.h"
#include "cmd/cli.h"
#include "cmd/cmd.h"
#include "core/exit_codes.h"
#include "core/snapshot.h"
#include "os/platform.h"
#include "print/keepalive.h"
#include "print/output.h"
#include "zq_ioc.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>

namespace zqmon {

namespace {

struct WdtOptions {
    std::string seconds; // start
    bool force = false;
};

// A change to the watchdog while a keepalive owns it would be undone (or
// undo the keepalive) within a round: refused unless forced, before the
// driver is opened.
Run unless_owned(const std::shared_ptr<WdtOptions> &o, const char *what,
                 std::function<int(Console &)> act) {
    return [o, what, act](Console &c) {
        unsigned long owner = o->force ? 0 : watchdog_owner();
        if (owner) {
            c.err(std::string("wdt ") + what + ": zqmon process " + std::to_string(owner) +
                  " keeps the watchdog alive; nothing sent (--force to act anyway)");
            return exit_owned;
        }
        return act(c);
    };
}

// The keepalive's file (print/keepalive.h): its clients while the
// keepalive that wrote it runs, the last reset's cause and the counts.
bool read_keepalive(KeepaliveRecord &r) {
    const std::string dir = rules_folder();
    std::string text, error;
    const std::string file =
        dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + keepalive_file_name;
    if (dir.empty() || !read_text_file(file, text, error) || !parse_keepalive(text, r))
        return false;
    if (!r.pid || !process_running(r.pid)) {
        r.clients.clear();
        r.files.clear();
    }
    return true;
}

// The watchdog lines (or document), and the keepalive's; exit 3 when a
// read failed.
int report(Console &c) {
    Snapshot s;
    s.opened = true;
    gather_watchdog(s);
    KeepaliveRecord k;
    const bool keepalive = read_keepalive(k);
    std::string text;
    if (json_output()) {
        text = print_wdt_json(s, run_config(), unix_now());
        if (keepalive)
            text = with_keepalive(text, k);
    } else {
        text = print_wdt(s, run_config()) + (keepalive ? print_keepalive(k, unix_now()) : "");
    }
    return shown(c, s, text, "the watchdog");
}

int start(Console &c, const WdtOptions &o) {
    return with_session(c, [&] {
        if (!SetWdtCounter(to_int(o.seconds)))
            return failed(c, "SetWdtCounter");
        if (!StartWdt())
            return failed(c, "StartWdt");
        return report(c);
    });
}

// Restarting a stopped watchdog would start it: a kick only restarts a
// running one.
int kick(Console &c) {
    return with_session(c, [&] {
        int running = 0;
        if (!RunningWdt(&running))
            return failed(c, "RunningWdt");
        if (!running) {
            c.err("the watchdog is stopped: a kick would start it (zqmon wdt start SECONDS)");
            return exit_failed;
        }
        if (!RestartWdt())
            return failed(c, "RestartWdt");
        return report(c);
    });
}

int simple(Console &c, const std::function<int()> &call, const char *name) {
    return with_session(c, [&] { return call() ? report(c) : failed(c, name); });
}

} // namespace

void add_wdt(CLI::App &app, Run &run) {
    auto o = std::make_shared<WdtOptions>();
    CLI::App *wdt = app.add_subcommand(
        "wdt", "The watchdog: running or stopped, counter, time-out. Only reads: it never "
               "starts, restarts or stops the watchdog");
    wdt->footer(exit_help);
    wdt->add_flag("--json", json_output(), "The watchdog's state as one JSON document");
    alone_runs(wdt, run, report);

    CLI::App *start_cmd =
        wdt->add_subcommand("start", "Program the time-out and start the watchdog");
    start_cmd
        ->add_option("SECONDS", o->seconds,
                     "Time-out in seconds, " + std::to_string(wdt_seconds_min) + ".." +
                         std::to_string(wdt_seconds_max))
        ->required()
        ->check(whole_number(wdt_seconds_min, wdt_seconds_max));
    start_cmd->callback(
        [o, &run] { run = unless_owned(o, "start", [o](Console &c) { return start(c, *o); }); });

    wdt->add_subcommand("stop", "Stop the watchdog")->callback([o, &run] {
        run = unless_owned(o, "stop", [](Console &c) {
            return simple(
                c, [] { return StopWdt(); }, "StopWdt");
        });
    });
    wdt->add_subcommand("kick", "Restart the countdown of the running watchdog")
        ->callback([o, &run] { run = unless_owned(o, "kick", kick); });
    wdt->add_subcommand("clear", "Clear the time-out state (the latched event stays: zqmon "
                                 "events clear wdt)")
        ->callback([o, &run] {
            run = unless_owned(o, "clear", [](Console &c) {
                return simple(
                    c, [] { return ClearWdtTimeout(); }, "ClearWdtTimeout");
            });
        });
    for (CLI::App *sub : wdt->get_subcommands([](const CLI::App *) { return true; })) {
        sub->footer(wdt_exit_help);
        sub->add_flag("--force", o->force,
                      "Act even while another process keeps the watchdog alive");
    }
}

} // namespace zqmon
