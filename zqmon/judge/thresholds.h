// The command line's additions to the configuration: -w, -c and --ignore.
#pragma once

#include "judge/config.h"

#include <string>

namespace zqmon {

// Each "" on success, else the reason. "ITEM=RANGE" for readings, a bare
// "ITEM" for the flags (its state).
std::string parse_threshold(const std::string &arg, bool critical, Config &config);
std::string parse_ignore(const std::string &name, Config &config);

} // namespace zqmon
