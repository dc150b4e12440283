// What the command files share. Each command adds itself to the command
// line with its own options struct and sets `run` when it is chosen; the
// work runs after the whole command line has parsed, and every argument is
// checked while parsing, so a bad argument never reaches the driver.
// A new command is a file here with one add_ function, declared below, and
// one line in cmd/cli.cpp, where they are all registered.
#pragma once

#include "core/snapshot.h"
#include "judge/config.h"
#include "os/console.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zqmon {

using Run = std::function<int(Console &)>;

void add_show(CLI::App &app, Run &run);
void add_check(CLI::App &app, Run &run);
void add_wdt(CLI::App &app, Run &run);
void add_out(CLI::App &app, Run &run); // out, dout, buzzer
void add_events(CLI::App &app, Run &run);
void add_mask(CLI::App &app, Run &run);
void add_watch(CLI::App &app, Run &run);    // watch, and service install|uninstall
void add_config(CLI::App &app, Run &run);   // config check
void add_discover(CLI::App &app, Run &run); // discover --zabbix
void add_rules(CLI::App &app, Run &run);    // rules, ack
void add_heartbeat(CLI::App &app, Run &run);

// The configuration of this run: the file (zqmon.toml beside the program,
// or --config FILE) is read before the command line parses, so that the
// command line's -w, -c and --ignore add to it and win.
Config &run_config();
// The file given with --config, "" when none; made absolute for the service.
const std::string &config_file();

// What `zqmon` alone does: the table of `zqmon show`.
Run default_run();

// ---- arguments: each check names the accepted values in its message --------

// A whole decimal number lo..hi.
CLI::Validator whole_number(long lo, long hi);
// One of the words.
CLI::Validator one_of(const std::vector<std::string> &words);
// A checked text as its number (it passed whole_number).
int to_int(const std::string &text);

// Arguments that are each sound but do not go together, found by a
// command's callback: the line is printed as it is, exit 2.
class Refused : public CLI::ParseError {
public:
    explicit Refused(const std::string &line)
        : CLI::ParseError("Refused", line, CLI::ExitCodes::ValidationError) {}
};

// The command's --json flag (wdt, events): with_session then answers a
// missing driver with a document too.
bool &json_output();

// ---- the driver -------------------------------------------------------------

// Opens the library and the driver, runs act, closes them; without a driver
// one line and exit 3.
int with_session(Console &c, const std::function<int()> &act);

// act inside with_session, as a command's run.
Run in_session(int (*act)(Console &));

// cmd takes at most one of its subcommands; given none, it runs act in a
// session (the read-only form of wdt, buzzer and events).
void alone_runs(CLI::App *cmd, Run &run, int (*act)(Console &));

// A request the driver refused or failed: one line, exit 3.
int failed(Console &c, const std::string &what);

// Prints text, made from s; when a read of s failed, one line more naming
// what (its values show as N/A) and exit 3.
int shown(Console &c, const Snapshot &s, const std::string &text, const std::string &what);

} // namespace zqmon
