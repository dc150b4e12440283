/*
 * Turns the rules' states into JSON text, reads that text back with checks, and passes acks along
 * as small files in a folder. rules_file_text and shape_problem are two ends of one format, so a
 * changed field has to be changed in both. read_rules_file adds the path and whether the writer
 * still runs; held_by_rule and rules_state_unknown turn its result into a line for the user.
 * queue_ack and take_ack_queue both find their folder through ack_queue, which looks at the disk
 * anew on each call.
 */
#include "rules/status_file.h"

#include "core/bounds.h"
#include "core/time.h"
#include "os/platform.h"

#include <atomic>
#include <cctype>
#include <cstdio>

namespace zqmon {

namespace {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

// Zero means "no time" and becomes null, not a date in 1970; this is why shape_problem accepts
// null for the times.
Ordered utc_or_null(std::int64_t t) {
    return t ? Ordered(utc_time(t)) : Ordered(nullptr);
}

// DIR\NAME or DIR/NAME, as the folder is written.
std::string in_folder(const std::string &dir, const char *name) {
    // The separator follows the folder's own spelling: "C:\state" and "ack" give "C:\state\ack",
    // while a folder without a backslash gets "/".
    return dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + name;
}

// An absent or null time shows as "-"; calling get on it directly would throw.
std::string text_of(const Json &v) {
    return v.is_string() ? v.get<std::string>() : "-";
}

} // namespace

Ordered rules_json(const std::vector<RuleStatus> &rules) {
    Ordered a = Ordered::array();
    for (const RuleStatus &r : rules) {
        Ordered o = Ordered::object();
        o["rule"] = r.rule;
        o["event_id"] = r.event_id;
        o["active"] = r.active;
        o["latched"] = r.latched;
        o["since"] = utc_or_null(r.since);
        o["last_action"] = r.last_action.empty() ? Ordered(nullptr) : Ordered(r.last_action);
        o["last_action_time"] = utc_or_null(r.last_time);
        Ordered acts = Ordered::object();
        // Zero counts are written too, so the object has the same keys for every rule.
        for (int k = 0; k < rule_action_count; ++k)
            acts[rule_action_names[k]] = r.actions[k];
        o["actions"] = acts;
        o["outputs"] = r.outputs;
        o["buzzer"] = r.buzzer;
        o["inputs_unknown"] = r.unknown;
        a.push_back(o);
    }
    return a;
}

std::string rules_file_text(const std::vector<RuleStatus> &rules, std::int64_t now,
                            unsigned long pid, int interval) {
    Ordered j = Ordered::object();
    j["pid"] = pid;
    j["time"] = utc_time(now);
    j["interval"] = interval;
    j["rules"] = rules_json(rules);
    return j.dump(2) + "\n";
}

namespace {

// One to 64 letters, digits, "_" or "-". held_by_rule puts the name into a message, so spaces and
// control characters must not get through. The cast is needed because isalnum is undefined for
// negative char values.
bool plain_name(const std::string &name) {
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return false;
    return true;
}

// An absent key passes as well as null, so readers need a default, as held_by_rule has for
// "since".
bool text_or_null(const Json &o, const char *key) {
    const auto at = o.find(key);
    return at == o.end() || at->is_string() || at->is_null();
}

// "" when j has the shape rules_file_text writes (fields it does not know
// are let be); else which field is wrong.
std::string shape_problem(const Json &j) {
    // The first wrong field ends the check and is named with its place, for instance
    // "rules[1].buzzer must be true or false". In each condition the type test stands before get,
    // which would throw on another type.
    if (!j.is_object())
        return "not a JSON object";
    const auto pid = j.find("pid");
    // The upper bound keeps the value within 32 bits, so the later cast to unsigned long loses
    // nothing even where that type is 32 bits wide.
    if (pid == j.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() == 0 ||
        pid->get<std::uint64_t>() > 0xffffffffu)
        return "pid must be a process id";
    const auto time = j.find("time");
    if (time == j.end() || !time->is_string())
        return "time must be a text";
    const auto interval = j.find("interval");
    if (interval == j.end() || !interval->is_number_integer() || interval->get<long long>() < 1 ||
        interval->get<long long>() > 86400)
        return "interval must be a whole number of seconds";
    const auto rules = j.find("rules");
    if (rules == j.end() || !rules->is_array())
        return "rules must be an array";
    for (std::size_t i = 0; i < rules->size(); ++i) {
        const Json &r = (*rules)[i];
        const std::string at = "rules[" + std::to_string(i) + "]";
        if (!r.is_object())
            return at + " must be an object";
        const auto name = r.find("rule");
        if (name == r.end() || !name->is_string() || !plain_name(name->get<std::string>()))
            return at + ".rule must be a rule's name";
        for (const char *key : {"active", "latched", "buzzer"}) {
            const auto b = r.find(key);
            if (b == r.end() || !b->is_boolean())
                return at + "." + key + " must be true or false";
        }
        for (const char *key : {"since", "last_action", "last_action_time"})
            if (!text_or_null(r, key))
                return at + "." + key + " must be a text or null";
        const auto outputs = r.find("outputs");
        // An empty array is fine: the rule holds no output. The parser stores non-negative whole
        // numbers as unsigned, so -1 and 1.5 fail on type, and 0 and 4 on range.
        bool outputs_ok = outputs != r.end() && outputs->is_array();
        if (outputs_ok)
            for (const Json &o : *outputs)
                outputs_ok = outputs_ok && o.is_number_unsigned() && o.get<std::uint64_t>() >= 1 &&
                             o.get<std::uint64_t>() <= 3;
        if (!outputs_ok)
            return at + ".outputs must be an array of outputs 1..3";
        const auto actions = r.find("actions");
        // Unlike outputs, actions may be absent. The loop sees the values and not their keys, so
        // an action name unknown here is accepted.
        if (actions != r.end()) {
            bool ok = actions->is_object();
            if (ok)
                for (const Json &n : *actions)
                    ok = ok && n.is_number_unsigned();
            if (!ok)
                return at + ".actions must be an object of counts";
        }
    }
    return "";
}

} // namespace

RulesFile parse_rules_file(const std::string &text) {
    RulesFile p;
    BoundProblem bound;
    // Size and nesting are checked before the parser runs, which bounds its memory and recursion.
    // Each early return leaves the other fields at their defaults.
    if (text.size() > rules_file_max_bytes) {
        p.problem = "larger than " + std::to_string(rules_file_max_bytes / 1024 / 1024) + " MiB";
        return p;
    }
    if (!json_within_depth(text, rules_file_max_depth, bound)) {
        p.problem = "line " + std::to_string(bound.line) + ", column " +
                    std::to_string(bound.column) + ": " + bound.what;
        return p;
    }
    // With the last argument false, a syntax error gives a discarded value instead of an
    // exception.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        p.problem = "not JSON";
        return p;
    }
    p.problem = shape_problem(j);
    if (!p.problem.empty())
        return p;
    // shape_problem has settled the types and ranges, so these conversions neither throw nor
    // overflow.
    p.pid = static_cast<unsigned long>(j["pid"].get<std::uint64_t>());
    p.interval = j["interval"].get<int>();
    p.time = j["time"].get<std::string>();
    p.rules = j["rules"];
    return p;
}

