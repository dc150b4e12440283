// What the operating system adds to the watch loop: the console's watch
// and the Windows service. Defined in win32/; the native build answers each
// with one line and exit 3 (native/stubs.cpp), since zqmon runs on Windows.
#pragma once

#include "os/console.h"
#include "watch/loop.h"
#include "watch/options.h"

#include <string>

namespace zqmon {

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
