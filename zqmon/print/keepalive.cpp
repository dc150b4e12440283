/*
 * Writes the keepalive record as JSON, as terminal lines and as exposition series, and reads the
 * JSON form back. record_json builds the object for both the stored text and the one added to
 * another document, and parse_keepalive is its counterpart, so a key renamed in one must be
 * renamed in the other. Times are written twice, readable and as Unix seconds, and only the
 * seconds are read back; ages are worked out on output and ignored on input. A time of 0 stands
 * for no time at all and never becomes a date in 1970.
 */
#include "print/keepalive.h"

#include "core/text.h"
#include "core/time.h"
#include "print/output.h"

#include <nlohmann/json.hpp>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

Json cause_json(const StopCause &c) {
    // An empty cause is written as null, and cause_of turns anything but an object back into an
    // empty StopCause, so "no cause" survives the round trip.
    if (c.empty())
        return nullptr;
    return Json{{"cause", c.cause}, {"why", c.why}, {"time", utc_time(c.time)}, {"unix", c.time}};
}

StopCause cause_of(const Json &j) {
    StopCause c;
    if (!j.is_object())
        return c;
    c.cause = j.value("cause", "");
    c.why = j.value("why", "");
    c.time = j.value("unix", std::int64_t(0));
    return c;
}

// parse_keepalive finds a state by comparing its name with those of the entries here. A state
// missing from this table could be written but not read back: the client would keep the default,
// waiting.
const ClientState states[] = {ClientState::waiting, ClientState::ok,      ClientState::late,
                              ClientState::broken,  ClientState::missing, ClientState::gone};
// The same lookup for files, where a name that matches nothing leaves the default, ok.
const FileState file_states[] = {FileState::waiting, FileState::ok, FileState::old,
                                 FileState::unreadable};

// Seconds from then to the round's time; null for never (a clock set back
// shows 0, not a negative age).
Json age(std::int64_t then, std::int64_t round) {
    // With a round at 1000, a time of 940 gives 60, 1010 gives 0, and 0 gives null.
    if (!then)
        return nullptr;
    return round > then ? round - then : 0;
}

Json record_json(const KeepaliveRecord &r) {
    Json clients = Json::array();
    // Ages are measured against the record's own time and not the current clock, so the record
    // agrees with itself whenever it is read.
    for (const ClientStatus &c : r.clients)
        clients.push_back({{"name", c.name},
                           {"required", c.required},
                           {"deadline", c.deadline},
                           {"last_kick", c.last_kick ? Json(utc_time(c.last_kick)) : Json()},
                           {"last_kick_unix", c.last_kick},
                           {"kick_age", age(c.last_kick, r.time)},
                           {"state", client_state_name(c.state)}});
    Json files = Json::array();
    for (const FileStatus &f : r.files)
        files.push_back({{"path", f.path},
                         {"max_age", f.max_age},
                         {"last_write", f.written ? Json(utc_time(f.written)) : Json()},
                         {"last_write_unix", f.written},
                         {"age", age(f.written, r.time)},
                         {"state", file_state_name(f.state)}});
    Json resets = Json::object();
    for (const auto &[cause, n] : r.resets)
        resets[cause] = n;
    return {{"pid", r.pid},
            {"time", utc_time(r.time)},
            {"unix", r.time},
            {"clients", clients},
            {"files", files},
            {"stopping", cause_json(r.pending)},
            {"last_reset", cause_json(r.last)},
            {"last_boot", r.last_boot},
            {"resets", resets}};
}

} // namespace

// These names are shown to people and also stored in the JSON, so changing one makes records
// written earlier lose that state when parsed.
const char *client_state_name(ClientState s) {
    switch (s) {
    case ClientState::waiting:
        return "waiting";
    case ClientState::ok:
        return "ok";
    case ClientState::late:
        return "late";
    case ClientState::broken:
        return "broken";
    case ClientState::missing:
        return "missing";
    case ClientState::gone:
        return "gone";
    }
    // Reached only by a value outside the enum. With no default case in the switch, a compiler can
    // warn when a new state is not handled.
    return "unknown";
}

const char *file_state_name(FileState s) {
    switch (s) {
    case FileState::waiting:
        return "waiting";
    case FileState::ok:
        return "ok";
    case FileState::old:
        return "old";
    case FileState::unreadable:
        return "unreadable";
    }
    return "unknown";
}

std::string keepalive_text(const KeepaliveRecord &r) {
    return record_json(r).dump(2) + "\n";
}

std::string with_keepalive(const std::string &document, const KeepaliveRecord &r) {
    // The last argument turns exceptions off: bad text gives a discarded value, which is not an
    // object, and the document goes back unchanged. A "keepalive" key already present is replaced.
    Json j = Json::parse(document, nullptr, false);
    if (!j.is_object())
        return document;
    j["keepalive"] = record_json(r);
    return j.dump(2) + "\n";
}

