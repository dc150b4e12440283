// The command line: parse, then run the chosen command (cli.cpp, where
// every command is registered).
#pragma once

#include "os/console.h"

namespace zqmon {

// argv as UTF-8. Returns the exit code; every message has gone to c.
int run_cli(int argc, const char *const *argv, Console &c);

} // namespace zqmon
