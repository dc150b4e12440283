/*
 * Keeps the heartbeat clients and the watched files, and decides whether the watchdog may go on
 * being restarted. A connection's messages enter through handle(), which passes them to hello(),
 * kick() or goodbye(); those stamp times and states on the client's entry. Once a round judge()
 * works out the states from these and returns the first failure that counts. The public methods
 * that touch the shared lists lock mutex_ themselves, while find(), state_of() and note() expect
 * the lock to be held. Log lines queue up until take_log() hands them over.
 */
#include "watch/heartbeat.h"

#include "core/text.h"
#include "core/time.h"

#include <algorithm>

namespace zqmon {

Heartbeats::Heartbeats(const HeartbeatConfig &config, int interval, std::int64_t start,
                       std::function<bool(const std::string &, long long &)> modified)
    : config_(config), grace_(config.grace ? config.grace : interval), start_(start),
      modified_(std::move(modified)), file_late_(config.files.size(), false) {
    // Configured clients are listed before they register, with last_kick 0, so one that never
    // appears can still be judged missing.
    for (const std::string &name : config.clients) {
        Client c;
        c.status.name = name;
        c.status.required = true;
        clients_.push_back(c);
    }
}

Heartbeats::Client *Heartbeats::find(const std::string &name) {
    for (Client &c : clients_)
        if (c.status.name == name)
            return &c;
    return nullptr;
}

void Heartbeats::note(const std::string &line, EventType type) {
    // The log is taken every round; a flood between two rounds is cut. A
    // file's path comes from zqmon.toml: nothing in it reaches the log raw.
    if (log_.size() < 64)
        log_.push_back({type, escape_line(line)});
}

void Heartbeats::notice(const std::string &line, EventType type) {
    Locked lock(mutex_);
    note(line, type);
}

void Heartbeats::refuse(const std::string &why) {
    Locked lock(mutex_);
    if (std::find(refused_.begin(), refused_.end(), why) != refused_.end())
        return;
    if (refused_.size() < 64)
        refused_.push_back(why);
    note("heartbeat pipe: " + why);
}

std::string Heartbeats::hello(const std::string &name, int deadline, std::int64_t now) {
    std::string why = heartbeat_name_problem(name);
    if (why.empty() && (deadline < 1 || deadline > heartbeat_deadline_max))
        why = "the deadline must be 1.." + std::to_string(heartbeat_deadline_max) + " seconds";
    if (!why.empty()) {
        // refuse() takes mutex_ itself, so it is called before the lock below.
        refuse("refused a client: " + why);
        return why;
    }
    Locked lock(mutex_);
    Client *c = find(name);
    if (!c) {
        // Optional clients come and go: one that left or went missing
        // makes room for a new one.
        if (clients_.size() >= size_t(heartbeat_clients_max)) {
            auto old = std::find_if(clients_.begin(), clients_.end(), [&](const Client &o) {
                ClientState s = state_of(o, now);
                return !o.status.required && (s == ClientState::gone || s == ClientState::missing);
            });
            if (old == clients_.end()) {
                why = "too many clients (at most " + std::to_string(heartbeat_clients_max) + ")";
                // The lock is held here, so refuse() cannot be used; the reason without the name
                // is the key, and only the first client turned away is logged.
                if (std::find(refused_.begin(), refused_.end(), why) == refused_.end()) {
                    refused_.push_back(why);
                    note("heartbeat pipe: refused '" + name + "': " + why);
                }
                return why;
            }
            clients_.erase(old);
        }
        clients_.push_back(Client());
        c = &clients_.back();
        c->status.name = name;
    }
    const ClientState before = state_of(*c, now);
    // The test of last_kick comes first: an entry with no kick counts as missing once the start
    // grace is over, and its first hello would otherwise be logged as a return.
    if (c->status.last_kick == 0 || before == ClientState::gone)
        note("heartbeat client " + name + " registered (" +
                 (c->status.required ? "required" : "optional") + ", deadline " +
                 std::to_string(deadline) + " s)",
             EventType::information);
    else if (before == ClientState::missing)
        note("heartbeat client " + name + " is back", EventType::information);
    c->status.deadline = deadline;
    c->status.last_kick = now; // registering is the first kick
    c->status.state = ClientState::ok;
    // While broken_at is set state_of() gives broken and then missing, so a client that reconnects
    // must have it reset.
    c->broken_at = 0;
    c->logged_late = false;
    return "";
}

std::string Heartbeats::kick(const std::string &name, std::int64_t now) {
    Locked lock(mutex_);
    Client *c = find(name);
    if (!c || c->status.state == ClientState::gone)
        return "not registered: say hello NAME DEADLINE first";
    if (c->logged_late)
        note("heartbeat client " + name + " is back", EventType::information);
    c->status.last_kick = now;
    c->status.state = ClientState::ok;
    c->logged_late = false;
    return "";
}

void Heartbeats::goodbye(const std::string &name) {
    Locked lock(mutex_);
    auto it = std::find_if(clients_.begin(), clients_.end(),
                           [&](const Client &c) { return c.status.name == name; });
    if (it == clients_.end())
        return;
    note("heartbeat client " + name + " said goodbye", EventType::information);
    // A required client stays listed as gone, a state that does not stop the kicks and that only
    // hello() ends.
    if (it->status.required) {
        it->status.state = ClientState::gone;
        it->broken_at = 0;
    } else {
        clients_.erase(it);
    }
}

void Heartbeats::broken(const std::string &name, std::int64_t now) {
    Locked lock(mutex_);
    Client *c = find(name);
    if (!c || c->status.state == ClientState::gone)
        return;
    c->broken_at = now;
    c->status.state = ClientState::broken;
    note("heartbeat client " + name + "'s connection broke without a goodbye" +
         (c->status.required
              ? ": the keepalive stops in " + std::to_string(grace_) + " s unless it comes back"
              : " (optional: the watchdog goes on)"));
}

// Times are in seconds and each limit still belongs to the better state. With a kick at 1000,
// deadline 10 and grace 5, the client is ok up to 1010, late from 1011 to 1015 and missing from
// 1016. If the connection broke at 1004, it is broken up to 1009 and missing from 1010.
ClientState Heartbeats::state_of(const Client &c, std::int64_t now) const {
    if (c.status.state == ClientState::gone)
        return ClientState::gone;
    if (c.status.last_kick == 0)
        return now - start_ < config_.start_grace ? ClientState::waiting : ClientState::missing;
    const std::int64_t due = c.status.last_kick + c.status.deadline;
    // Tested before the break, so a connection lost late gains no time: broken at 1014 in that
    // example, the client is still missing at 1016.
    if (now > due + grace_)
        return ClientState::missing;
    if (c.broken_at)
        return now > c.broken_at + grace_ ? ClientState::missing : ClientState::broken;
    return now > due ? ClientState::late : ClientState::ok;
}

KeepaliveCause Heartbeats::judge(std::int64_t now, std::vector<ClientStatus> *clients,
                                 std::vector<FileStatus> *files) {
    Locked lock(mutex_);
    KeepaliveCause cause;
    if (clients)
        clients->clear();
    if (files)
        files->clear();
    // The loop goes on after a failure so that the status lists are complete and each miss is
    // logged; cause keeps the first one.
    for (Client &c : clients_) {
        const ClientState s = state_of(c, now);
        c.status.state = s;
        if (clients)
            clients->push_back(c.status);
        if (s != ClientState::missing)
            continue;
        std::string why =
            c.status.last_kick == 0 ? "never registered since zqmon started"
            : c.broken_at
                ? "its connection broke at " + utc_time(c.broken_at) + " and it did not come back"
                : "no kick since " + utc_time(c.status.last_kick) + " (deadline " +
                      std::to_string(c.status.deadline) + " s)";
        // Set once per absence; hello() and kick() reset it.
        if (!c.logged_late) {
            c.logged_late = true;
            note("heartbeat client " + c.status.name + " missing: " + why +
                 (c.status.required ? "" : " (optional: the watchdog goes on)"));
        }
        if (c.status.required && cause.ok)
            cause = {false, "client", c.status.name, why};
    }
    for (size_t i = 0; i < config_.files.size(); ++i) {
        const HeartbeatFile &f = config_.files[i];
        long long written = 0;
        std::string why;
        FileStatus seen{f.path, f.max_age, 0, FileState::ok};
        if (!modified_ || !modified_(f.path, written)) {
            why = "cannot be read";
            seen.state = FileState::unreadable;
        } else if (now - written > f.max_age) {
            // A file last written at 1000 with a max_age of 30 is in time at 1030 and old at 1031.
            why = "last written " + std::to_string(now - written) + " s ago (limit " +
                  std::to_string(f.max_age) + " s)";
            seen.state = FileState::old;
        }
        if (seen.state != FileState::unreadable)
            seen.written = written;
        // During the start grace a failing file is shown as waiting, and the later test skips both
        // the log line and the cause.
        if (!why.empty() && now - start_ < config_.start_grace)
            seen.state = FileState::waiting;
        if (files)
            files->push_back(seen);
        if (why.empty()) {
            if (file_late_[i])
                note("heartbeat file " + f.path + " is written again", EventType::information);
            file_late_[i] = false;
            continue;
        }
        if (now - start_ < config_.start_grace)
            continue;
        if (!file_late_[i])
            note("heartbeat file " + f.path + " " + why);
        file_late_[i] = true;
        if (cause.ok)
            cause = {false, "file", f.path, why};
    }
    return cause;
}

std::vector<std::pair<EventType, std::string>> Heartbeats::take_log() {
    Locked lock(mutex_);
    std::vector<std::pair<EventType, std::string>> out;
    // The swap empties the queue under the lock; the caller writes the log after it is released,
    // so a slow log does not hold up the pipe's thread.
    out.swap(log_);
    return out;
}

std::vector<ClientStatus> Heartbeats::clients(std::int64_t now) {
    Locked lock(mutex_);
    std::vector<ClientStatus> out;
    for (const Client &c : clients_) {
        out.push_back(c.status);
        out.back().state = state_of(c, now);
    }
    return out;
}

std::string Heartbeats::handle(const std::string &message, std::string &client, std::int64_t now,
                               bool &bye) {
    bye = false;
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    std::vector<std::string> words;
    size_t at = 0;
    bool plain = m.size() <= size_t(heartbeat_message_max);
    for (char c : m)
        plain = plain && c >= 0x20 && c < 0x7f;
    // Splits at every single space, so a double or trailing space makes an empty word: "kick " is
    // two words and is refused. A message that is too long or not printable ASCII yields no words
    // and ends at the refusal below.
    while (plain && at <= m.size()) {
        size_t space = m.find(' ', at);
        words.push_back(m.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    auto answer = [](const std::string &why) { return why.empty() ? "ok" : "refused: " + why; };
    if (words.size() == 3 && words[0] == "hello") {
        int deadline = 0;
        // Five digits at most keep stoi() within int, while 99999 still reaches hello() and gets
        // its range message.
        bool digits = !words[2].empty() && words[2].size() <= 5;
        for (char c : words[2])
            digits = digits && c >= '0' && c <= '9';
        if (digits)
            deadline = std::stoi(words[2]);
        std::string why = hello(words[1], digits ? deadline : 0, now);
        if (why.empty())
            client = words[1];
        return answer(why);
    }
    if (words.size() == 1 && words[0] == "kick")
        return answer(client.empty() ? "not registered: say hello NAME DEADLINE first"
                                     : kick(client, now));
    if (words.size() == 1 && (words[0] == "goodbye" || words[0] == "detach")) {
        // detach ends the connection but leaves the entry, whose deadline runs on; goodbye takes
        // the client off the watch.
        if (!client.empty() && words[0] == "goodbye")
            goodbye(client);
        bye = true;
        return "ok";
    }
    // The fixed text lets refuse() recognise the repeat whatever arrived, and keeps the message's
    // own bytes out of the log.
    refuse("refused a message that is not hello NAME DEADLINE, kick, detach or goodbye");
    return answer("not a message of this protocol (hello NAME DEADLINE, kick, detach, goodbye)");
}

} // namespace zqmon