RulesFile read_rules_file() {
    const std::string dir = rules_folder();
    if (dir.empty())
        return RulesFile();
    const std::string file = in_folder(dir, rules_status_name);
    const PathKind kind = path_kind(file);
    std::string text, error;
    RulesFile p;
    if (kind == PathKind::none) {
        p.file = file;
        return p; // no loop has written it
    }
    if (kind != PathKind::file)
        error = "not a file";
    else if (read_text_file(file, text, error, rules_file_max_bytes))
        p = parse_rules_file(text);
    // Set only now because the parsed result replaces p as a whole and would wipe an earlier path.
    p.file = file;
    if (!error.empty())
        p.problem = error;
    if (!p.problem.empty())
        return p;
    // A loop that crashed leaves its file, and its process id may be
    // another program's by now: only a live zqmon holds anything.
    p.running = process_is_zqmon(p.pid);
    return p;
}

std::string rules_state_unknown(int output) {
    const RulesFile p = read_rules_file();
    // An absent file gives "" too. held_by_rule also answers "" for an unreadable file, so a
    // setter needs both calls to tell "not held" from "not known".
    if (p.problem.empty())
        return "";
    return "the rules' state " + p.file + " cannot be read (" + p.problem + "): a rule may hold " +
           (output ? "out" + std::to_string(output) : std::string("the buzzer")) +
           ": --force to switch it anyway";
}

