// `zqmon check`: the monitoring-plugin line of one verdict (verdict.h
// judges; this only prints). Exit codes are the states' check codes.
#pragma once

#include "judge/config.h"
#include "core/exit_codes.h"
#include "core/range.h"
#include "core/snapshot.h"
#include "judge/verdict.h"

#include <string>

namespace zqmon {

struct CheckResult {
    CheckState state = check_ok;
    std::string line;    // "ZQ OK - ... | perfdata", without a newline
    std::string details; // -v: one line per item with its state, each ending in a newline
};

CheckResult check_result(const Snapshot &s, const Verdict &v, const Config &c);
inline CheckResult evaluate(const Snapshot &s, const Config &c) {
    return check_result(s, judge(s, c), c);
}

// The UNKNOWN line for an error that prevented the check.
std::string check_unknown_line(const std::string &why);

constexpr int check_timeout_default = 10, check_timeout_max = 3600;

} // namespace zqmon
