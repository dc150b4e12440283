// The applications that keep the watchdog alive: while a keepalive runs,
// clients register on the heartbeat pipe (win32/heartbeat_pipe.cpp) with
// a name and a deadline and then kick; files named in [keepalive] must be
// written within their age. The loop restarts the watchdog only while
// every required client and every file is in time, so the board resets
// the PC when the line's application hangs, not only when zqmon does.
// The pipe's thread and the loop share one Heartbeats; every call locks.
#pragma once

#include "judge/config.h"
#include "os/host.h"
#include "os/platform.h"
#include "print/keepalive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zqmon {

// What stops the kicks: the first failing client, file or health rule.
struct KeepaliveCause {
    bool ok = true;
    std::string kind; // "client", "file"
    std::string name; // the client's name or the file's path
    std::string why;  // one line
};

constexpr int heartbeat_deadline_max = 3600;
constexpr int heartbeat_message_max = 128; // bytes, one message

class Heartbeats {
public:
    // modified(path, unix_seconds): the file's last write, false when it
    // cannot be read. grace 0 is one round (interval).
    Heartbeats(const HeartbeatConfig &config, int interval, std::int64_t start,
               std::function<bool(const std::string &, long long &)> modified);

    // The pipe's side: each returns "" when taken, else the refusal's
    // one-line reason (logged once per client by the loop).
    std::string hello(const std::string &name, int deadline, std::int64_t now);
    std::string kick(const std::string &name, std::int64_t now);
    void goodbye(const std::string &name);
    void broken(const std::string &name, std::int64_t now);
    // A line for the loop's log at its next round (after its setup checks).
    void notice(const std::string &line, EventType type);
    // A message the pipe could not take (garbage, too long, too many
    // clients): logged once per kind by the loop.
    void refuse(const std::string &why);

    // The loop's side, once a round: whether the kicks may go on, and why
    // not; the clients and files as this verdict found them (what
    // keepalive.json, zqmon wdt and the status page show); the lines to
    // log since the last round.
    KeepaliveCause judge(std::int64_t now, std::vector<ClientStatus> *clients = nullptr,
                         std::vector<FileStatus> *files = nullptr);
    std::vector<std::pair<EventType, std::string>> take_log();
    std::vector<ClientStatus> clients(std::int64_t now);

    // One message of the protocol in, its answer out ("ok" or "refused:
    // ..."); client is the name the connection registered, kept across
    // its messages. bye: the connection said goodbye.
    std::string handle(const std::string &message, std::string &client, std::int64_t now,
                       bool &bye);

private:
    struct Client {
        ClientStatus status;
        std::int64_t broken_at = 0; // 0: connected or never
        std::int64_t fail_at = 0;   // when a miss stops the kicks
        bool logged_late = false;
    };
    Client *find(const std::string &name);
    ClientState state_of(const Client &c, std::int64_t now) const;
    void note(const std::string &line, EventType type = EventType::warning);

    HeartbeatConfig config_;
    int grace_;
    std::int64_t start_;
    std::function<bool(const std::string &, long long &)> modified_;
    Mutex mutex_;
    std::vector<Client> clients_;
    std::vector<std::pair<EventType, std::string>> log_;
    std::vector<std::string> refused_;
    std::vector<bool> file_late_;
};

// The heartbeat pipe's name, for the clients and the docs.
constexpr const char *heartbeat_pipe = "\\\\.\\pipe\\zqmon-heartbeat";

// The heartbeat pipe, serving hb until destroyed (win32/heartbeat_pipe.cpp);
// natively none. Null and error set when it cannot be made; security gets
// the descriptor read back from the pipe, as SDDL.
class HeartbeatServer {
public:
    virtual ~HeartbeatServer() = default;
    std::string security;
};
std::unique_ptr<HeartbeatServer> start_heartbeat_server(Heartbeats &hb, const std::string &group,
                                                        std::string &error);

// A client's connection to the pipe (zqmon heartbeat): one message out,
// its answer back; false and error when the pipe is gone.
class HeartbeatConnection {
public:
    virtual ~HeartbeatConnection() = default;
    virtual bool send(const std::string &message, std::string &answer, std::string &error) = 0;
};
// Null and error when no keepalive serves the pipe (or it refuses us).
std::unique_ptr<HeartbeatConnection> connect_heartbeat(std::string &error);

} // namespace zqmon