std::string held_by_rule(int output) {
    RulesFile p = read_rules_file();
    // Running is set only after a clean read, so this also covers an absent or unreadable file.
    if (!p.running)
        return "";
    // The first holder in file order is reported; a second rule holding the same output is not
    // named.
    for (const Json &r : p.rules) {
        if (!r.value("active", false))
            continue;
        bool holds = false;
        if (output == 0) {
            holds = r.value("buzzer", false);
        } else if (r.contains("outputs") && r["outputs"].is_array()) {
            for (const Json &o : r["outputs"])
                holds = holds || (o.is_number() && o.get<int>() == output);
        }
        if (holds)
            return "rule " + r.value("rule", "?") + " of zqmon process " + std::to_string(p.pid) +
                   " holds " +
                   (output ? "out" + std::to_string(output) : std::string("the buzzer")) +
                   " since " + text_of(r.value("since", Json())) +
                   ": --force to switch it anyway (the rule puts it back when it clears)";
    }
    return "";
}

std::string ack_queue(std::string *moved_from) {
    const std::string dir = rules_folder();
    if (dir.empty())
        return "";
    const std::string first = in_folder(dir, "ack");
    std::string passed;
    // If "ack" is a plain file and "ack.1" is free, the result is "ack.1" and passed names "ack".
    // A free name is returned without being created.
    for (int n = 0; n <= 3; ++n) {
        const std::string queue = n ? first + "." + std::to_string(n) : first;
        const PathKind kind = path_kind(queue);
        if (kind == PathKind::none || kind == PathKind::folder) {
            if (moved_from)
                *moved_from = passed;
            return queue;
        }
        if (passed.empty())
            passed = queue;
    }
    if (moved_from)
        *moved_from = passed;
    return "";
}

std::string queue_ack(const std::string &rule, std::string &error) {
    std::string passed;
    const std::string queue = ack_queue(&passed);
    if (queue.empty()) {
        error = rules_folder().empty() ? "no rules folder"
                                       : passed + " and the names after it are not folders";
        return "";
    }
    // ack_queue may have returned a name that is still free, so the folder is made here.
    if (!make_folder_path(queue, error))
        return "";
    // Named by time, process and a count: oldest first in name order, and
    // no two writers ever share a name (threads of one process included).
    static std::atomic<unsigned> count{0};
    // Zero-padding makes text order follow time order: unpadded, 1000 would sort before 950.
    char name[64];
    std::snprintf(name, sizeof name, "%012lld-%010lu-%u%s", unix_now(), process_id(), ++count,
                  ack_suffix);
    if (!replace_text_file(queue, name, (rule.empty() ? "*" : rule) + "\n", error))
        return "";
    return path_in(queue, name);
}

std::string parse_ack(const std::string &text) {
    // Without a line break, find gives npos and substr takes the whole text; "fan1\r\n" gives
    // "fan1".
    std::string name = text.substr(0, text.find('\n'));
    while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
        name.pop_back();
    return name == "*" ? "" : name;
}

std::vector<TakenAck> take_ack_queue(int max) {
    std::vector<TakenAck> taken;
    const std::string queue = ack_queue();
    // The queue may be a name nobody has created yet, which simply means no acks.
    if (queue.empty() || path_kind(queue) != PathKind::folder)
        return taken;
    // Files are left in place and returned with their paths, so the caller can delete them once
    // applied. max must not be negative, as the cast would make it huge.
    for (const std::string &name : files_in(queue, ack_suffix, std::size_t(max))) {
        const std::string file = path_in(queue, name);
        std::string text, error;
        if (!read_text_file(file, text, error, ack_max_bytes))
            continue; // still being replaced: the next round
        if (text.size() > ack_max_bytes)
            text.resize(ack_max_bytes);
        taken.push_back({parse_ack(text), file});
    }
    return taken;
}

} // namespace zqmon
