// A client of the heartbeat pipe (zqmon heartbeat): what it says on one
// connection and when. Portable: the connection and the wait come in, so a
// test drives it against a real Heartbeats and stops it as an operator's
// Ctrl+C would.
#pragma once

#include "os/console.h"
#include "watch/heartbeat.h"

#include <functional>
#include <string>

namespace zqmon {

struct HeartbeatClient {
    std::string name;
    int deadline = 0; // 0 with goodbye: the shortest
    int every = 0;    // seconds between kicks on one connection; 0: once
    bool goodbye = false;
};

// once: hello, kick, detach. every: hello, then a kick each `every`
// seconds until stopped(ms), which waits up to ms and says whether the
// operator stopped the program meanwhile: then goodbye, so that the
// keepalive takes the stop for what it is, not for a crash. goodbye: hello
// and goodbye. Each failure is one line on c; the exit status of
// zqmon heartbeat (core/exit_codes.h).
int run_heartbeat_client(HeartbeatConnection &pipe, const HeartbeatClient &o,
                         const std::function<bool(int ms)> &stopped, Console &c);

} // namespace zqmon
