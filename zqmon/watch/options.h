// The options of zqmon watch and of the service, checked while the command
// line parses (watch, service install, service run), so that the loop is
// only ever given sound options.
#pragma once

#include "board/device.h"
#include "judge/config.h"

#include <string>
#include <vector>

namespace zqmon {

struct WatchOptions {
    std::string textfile_dir; // "" : no textfile (then --listen serves the rounds)
    // "" : no HTTP server; else where it listens (http/listen.h parse_listen).
    std::string listen;
    // Host names the server answers besides localhost and the PC's own
    // (http/host_check.h); "*" for any.
    std::vector<std::string> allow_hosts;
    int interval = 15; // seconds between rounds
    int keepalive = 0; // watchdog counter in seconds, 0: leave the watchdog alone
    // Consecutive unhealthy rounds after which the kicks stop: the first
    // rounds of a short fault are ridden out, a lasting one resets the PC.
    int keepalive_rounds = 3;
    bool keepalive_critical = false; // a critical verdict is unhealthy too
    // Items whose readings must read; empty: every monitored, not ignored one.
    std::vector<int> keepalive_require;
    bool once = false;
    Config config;           // judges every round's readings
    std::string config_file; // absolute, "" when none given: the service is told it again
};

constexpr const char *textfile_name = "zq_ioc.prom";
constexpr int keepalive_min = wdt_seconds_min, keepalive_max = wdt_seconds_max;
constexpr int interval_max = 86400;
constexpr int keepalive_rounds_max = 100;

// Empty when the options are sound, else the one-line reason.
std::string check_options(const WatchOptions &opts);

// --keepalive-require "temp1,fan1": the readings, appended to items; "" when
// each is one, else the one-line reason.
std::string parse_require(const std::string &list, std::vector<int> &items);

} // namespace zqmon
