#include "watch/heartbeat_client.h"

#include "core/exit_codes.h"

namespace zqmon {

namespace {

int exchange(Console &c, HeartbeatConnection &pipe, const std::string &message) {
    std::string answer, error;
    if (!pipe.send(message, answer, error)) {
        c.err("heartbeat: " + error);
        return exit_failed;
    }
    if (answer != "ok") {
        c.err("heartbeat: the keepalive " + answer);
        return heartbeat_refused;
    }
    return exit_ok;
}

} // namespace

int run_heartbeat_client(HeartbeatConnection &pipe, const HeartbeatClient &o,
                         const std::function<bool(int ms)> &stopped, Console &c) {
    // goodbye names the client by a hello of the shortest deadline.
    const int deadline = o.goodbye && !o.deadline ? 1 : o.deadline;
    int code = exchange(c, pipe, "hello " + o.name + " " + std::to_string(deadline));
    if (code != exit_ok)
        return code;
    if (o.goodbye)
        return exchange(c, pipe, "goodbye");
    if (!o.every) {
        code = exchange(c, pipe, "kick");
        return code != exit_ok ? code : exchange(c, pipe, "detach");
    }
    for (;;) {
        if (stopped(o.every * 1000)) {
            // A stop the operator asked for takes the client off the list;
            // only a kill (or the connection lost) counts as a crash.
            code = exchange(c, pipe, "goodbye");
            if (code == exit_ok)
                c.err("heartbeat: stopped; " + o.name + " said goodbye");
            return code;
        }
        code = exchange(c, pipe, "kick");
        if (code != exit_ok)
            return code;
    }
}

} // namespace zqmon
