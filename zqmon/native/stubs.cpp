// The native build's answers to what only Windows has: the library is
// linked in, and the loop has no host here (it is tested against fakes;
// the program runs on Windows).
#include "board/session.h"
#include "core/exit_codes.h"
#include "os/console.h"
#include "os/platform.h"
#include "watch/heartbeat.h"
#include "watch/service.h"

namespace zqmon {

// The native build links the library's core in: it is always there.
bool library_ready(std::string &) {
    return true;
}

namespace {
int windows_only(Console &c) {
    c.err("watch and service run on Windows only");
    return exit_failed;
}
} // namespace

int console_watch(const WatchOptions &, WatchLoop, Console &c) {
    return windows_only(c);
}
int service_install(const WatchOptions &, Console &c) {
    return windows_only(c);
}
int service_uninstall(Console &c) {
    return windows_only(c);
}
int service_run(const WatchOptions &, WatchLoop, Console &c) {
    return windows_only(c);
}
int service_refuse(const std::string &line, Console &c) {
    c.err(line);
    return watch_usage;
}

// No console events here: a wait is a pause (the tests hand the heartbeat
// client a stop of their own).
bool stop_within(int ms) {
    pause_ms(ms);
    return false;
}
void stop_handled() {}

// No named pipes here: the tests drive Heartbeats directly.
std::unique_ptr<HeartbeatServer> start_heartbeat_server(Heartbeats &, const std::string &,
                                                        std::string &error) {
    error = "the heartbeat pipe is on Windows only";
    return nullptr;
}
std::unique_ptr<HeartbeatConnection> connect_heartbeat(std::string &error) {
    error = "the heartbeat pipe is on Windows only";
    return nullptr;
}

} // namespace zqmon
