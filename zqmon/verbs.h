// The commands of zqmon. Each adds itself to the command line with its own
// options struct and sets `run` when it is chosen; the work runs after the
// whole command line has parsed, so a bad argument never reaches the driver.
// A new command is a file with one add_ function and one line in verbs.cpp.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace zqmon {

class Console;

using Run = std::function<int(Console &)>;

void add_show(CLI::App &app, Run &run);
void add_check(CLI::App &app, Run &run);
void add_wdt(CLI::App &app, Run &run);
void add_outputs(CLI::App &app, Run &run); // out, dout, buzzer
void add_events(CLI::App &app, Run &run);
void add_mask(CLI::App &app, Run &run);
void add_watch(CLI::App &app, Run &run);   // watch
void add_service(CLI::App &app, Run &run); // service install|uninstall

// Every command above, in the order of --help.
void add_verbs(CLI::App &app, Run &run);

// What `zqmon` alone does: the table of `zqmon show`.
Run default_run();

} // namespace zqmon
