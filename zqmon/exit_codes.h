// zqmon's exit codes. `check` has its own (the monitoring-plugin states,
// check.h); its bad arguments give UNKNOWN, 3.
#pragma once

namespace zqmon {

constexpr int exit_ok = 0;
constexpr int exit_usage = 2;  // unknown command or bad argument; nothing sent
constexpr int exit_failed = 3; // no driver, no library, a failed request or output

// The exit-code list every --help ends with.
extern const char *const exit_help;

} // namespace zqmon
