// Every exit code of zqmon. Scripts, monitoring agents and the service
// manager act on them, so a code never changes its meaning.
#pragma once

namespace zqmon {

// show, wdt, out, dout, buzzer, events, mask.
constexpr int exit_ok = 0;
constexpr int exit_usage = 2;  // unknown command or bad argument; nothing sent
constexpr int exit_failed = 3; // no driver, no library, a failed request or output
// wdt start|stop|kick|clear: another process keeps the watchdog alive; out, dout,
// buzzer: a rule of the running watch or service holds it (--force overrides both)
constexpr int exit_owned = 4;

// check: the monitoring-plugin states, which are its exit codes. Its bad
// arguments and its --help are UNKNOWN: no check was made.
enum CheckState { check_ok = 0, check_warning = 1, check_critical = 2, check_unknown = 3 };

// watch, and the service's run (its service-specific exit code).
enum WatchExit {
    watch_ok = 0,    // orderly stop; --once: the round was up
    watch_usage = 2, // bad option
    // --once: the round was not up; no library; or the watchdog could not be stopped
    watch_down = 3,
    watch_textfile = 4, // the textfile folder is unusable at start; nothing was sent
    watch_owned = 6,    // --keepalive: another process keeps the watchdog alive already
    watch_listen = 7, // --listen: the address cannot be taken (in use, not this PC's); nothing sent
};

// service install and uninstall: the service manager refused.
constexpr int service_refused = 5;

// heartbeat: the running keepalive refused the client (its name, its deadline).
constexpr int heartbeat_refused = 4;

// The lines each --help ends with.
constexpr const char *exit_help =
    "Exit status: 0 done; 2 unknown command or bad argument (nothing is sent to the driver);\n"
    "3 no driver, no ZQ_IOC.dll, or a failed request or output.";
constexpr const char *wdt_exit_help =
    "Exit status: 0 done; 2 unknown command or bad argument (nothing is sent to the driver);\n"
    "3 no driver, no ZQ_IOC.dll, or a failed request or output; 4 another process keeps the\n"
    "watchdog alive (zqmon watch --keepalive, the service): nothing sent, --force to act anyway.";
constexpr const char *out_exit_help =
    "Exit status: 0 done; 2 unknown command or bad argument (nothing is sent to the driver);\n"
    "3 no driver, no ZQ_IOC.dll, or a failed request or output; 4 a rule of the running watch\n"
    "or service holds it (zqmon rules): nothing sent, --force to act anyway.";
constexpr const char *rules_exit_help =
    "Exit status: 0 done; 2 bad argument or no such rule; 3 no running watch or service\n"
    "publishes rules, or the ack was not taken in time.";
constexpr const char *check_exit_help =
    "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (no driver, no ZQ_IOC.dll, "
    "a failed read of a\njudged item, a bad argument, or this help). --format prtg and checkmk: 0 "
    "once the output\nis written, its state inside (3: it could not be written, or this help).";
constexpr const char *watch_exit_help =
    "Exit status: 0 stopped (Ctrl+C, Ctrl+Break, console closed, service stopped), or --once\n"
    "and the driver answered; 2 bad option; 3 no ZQ_IOC.dll, --once and no driver, or the\n"
    "watchdog could not be stopped; 4 the textfile folder is unusable at start (nothing sent); 6 "
    "--keepalive and another process\n"
    "keeps the watchdog alive already (nothing sent); 7 --listen and the address cannot be\n"
    "taken (in use, not this PC's; nothing sent).";
constexpr const char *heartbeat_exit_help =
    "Exit status: 0 kicked; --every: stopped (Ctrl+C, Ctrl+Break, console closed, log-off,\n"
    "shut-down) after its goodbye; 2 bad argument (nothing sent); 3 no zqmon watch --keepalive\n"
    "serves the pipe, or the connection broke (the goodbye too); 4 the keepalive refused the\n"
    "client (the line says why).";
constexpr const char *service_exit_help =
    "Exit status: 0 done; 2 bad option; 5 the service manager refused (not an administrator,\n"
    "installed already, not installed).";

} // namespace zqmon
