#include "rules/status_file.h"

#include "core/time.h"
#include "os/platform.h"

namespace zqmon {

namespace {

using Ordered = nlohmann::ordered_json;
using Json = nlohmann::json;

Ordered utc_or_null(std::int64_t t) {
    return t ? Ordered(utc_time(t)) : Ordered(nullptr);
}

// DIR\NAME or DIR/NAME, as the folder is written.
std::string in_folder(const std::string &dir, const char *name) {
    return dir + (dir.find('\\') != std::string::npos ? "\\" : "/") + name;
}

std::string text_of(const Json &v) {
    return v.is_string() ? v.get<std::string>() : "-";
}

} // namespace

Ordered rules_json(const std::vector<RuleStatus> &rules) {
    Ordered a = Ordered::array();
    for (const RuleStatus &r : rules) {
        Ordered o = Ordered::object();
        o["rule"] = r.rule;
        o["active"] = r.active;
        o["latched"] = r.latched;
        o["since"] = utc_or_null(r.since);
        o["last_action"] = r.last_action.empty() ? Ordered(nullptr) : Ordered(r.last_action);
        o["last_action_time"] = utc_or_null(r.last_time);
        Ordered acts = Ordered::object();
        for (int k = 0; k < rule_action_count; ++k)
            acts[rule_action_names[k]] = r.actions[k];
        o["actions"] = acts;
        o["outputs"] = r.outputs;
        o["buzzer"] = r.buzzer;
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

RulesFile read_rules_file() {
    RulesFile p;
    const std::string dir = rules_folder();
    if (dir.empty())
        return p;
    p.file = in_folder(dir, rules_status_name);
    std::string text, error;
    if (!read_text_file(p.file, text, error))
        return p;
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("pid") || !j["pid"].is_number() ||
        !j.contains("rules") || !j["rules"].is_array())
        return p;
    p.pid = j["pid"].get<unsigned long>();
    p.interval = j.value("interval", 0);
    p.time = j.value("time", "");
    p.rules = j["rules"];
    // A loop that crashed leaves its file: only a live process holds anything.
    p.running = process_running(p.pid);
    return p;
}

std::string held_by_rule(int output) {
    RulesFile p = read_rules_file();
    if (!p.running)
        return "";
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

std::string ack_file() {
    const std::string dir = rules_folder();
    return dir.empty() ? "" : in_folder(dir, rules_ack_name);
}

bool queue_ack(const std::string &rule, std::string &error) {
    std::string text, ignored;
    read_text_file(ack_file(), text, ignored); // other acks not taken yet stay
    return replace_text_file(rules_folder(), rules_ack_name,
                             text + (rule.empty() ? "*" : rule) + "\n", error);
}

std::vector<std::string> parse_acks(const std::string &text) {
    std::vector<std::string> acks;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(at, end - at);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        if (!name.empty())
            acks.push_back(name == "*" ? "" : name);
        at = end + 1;
    }
    return acks;
}

} // namespace zqmon
