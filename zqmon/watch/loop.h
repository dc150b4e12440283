// zqmon watch: every round gathers the board, writes the textfile that the
// exporters read and, with a keepalive, restarts the watchdog while the
// board's health holds (keepalive_healthy below), not on every read. The loop is portable; the
// device and the operating system come in through the two interfaces below, so a test can run it
// against fakes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "judge/config.h"
#include "core/exit_codes.h"
#include "core/snapshot.h"
#include "judge/verdict.h"

namespace zqmon {

class Console;

class Published;

struct WatchOptions {
    std::string textfile_dir; // "" : no textfile (then --listen serves the rounds)
    // "" : no HTTP server; else where it listens (http.h parse_listen).
    std::string listen;
    int interval = 15; // seconds between rounds
    int keepalive = 0; // watchdog counter in seconds, 0: leave the watchdog alone
    // Consecutive unhealthy rounds after which the kicks stop: the first
    // rounds of a short fault are ridden out, a lasting one resets the PC.
    int keepalive_rounds = 3;
    bool keepalive_critical = false; // a critical verdict is unhealthy too
    // Items whose readings must read; empty: every monitored, not ignored one.
    std::vector<int> keepalive_require;
    bool once = false;
    Config config;           // judges every round's readings
    std::string config_file; // absolute, "" when none given: the service is told it again
};

constexpr const char *textfile_name = "zq_ioc.prom";
constexpr int keepalive_min = 5, keepalive_max = 255; // the library's counter range
constexpr int interval_max = 86400;
constexpr int keepalive_rounds_max = 100;

// Whether a round keeps the watchdog alive: the driver answers (the
// version reads) and every required reading read, and with
// keepalive_critical the verdict is not critical. A failed read of a
// status flag, a mask or the buzzer shows in zq_up, never resets the PC.
bool keepalive_healthy(const Snapshot &snap, const Verdict &verdict, const WatchOptions &opts);

// Empty when the options are sound, else the one-line reason. The command
// line runs it while parsing (watch, service install, service run), so the
// loop below is only ever given sound options.
std::string check_options(const WatchOptions &opts);

// The monitor board through the library.
class Device {
public:
    virtual ~Device() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual Snapshot gather() = 0;     // only while open
    virtual bool arm(int seconds) = 0; // SetWdtCounter, then StartWdt
    virtual bool kick() = 0;           // RestartWdt
    virtual bool disarm() = 0;         // StopWdt
    // For the rules (rules.h): the warning outputs 1..3, the buzzer, the
    // latched event bits (event item numbers 0..13). Their states are read
    // back through gather(), each round.
    virtual bool set_output(int, bool) { return false; }  // SetWarningOut
    virtual bool start_buzzer(int, int) { return false; } // StartInsideBuzzer
    virtual bool stop_buzzer() { return false; }          // StopInsideBuzzer
    virtual bool clear_event(int) { return false; }       // ClearEvent
};

// A rule's command: a program and its arguments (never a shell line), the
// variables added to zqmon's environment, and the seconds it may run.
struct Command {
    std::string rule;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    int timeout = 30;
};

enum class EventType { information, warning, error };

// The operating system.
class Host {
public:
    virtual ~Host() = default;
    // The one wait point: false as soon as a stop is requested.
    virtual bool wait(int seconds) = 0;
    // Before the first request: the folder is usable (the service creates
    // it when missing and logs so); else false and the system's reason.
    virtual bool prepare(const std::string &dir, std::string &error) = 0;
    // Writes DIR/NAME whole or not at all (a temporary file in DIR, then a
    // rename over NAME); on failure fills error with the system's reason.
    virtual bool replace(const std::string &dir, const char *name, const std::string &text,
                         std::string &error) = 0;
    // Removes DIR/NAME; a file already gone is no failure.
    virtual void remove(const std::string &dir, const char *name) = 0;
    virtual std::int64_t now() = 0; // Unix seconds
    // One line for the user, without "zqmon: " and the newline.
    virtual void log(const std::string &line) = 0;
    virtual std::string join(const std::string &dir, const char *name) = 0;

    // For the rules (rules.h). An event of the source zqmon with the rule's
    // id; where there is no event log, the line is logged.
    virtual void event(int, EventType, const std::string &line) { log(line); }
    // Starts the command and returns at once; the host ends it at its
    // timeout and logs how it ended. False (and why) when it cannot start.
    virtual bool run(const Command &, std::string &error) {
        error = "no commands here";
        return false;
    }
    // Asks the system to shut down in delay seconds (the rule that asks is
    // named in why); cancel_shutdown withdraws it.
    virtual bool shutdown(int, const std::string &, std::string &error) {
        error = "no shutdown here";
        return false;
    }
    virtual void cancel_shutdown() {}
    // The rules' state for the command line (zqmon rules, ack, the setters'
    // --force), replaced whole each round; unpublish removes it.
    virtual void publish(const std::string &) {}
    virtual void unpublish() {}
    // The acknowledgements (zqmon ack) that came in since the last call,
    // each a rule's name or "" for all; taken once.
    virtual std::vector<std::string> take_acks() { return {}; }
};

// The loop, on sound options (check_options); returns a WatchExit. Each
// round goes to published too when given (the HTTP server's store).
int watch(const WatchOptions &opts, Device &device, Host &host, Published *published = nullptr);

// The loop over the library (a Session), with the HTTP server when
// --listen is given: for the console and the service alike.
int watch_board(const WatchOptions &opts, Host &host);
using WatchLoop = int (*)(const WatchOptions &opts, Host &host);

// What the operating system adds (win32/; the native build answers each
// with one line and exit 3, since zqmon runs on Windows).
// The console's watch: the loop until Ctrl+C, Ctrl+Break or the console closes.
int console_watch(const WatchOptions &opts, WatchLoop loop, Console &c);
// Registers the service (automatic start) to run "zqmon service run" with
// these options.
int service_install(const WatchOptions &opts, Console &c);
// Stops the service when it runs, then removes it.
int service_uninstall(Console &c);
// Entry of "zqmon service run", started by the service manager only.
int service_run(const WatchOptions &opts, WatchLoop loop, Console &c);
// "zqmon service run" with a configuration that does not hold: the line
// goes to the event log, and the service stops with exit code 2 without
// touching the board. From a console: the line on stderr, exit 2.
int service_refuse(const std::string &line, Console &c);

} // namespace zqmon
