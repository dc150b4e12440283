// The loop over the library, with the HTTP server when --listen is given:
// what the console's watch and the service run (watch/service.h).
#include "watch/loop.h"

#include "board/session.h"
#include "core/exit_codes.h"
#include "http/listen.h"
#include "http/server.h"
#include "os/platform.h"

#include <memory>
#include <string>

namespace zqmon {

int watch_board(const WatchOptions &opts, Host &host) {
    // Two keepalives on one board would fight: one owns the watchdog.
    unsigned long owner = 0;
    if (opts.keepalive && !take_watchdog(owner)) {
        host.log(EventType::warning,
                 "zqmon process " + std::to_string(owner) +
                     " keeps the watchdog alive already: one keepalive per board");
        return watch_owned;
    }
    // The server reads only what the rounds store. It is up before the
    // board is touched (an address in use sends nothing) and answers 503
    // "no round yet" until the first round.
    RoundStore store(opts.interval);
    std::unique_ptr<HttpServer> server;
    if (!opts.listen.empty()) {
        ListenAddress where;
        parse_listen(opts.listen, where);
        std::string error;
        ServerLimits limits;
        for (const std::string &name : this_pc_names())
            limits.hosts.names.push_back(name);
        for (const std::string &name : opts.allow_hosts) {
            limits.hosts.names.push_back(name);
            limits.hosts.any = limits.hosts.any || name == "*";
        }
        server = start_server(where, store, error, limits);
        if (!server) {
            host.log(EventType::warning, error);
            return watch_listen;
        }
        host.log(EventType::information, "serving http://" + where.text() + "/");
    }
    // The applications' heartbeats: the pipe is served by a thread of its
    // own for as long as the keepalive runs, and never touches the board.
    std::unique_ptr<Heartbeats> heartbeats;
    std::unique_ptr<HeartbeatServer> pipe;
    if (opts.keepalive && !opts.once) {
        heartbeats = std::make_unique<Heartbeats>(opts.config.keepalive.heartbeat, opts.interval,
                                                  host.now(), file_modified);
        std::string error;
        pipe = start_heartbeat_server(*heartbeats, opts.config.keepalive.heartbeat.group, error);
        // Logged by the first round, after the loop's own setup checks.
        if (!pipe)
            heartbeats->notice("no heartbeat pipe: " + error, EventType::warning);
        else
            heartbeats->notice(std::string("heartbeat clients on ") + heartbeat_pipe + " (access " +
                                   pipe->security + ")",
                               EventType::information);
    }
    Session session;
    if (!session.start()) {
        host.log(EventType::warning, session.error());
        return exit_failed;
    }
    return watch(opts, session, host, server ? &store : nullptr, heartbeats.get());
}

} // namespace zqmon
