/*
 * Checks the watch options before a loop is given them. check_options returns the first problem it
 * meets as one line, or "" when there is none, so the order of its checks decides which one the
 * user sees. parse_require turns a comma list into items and reports in the same way.
 */
#include "watch/options.h"

#include "http/listen.h"

#include <string>

namespace zqmon {

std::string check_options(const WatchOptions &opts) {
    // A loop that nobody reads is refused: one output at least.
    if (opts.textfile_dir.empty() && opts.listen.empty())
        return "watch: --textfile DIR or --listen [ADDRESS:]PORT is required (or both)";
    // Filled by parse_listen but not used afterwards: only its complaint matters here.
    ListenAddress where;
    if (!opts.listen.empty()) {
        std::string problem = parse_listen(opts.listen, where);
        if (!problem.empty())
            return problem;
        if (opts.once)
            return "watch: --once ends after one round: --listen needs the running loop";
    }
    if (opts.interval < 1 || opts.interval > interval_max)
        return "watch: --interval must be at least 1 second and at most " +
               std::to_string(interval_max) + " (a day)";
    // 0 skips this range and the interval rule below, since the watchdog is then left alone.
    if (opts.keepalive != 0 && (opts.keepalive < keepalive_min || opts.keepalive > keepalive_max))
        return "watch: --keepalive must be " + std::to_string(keepalive_min) + ".." +
               std::to_string(keepalive_max) + " seconds (the watchdog counter)";
    // Two rounds fit in the counter, so one slow or failed round alone
    // does not reset the PC.
    if (opts.keepalive != 0 && opts.interval * 2 > opts.keepalive)
        return "watch: --interval " + std::to_string(opts.interval) +
               " is above half of --keepalive " + std::to_string(opts.keepalive) +
               ": use an interval of at most " + std::to_string(opts.keepalive / 2) + " s";
    if (opts.keepalive_rounds < 1 || opts.keepalive_rounds > keepalive_rounds_max)
        return "watch: --keepalive-rounds must be 1.." + std::to_string(keepalive_rounds_max);
    return "";
}

std::string parse_require(const std::string &list, std::vector<int> &items) {
    std::string name;
    // Runs one step past the end, which acts as a last comma: "temp1,fan1" adds temp1 at i = 5 and
    // fan1 at i = 10. An empty list or a doubled comma hands an empty name to add_required.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ',') {
            name += list[i];
            continue;
        }
        // Names accepted before a bad one stay in items.
        if (!add_required(name, items))
            return "watch: --keepalive-require: '" + name + "' is " + require_problem;
        name.clear();
    }
    return "";
}

} // namespace zqmon
