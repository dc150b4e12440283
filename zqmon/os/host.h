// What the watch loop and the rules ask of the operating system: the one
// wait point, the textfile, the clock, the log, and the rules' event log,
// commands, shutdown and status file. Windows in win32/host.cpp and
// win32/host_rules.cpp; the tests have a fake (tests/zqmon/fakes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zqmon {

// How bad a line of the log or an event is. The service's event log takes
// its type from this, never from the line's words.
enum class EventType { information, warning, error };

// What Host::load_rule_state found.
enum class StateRead {
    none,     // no state kept yet
    read,     // text holds it
    failed,   // there but unusable (error says why): a clean start
    elsewhere // another loop keeps the state: this one keeps none
};

// A rule's command: a program and its arguments (never a shell line), the
// variables added to zqmon's environment, and the seconds it may run.
struct Command {
    std::string rule;
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    int timeout = 30;
};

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
    // One line for the user, without "zqmon: " and the newline: information
    // (news: a recovery, a rule letting go), a warning (trouble) or an error.
    virtual void log(EventType type, const std::string &line) = 0;
    virtual std::string join(const std::string &dir, const char *name) = 0;

    // For the rules (rules/engine.h). An event of the source zqmon with the
    // rule's id; where there is no event log, the line is logged.
    virtual void event(int, EventType type, const std::string &line) { log(type, line); }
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
    // The rules file (rules/status_file.h) for the command line (zqmon
    // rules, ack, the setters' --force), replaced whole each round;
    // remove_rules_file takes it away.
    virtual void write_rules_file(const std::string &) {}
    virtual void remove_rules_file() {}
    // The acknowledgements (zqmon ack) that came in since the last call,
    // each a rule's name or "" for all; taken once.
    virtual std::vector<std::string> take_acks() { return {}; }
    // The rules' state that outlives the process (rules/retained.h), in
    // the state folder beside the rules file: read once at start (at most
    // max_bytes), replaced whole and atomically at each change. One loop
    // at a time keeps it; the others are told StateRead::elsewhere.
    virtual StateRead load_rule_state(std::size_t, std::string &, std::string &) {
        return StateRead::none;
    }
    virtual bool save_rule_state(const std::string &, std::string &) { return true; }
    // Where it is kept, for the log.
    virtual std::string rule_state_path() { return "the rules' state"; }

    // The alarm counters (watch/alarms.h) in zqmon's state folder, kept
    // across restarts of the loop. read: false when there is no file
    // (error "") or it cannot be read (error says why). write: the file
    // whole or not at all, the folder made when missing.
    virtual bool read_alarm_counters(std::string &, std::string &error) {
        error = "";
        return false;
    }
    virtual bool write_alarm_counters(const std::string &, std::string &error) {
        error = "no state folder here";
        return false;
    }

    // The keepalive's file (print/keepalive.h) in the state folder:
    // written whole, or not at all, each round and before the kicks stop;
    // read once at the start. The boot's time tells a reset counted from
    // a new one.
    virtual bool write_keepalive_file(const std::string &, std::string &error) {
        error = "no state folder here";
        return false;
    }
    virtual bool read_keepalive_file(std::string &) { return false; }
    virtual std::int64_t boot_time() { return 0; }
};

} // namespace zqmon
