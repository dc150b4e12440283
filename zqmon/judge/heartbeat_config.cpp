// [keepalive]'s keys for the applications that keep the watchdog alive:
// the required clients of the heartbeat pipe, the grace after a miss, the
// start grace of a slow boot, the heartbeat files and the pipe's group.
#include "judge/config.h"
#include "judge/config_reader.h"

#include <algorithm>

namespace zqmon {

// Printed by the [keepalive] unknown-key message. What is accepted is decided by the branches of
// heartbeat_key, so the two must change together.
const char *const ConfigReader::heartbeat_keys = "clients, grace, start_grace, files, group";

// Returns the reason as text so that the caller can put the key in front of it.
std::string heartbeat_name_problem(const std::string &name) {
    // The emptiness test has to stand first, as name[0] is read after it. "hmi-2" passes; "2hmi"
    // and "Hmi" fail on their first character.
    bool ok = !name.empty() && name.size() <= size_t(heartbeat_name_max) && name[0] >= 'a' &&
              name[0] <= 'z';
    for (char c : name)
        ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
    if (ok)
        return "";
    return "a client's name is 1.." + std::to_string(heartbeat_name_max) +
           " of a-z, 0-9, '-', '_', starting with a letter";
}

namespace {

// A Windows local group's name: printable, without the characters that
// account names refuse.
bool plain_group(const std::string &g) {
    // The size counts bytes, so a name with non-ASCII letters reaches 64 with fewer characters.
    if (g.empty() || g.size() > 64)
        return false;
    // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there and
    // count as a control character.
    for (char c : g)
        if (static_cast<unsigned char>(c) < 0x20 ||
            std::string("\"/\\[]:;|=,+*?<>@").find(c) != std::string::npos)
            return false;
    return true;
}

} // namespace

// The result says whether the key is known, not whether its value is good: a refused value records
// a problem and still gives true. keepalive_table relies on this to report a key once.
bool ConfigReader::heartbeat_key(const std::string &name, const toml::node &node) {
    HeartbeatConfig &h = config_.keepalive.heartbeat;
    const std::string where = "[keepalive] " + name;
    if (name == "grace") {
        whole(where, node, 0, 3600, h.grace, "a whole number of seconds 0..3600 (0: one round)");
    } else if (name == "start_grace") {
        whole(where, node, 0, 86400, h.start_grace, "a whole number of seconds 0..86400");
    } else if (name == "group") {
        const auto *s = node.as_string();
        if (s && plain_group(s->get()))
            h.group = s->get();
        else
            problem(node.source(),
                    where + " must be a local group's name, such as \"zqmon-clients\"");
    } else if (name == "clients") {
        const toml::array *a = node.as_array();
        if (!a) {
            problem(node.source(), where + " must be an array of names, such as [\"hmi\"]");
            return true;
        }
        h.clients.clear();
        for (const toml::node &e : *a) {
            const auto *s = e.as_string();
            // why also guards s: when the entry is not a string, why is filled, and the tests and
            // the push below that use s are skipped.
            std::string why = s ? heartbeat_name_problem(s->get()) : "must be a string";
            if (why.empty() &&
                std::find(h.clients.begin(), h.clients.end(), s->get()) != h.clients.end())
                why = "'" + s->get() + "' is named twice";
            // Tested after the repeat, so a name given twice on a full list is reported as a
            // repeat. With a maximum of 32, a 33rd different name is refused.
            if (why.empty() && h.clients.size() >= size_t(heartbeat_clients_max))
                why = "at most " + std::to_string(heartbeat_clients_max) + " clients";
            if (why.empty())
                h.clients.push_back(s->get());
            else
                problem(e.source(), where + ": " + why);
        }
    } else if (name == "files") {
        const toml::array *a = node.as_array();
        const std::string shape =
            " must be an array of {path = \"C:\\\\app\\\\alive\", max_age = SECONDS}";
        if (!a) {
            problem(node.source(), where + shape);
            return true;
        }
        h.files.clear();
        for (const toml::node &e : *a) {
            const toml::table *t = e.as_table();
            if (!t) {
                problem(e.source(), where + shape);
                continue;
            }
            // Counts the files accepted so far. The break gives one message for everything past
            // the limit, where the clients loop gives one per name.
            if (h.files.size() >= size_t(heartbeat_files_max)) {
                problem(e.source(),
                        where + ": at most " + std::to_string(heartbeat_files_max) + " files");
                break;
            }
            // Starts anew for each entry, so a missing max_age means the default of 60 seconds and
            // not the previous entry's value.
            HeartbeatFile f;
            bool has_path = false;
            for (auto &&[key, value] : *t) {
                if (key.str() == "path") {
                    const auto *s = value.as_string();
                    if (s && !s->get().empty() && s->get().size() < 260) {
                        f.path = s->get();
                        has_path = true;
                    } else {
                        problem(value.source(), where + " path must be a file's path");
                    }
                } else if (key.str() == "max_age") {
                    whole(where + " max_age", value, 1, 86400, f.max_age,
                          "a whole number of seconds 1..86400");
                } else {
                    problem(key.source(), "unknown key '" + std::string(key.str()) + "' in " +
                                              where + " (keys: path, max_age)");
                }
            }
            // has_path stays false for a refused path as well as a missing one, so a file without
            // a usable path is not stored.
            if (has_path)
                h.files.push_back(f);
            else
                problem(e.source(), where + ": a file needs its path");
        }
    } else {
        return false;
    }
    return true;
}

} // namespace zqmon