bool parse_keepalive(const std::string &text, KeepaliveRecord &r) {
    Json j = Json::parse(text, nullptr, false);
    if (!j.is_object())
        return false;
    // Everything is gathered in k and copied to r only at the end, so a failure halfway leaves r
    // untouched.
    KeepaliveRecord k;
    try {
        // A missing key takes the default given here, but a key of the wrong type throws and fails
        // the whole parse. So "{}" is accepted as an empty record, while a pid of "x" is refused.
        k.pid = j.value("pid", 0ul);
        k.time = j.value("unix", std::int64_t(0));
        const Json clients = j.value("clients", Json::array());
        for (const Json &c : clients) {
            ClientStatus s;
            s.name = c.value("name", "");
            s.required = c.value("required", false);
            s.deadline = c.value("deadline", 0);
            s.last_kick = c.value("last_kick_unix", std::int64_t(0));
            const std::string state = c.value("state", "");
            for (ClientState st : states)
                if (state == client_state_name(st))
                    s.state = st;
            k.clients.push_back(s);
        }
        const Json files = j.value("files", Json::array());
        for (const Json &f : files) {
            FileStatus s;
            s.path = f.value("path", "");
            s.max_age = f.value("max_age", 0);
            s.written = f.value("last_write_unix", std::int64_t(0));
            const std::string state = f.value("state", "");
            for (FileState st : file_states)
                if (state == file_state_name(st))
                    s.state = st;
            k.files.push_back(s);
        }
        // A missing cause defaults to null, which cause_of reads as empty. A wrong type inside a
        // cause throws from there into the catch below.
        k.pending = cause_of(j.value("stopping", Json()));
        k.last = cause_of(j.value("last_reset", Json()));
        k.last_boot = j.value("last_boot", std::int64_t(0));
        // Held in a local because items() only refers to the object; called on a temporary, it
        // would outlive what the loop walks over.
        const Json resets = j.value("resets", Json::object());
        // Unlike the fields above, a bad count is skipped and does not fail the parse: 3 is kept,
        // -1, 2.5 and "3" are not.
        for (const auto &[cause, n] : resets.items())
            if (n.is_number_unsigned())
                k.resets[cause] = n.get<std::uint64_t>();
    } catch (const Json::exception &) {
        return false;
    }
    r = k;
    return true;
}

std::string print_keepalive(const KeepaliveRecord &r, std::int64_t now) {
    // Each section is added only when it has something to show, so an empty record gives "".
    std::string s;
    // The reason and the time are optional here, so a reset known only as "unknown" prints just
    // that word after the colon.
    if (!r.last.empty())
        s += "last reset by the watchdog: " + r.last.cause +
             (r.last.why.empty() ? "" : ": " + r.last.why) +
             (r.last.time ? " (kicks stopped " + utc_time(r.last.time) + ")" : "") + "\n";
    if (!r.pending.empty())
        s += "kicks stopped: " + r.pending.cause + ": " + r.pending.why + "\n";
    if (!r.clients.empty()) {
        s += "heartbeat clients (zqmon process " + std::to_string(r.pid) + "):\n";
        // Ages here run to now, not to the record's time as in the JSON. For a record written at
        // 1000 with a kick at 990, a call at 1025 prints 35 s ago where kick_age says 10.
        for (const ClientStatus &c : r.clients)
            s += "  " + c.name + "  " + (c.required ? "required" : "optional") + "  " +
                 client_state_name(c.state) + "  deadline " + std::to_string(c.deadline) +
                 " s  last kick " +
                 (c.last_kick ? std::to_string(now - c.last_kick) + " s ago" : "never") + "\n";
    }
    if (!r.files.empty()) {
        s += "heartbeat files:\n";
        // A path comes from zqmon.toml: nothing in it reaches the terminal raw.
        for (const FileStatus &f : r.files)
            s += "  " + escape_text(f.path) + "  " + file_state_name(f.state) + "  " +
                 (f.written ? "last written " + std::to_string(now - f.written) + " s ago"
                            : std::string("cannot be read")) +
                 "  limit " + std::to_string(f.max_age) + " s\n";
    }
    return s;
}

std::string keepalive_exposition(const KeepaliveRecord &r, std::int64_t now) {
    // Each metric's HELP and TYPE lines stand once, ahead of its samples, and a group without
    // entries is left out with its header.
    std::string s;
    if (!r.resets.empty()) {
        s += "# HELP zq_keepalive_resets_total Resets by the watchdog, by the keepalive's "
             "recorded cause (kept across restarts).\n# TYPE zq_keepalive_resets_total counter\n";
        for (const auto &[cause, n] : r.resets)
            s += "zq_keepalive_resets_total{cause=" + label_value(cause) + "} " +
                 std::to_string(n) + "\n";
    }
    if (!r.clients.empty()) {
        s += "# HELP zq_keepalive_client_up Whether the heartbeat client is in time (1) or not "
             "(0).\n# TYPE zq_keepalive_client_up gauge\n";
        for (const ClientStatus &c : r.clients) {
            const bool up = c.state == ClientState::ok || c.state == ClientState::late ||
                            c.state == ClientState::broken;
            // The required label brings its own quotes in the literals, while the other labels go
            // through label_value.
            s += "zq_keepalive_client_up{client=" + label_value(c.name) +
                 ",required=" + (c.required ? "\"true\"" : "\"false\"") +
                 ",state=" + label_value(client_state_name(c.state)) + "} " + (up ? "1" : "0") +
                 "\n";
        }
        // A second loop over the clients keeps all samples of one metric together, as the
        // exposition format wants. A client that never kicked gets no sample, since now minus 0
        // would show an age of decades.
        s += "# HELP zq_keepalive_client_kick_age_seconds Seconds since the heartbeat client's "
             "last kick.\n# TYPE zq_keepalive_client_kick_age_seconds gauge\n";
        for (const ClientStatus &c : r.clients)
            if (c.last_kick)
                s += "zq_keepalive_client_kick_age_seconds{client=" + label_value(c.name) + "} " +
                     std::to_string(now - c.last_kick) + "\n";
    }
    return s;
}

} // namespace zqmon
