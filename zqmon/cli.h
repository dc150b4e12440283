// The command line: parse, then run the chosen command.
#pragma once

namespace zqmon {

class Console;

// argv as UTF-8. Returns the exit code; every message has gone to c.
int run_cli(int argc, const char *const *argv, Console &c);

} // namespace zqmon
