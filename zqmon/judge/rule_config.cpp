// The [rule.NAME] tables of zqmon.toml, each into one RuleConfig.
#include "judge/config_reader.h"

#include "core/items.h"
#include "core/program.h"
#include "os/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>

namespace zqmon {

// Works in two passes. The first reads each table into a RuleConfig; the second, after the sort,
// settles the event ids and looks for clashes. The second needs the file order, because the limit
// and a clash are reported at the later rule.
void ConfigReader::rule_tables(const toml::table &t) {
    std::vector<RuleConfig> &rules = config_.rules;
    for (auto &&[key, node] : t) {
        const std::string name(key.str());
        const toml::table *rt = node.as_table();
        if (!rt) {
            problem(key.source(), "'rule." + name + "' must be a table [rule." + name + "]");
            continue;
        }
        // A quoted TOML key can hold any text, even none, so the name is checked here. The cast is
        // needed because isalnum is undefined for negative values.
        bool plain = !name.empty();
        for (char ch : name)
            plain =
                plain && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-');
        if (!plain) {
            problem(key.source(), "[rule." + name +
                                      "]: a rule's name is letters, digits, "
                                      "'_' and '-'");
            continue;
        }
        RuleConfig r;
        r.name = name;
        // The place is copied into the rule because the second pass no longer has the TOML nodes,
        // just the list of rules.
        r.line = int(key.source().begin.line);
        r.column = int(key.source().begin.column);
        rule_table(key.source(), *rt, r);
        // Added even when rule_table found problems, so that the limit and the id check cover this
        // rule too.
        rules.push_back(r);
    }
    // A table's keys come back sorted: the rules in file order, for the
    // messages and the listings.
    std::stable_sort(rules.begin(), rules.end(), [](const RuleConfig &a, const RuleConfig &b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    for (size_t i = 0; i < rules.size(); ++i) {
        RuleConfig &r = rules[i];
        // explicit_id is false for a refused id as well as a missing one, so such a rule gets a
        // derived id and the comparison below has a number to work with.
        if (!r.explicit_id)
            r.event_id = rule_derived_id(r.name);
        // The equality makes this one message, at the first rule over the limit: index rule_max is
        // the rule after the last one allowed.
        if (int(i) == rule_max)
            problems.push_back(
                {file_, r.line, r.column,
                 "[rule." + r.name + "]: at most " + std::to_string(rule_max) + " rules"});
        // Looks at earlier rules only, so a pair is reported once, at the later rule. The break at
        // the first match holds this to one line per rule: if three rules share an id, the second
        // and the third are both reported against the first.
        for (size_t k = 0; k < i; ++k) {
            if (rules[k].event_id != r.event_id)
                continue;
            const std::string id = std::to_string(r.event_id);
            problems.push_back({file_, r.line, r.column,
                                "[rule." + r.name + "]: event id " + id +
                                    (r.explicit_id ? "" : " (derived from its name)") +
                                    " is rule " + rules[k].name + "'s too: give " +
                                    (r.explicit_id ? "it" : "one of them") +
                                    " an id of its own (id = " + std::to_string(rule_id_min) +
                                    ".." + std::to_string(rule_id_max) + ")"});
            break;
        }
    }
}

// FNV-1a of the name's bytes: the same name gives the same id on every
// build and platform.
int rule_derived_id(const std::string &name) {
    // Unsigned 32-bit arithmetic wraps by definition, and the hash depends on that.
    std::uint32_t h = 2166136261u;
    for (char ch : name) {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and
        // the same name would give another id there.
        h ^= static_cast<unsigned char>(ch);
        h *= 16777619u;
    }
    // The divisor is the count of ids in the range, hence the + 1: for a range of 10 to 19 it is
    // 10, the remainder is 0..9 and both ends can occur. Different names can meet at one id, which
    // rule_tables reports. A change to either bound changes the ids of rules already in use.
    return rule_derived_min + int(h % std::uint32_t(rule_derived_max - rule_derived_min + 1));
}

// Reads every key first and then checks the keys against each other, since they arrive sorted by
// name and not in a useful order. A pointer that is still null after the loop means its key was
// absent; at, the place of the table itself, serves where something is missing.
void ConfigReader::rule_table(const toml::source_region &at, const toml::table &t, RuleConfig &r) {
    const std::string head = "[rule." + r.name + "] ";
    const toml::source_region *state_at = nullptr, *rounds_at = nullptr, *mode_at = nullptr,
                              *hysteresis_at = nullptr, *unknown_at = nullptr, *run_on_at = nullptr;
    bool has_when = false;
    for (auto &&[key, node] : t) {
        const std::string k(key.str());
        const std::string where = head + k;
        const std::string seconds =
            "a whole number of seconds 0.." + std::to_string(rule_seconds_max);
        if (k == "when") {
            // Set before the value is looked at, so a refused when is not reported a second time
            // as a missing one.
            has_when = true;
            when(where, node, r);
        } else if (k == "state") {
            state_at = &node.source();
            rule_states(where, node, r);
        } else if (k == "for") {
            whole(where, node, 0, rule_seconds_max, r.hold, seconds);
        } else if (k == "clear_after") {
            whole(where, node, 0, rule_seconds_max, r.clear_after, seconds);
        } else if (k == "hysteresis") {
            hysteresis_at = &node.source();
            std::optional<double> d = node.value<double>();
            if (!d || *d < 0 || *d > 1e6)
                problem(node.source(), where + " must be a number of units (V, rpm, C), "
                                               "0 or more");
            else
                r.hysteresis = std::llround(*d * 1000);
        } else if (k == "rounds") {
            rounds_at = &node.source();
            whole(where, node, 1, 100, r.rounds, "a whole number of failed rounds 1..100");
        } else if (k == "latch") {
            boolean(where, node, r.latch);
        } else if (k == "output") {
            // The range starts at 1 because the checks after the loop read an output of 0 as no
            // output.
            whole(where, node, 1, 3, r.output, "1, 2 or 3 (output 1 is DOUT)");
        } else if (k == "output_state") {
            mode_at = &node.source();
            const auto *s = node.as_string();
            const std::string v = s ? s->get() : "";
            if (v == "on" || v == "off" || v == "blink")
                r.output_mode = v == "on"    ? OutputMode::on
                                : v == "off" ? OutputMode::off
                                             : OutputMode::blink;
            else
                problem(node.source(), where + " must be \"on\", \"off\" or \"blink\"");
        } else if (k == "buzzer") {
            const toml::array *a = node.as_array();
            // The size is checked before the two elements are indexed below.
            if (!a || a->size() != 2) {
                problem(node.source(), where + " must be the buzzer's two parameters, "
                                               "such as [1000, 500] (each 0..65535)");
                // Leaves r.buzzer unset. The "does nothing" check still stays quiet, because it
                // asks whether the key is present.
                continue;
            }
            r.buzzer = true;
            for (size_t i = 0; i < 2; ++i)
                whole(where, (*a)[i], 0, 65535, r.buzzer_param[i], "two whole numbers 0..65535");
        } else if (k == "eventlog") {
            boolean(where, node, r.eventlog);
        } else if (k == "id") {
            const std::string range =
                std::to_string(rule_id_min) + ".." + std::to_string(rule_id_max);
            // whole returns true when it has stored the number, so explicit_id and event_id change
            // together.
            r.explicit_id = whole(where, node, rule_id_min, rule_id_max, r.event_id,
                                  "a whole number " + range +
                                      " (the rule's event id; without it one is derived from "
                                      "the name, " +
                                      std::to_string(rule_derived_min) + ".." +
                                      std::to_string(rule_derived_max) + ")");
        } else if (k == "on_unknown") {
            unknown_at = &node.source();
            const auto *s = node.as_string();
            const std::string v = s ? s->get() : "";
            if (v == "hold" || v == "release" || v == "fire")
                r.on_unknown = v == "hold"      ? OnUnknown::hold
                               : v == "release" ? OnUnknown::release
                                                : OnUnknown::fire;
            else
                problem(node.source(), where + " must be \"hold\" (keep the rule as it is), "
                                               "\"release\" (count as clear) or \"fire\" "
                                               "(count as holding)");
        } else if (k == "run_on") {
            run_on_at = &node.source();
            rule_edges(where, node, r);
        } else if (k == "run") {
            rule_command(where, node, r);
        } else if (k == "run_timeout") {
            whole(where, node, 1, rule_run_timeout_max, r.run_timeout,
                  "a whole number of seconds 1.." + std::to_string(rule_run_timeout_max));
        } else if (k == "shutdown") {
            const auto *i = node.as_integer();
            // A delay of 0 is refused, as a zero shutdown is read below as no shutdown at all.
            if (!i || i->get() < 1 || i->get() > rule_run_timeout_max)
                problem(node.source(), where + " takes its delay: a whole number of seconds 1.." +
                                           std::to_string(rule_run_timeout_max) +
                                           " (the shutdown is cancelled when the condition clears "
                                           "within it)");
            else
                r.shutdown = int(i->get());
        } else {
            problem(key.source(), "unknown key '" + k + "' in " + head +
                                      "(keys: when, state, for, clear_after, hysteresis, "
                                      "rounds, latch, output, output_state, buzzer, "
                                      "eventlog, id, on_unknown, run, run_on, run_timeout, "
                                      "shutdown)");
        }
    }
    // Problems about something missing are placed at the table's header, since there is no key to
    // point to.
    if (!has_when)
        problem(at, head + "references nothing: add when = \"any\", a kind, sensors, "
                           "\"driver\" or \"monitor\"");
    // An action given but refused has its own line already.
    const bool action_given = t.contains("output") || t.contains("buzzer") ||
                              t.contains("eventlog") || t.contains("run") || t.contains("shutdown");
    if (!action_given && !r.output && !r.buzzer && !r.eventlog && r.run.empty() && !r.shutdown)
        problem(at, head + "does nothing: give it an action (output, buzzer, eventlog, run or "
                           "shutdown)");
    // From here on a key is checked against the rule it landed in. The remembered position puts
    // the message at the key that does not fit, and not at the header.
    if (state_at && r.when != RuleWhen::items)
        problem(*state_at, head + "state applies to sensors, not to the driver or the monitor");
    if (hysteresis_at && r.when != RuleWhen::items)
        problem(*hysteresis_at, head + "hysteresis applies to sensors' readings");
    if (rounds_at && r.when != RuleWhen::monitor)
        problem(*rounds_at, head + "rounds applies to when = \"monitor\" only");
    if (mode_at && !r.output)
        problem(*mode_at, head + "output_state without output = N");
    if (unknown_at && r.when != RuleWhen::items)
        problem(*unknown_at, head + "on_unknown applies to sensors, not to the driver or the "
                                    "monitor");
    if (run_on_at && r.run.empty())
        problem(*run_on_at, head + "run_on without run");
}

// Collects the named edges as bits, so ["holds", "clears"] sets two of them and a repeated word
// changes nothing. An entry that is not a string is treated as an empty word and refused.
void ConfigReader::rule_edges(const std::string &where, const toml::node &node, RuleConfig &r) {
    const std::vector<const toml::node *> words = words_of(node);
    unsigned edges = 0;
    for (const toml::node *w : words) {
        const auto *s = w->as_string();
        const std::string v = s ? s->get() : "";
        const unsigned e = v == "holds"          ? edge_holds
                           : v == "clears"       ? edge_clears
                           : v == "acknowledged" ? edge_acknowledged
                                                 : 0;
        if (!e)
            problem(w->source(),
                    where + ": '" + v + "' is not an edge (holds, clears, acknowledged)");
        edges |= e;
    }
    if (words.empty())
        problem(node.source(), where + " must be an edge or a list of edges (holds, clears, "
                                       "acknowledged)");
    // With no valid edge, run_on keeps the value it had instead of becoming an empty set.
    if (edges)
        r.run_on = edges;
}

// A word or a list of words: each node, for its own place in a message.
std::vector<const toml::node *> ConfigReader::words_of(const toml::node &node) {
    // The pointers lead into the parsed TOML tree and must not be kept beyond it. A value that is
    // neither a string nor an array gives an empty list, just as an empty array does, and callers
    // report both alike. Array entries are passed on whatever their type, so callers still check
    // for a string.
    std::vector<const toml::node *> words;
    if (node.as_string())
        words.push_back(&node);
    else if (const toml::array *a = node.as_array())
        for (const toml::node &e : *a)
            words.push_back(&e);
    return words;
}

// Turns the words into r.when for the driver or the monitor, or into a sorted list of item indexes
// in r.items. Groups and single sensors may overlap: ["fans", "fan1"] is accepted and holds fan1
// once, while ["fan1", "fan1"] is reported.
void ConfigReader::when(const std::string &where, const toml::node &node, RuleConfig &r) {
    static const char *const accepted =
        "any, voltages, fans, temperatures, a sensor (in0..in5, fan1..fan3, temp1..temp3, "
        "wdt, uin1, uin2, ide), driver or monitor";
    const std::vector<const toml::node *> words = words_of(node);
    if (words.empty()) {
        problem(node.source(), where + " must name what the rule watches: " + accepted);
        return;
    }
    std::vector<int> named; // the sensors named one by one
    for (const toml::node *w : words) {
        const auto *s = w->as_string();
        const std::string v = s ? s->get() : "";
        if (v == "driver" || v == "monitor") {
            // The word is refused beside others in either order, because the test looks at the
            // whole list and not at what came before.
            if (words.size() > 1)
                problem(w->source(), where + ": '" + v + "' stands alone");
            r.when = v == "driver" ? RuleWhen::driver : RuleWhen::monitor;
            continue;
        }
        const bool any = v == "any";
        // These numbers must equal the values of Kind, as the loop below compares them with
        // int(readings[i].kind). A change in the order of that enum would make "fans" pick other
        // readings.
        const int kind = v == "voltages" ? 0 : v == "fans" ? 1 : v == "temperatures" ? 2 : -1;
        if (any || kind >= 0) {
            // "any" takes in the flags after the readings too. For a kind, i < reading_count is
            // tested first, so that readings is not indexed past its end.
            for (int i = 0; i < item_count; ++i)
                if (any || (i < reading_count && int(readings[i].kind) == kind))
                    r.items.push_back(i);
            continue;
        }
        const int item = find_item(v);
        // The repeat check uses named and not r.items, which may already hold the sensor through a
        // group.
        if (item < 0)
            problem(w->source(), where + ": unknown '" + v + "' (" + accepted + ")");
        else if (std::count(named.begin(), named.end(), item))
            problem(w->source(), where + ": '" + v + "' named twice");
        else
            r.items.push_back(item);
        if (item >= 0)
            named.push_back(item);
    }
    // unique drops just neighbouring repeats, so the sort has to come first: 4, 2, 4 becomes 2, 4,
    // 4 and then 2, 4.
    std::sort(r.items.begin(), r.items.end());
    r.items.erase(std::unique(r.items.begin(), r.items.end()), r.items.end());
}

// Builds a bit set in which a state's bit is its number in State, so a state numbered 2 sets the
// value 4. Code that reads r.states must shift the same way.
void ConfigReader::rule_states(const std::string &where, const toml::node &node, RuleConfig &r) {
    const std::vector<const toml::node *> words = words_of(node);
    unsigned states = 0;
    for (const toml::node *w : words) {
        const auto *s = w->as_string();
        const std::string v = s ? s->get() : "";
        int found = -1;
        // The words are compared with state_name, so the file uses the names that function gives.
        // State::ok is not in the list, and "ok" is therefore refused.
        for (State st : {State::warning, State::critical, State::fault, State::unknown})
            if (v == state_name(st))
                found = int(st);
        if (found < 0)
            problem(w->source(),
                    where + ": '" + v + "' is not a state (warning, critical, fault, unknown)");
        else
            states |= 1u << found;
    }
    if (words.empty())
        problem(node.source(), where + " must be a state or a list of states (warning, "
                                       "critical, fault, unknown)");
    // Without one valid word the rule keeps the states it had, and the problem is already
    // recorded.
    if (states)
        r.states = states;
}

// Checks the program and its arguments in steps that each return after one problem, and stores
// them at the end, so a refused command leaves r.run as it was.
void ConfigReader::rule_command(const std::string &where, const toml::node &node, RuleConfig &r) {
    const toml::array *a = node.as_array();
    std::vector<std::string> argv;
    for (size_t i = 0; a && i < a->size(); ++i) {
        const auto *s = (*a)[i].as_string();
        if (!s) {
            // A null array doubles as the mark of failure: an entry that is not a string then gets
            // the same message as a value that is not an array.
            a = nullptr;
            break;
        }
        argv.push_back(s->get());
    }
    // The order of the tests matters, since front() must not be called on an empty list.
    if (!a || argv.empty() || argv.front().empty()) {
        problem(node.source(), where + " must be the program and its arguments, such as "
                                       "[\"C:\\\\tools\\\\page.exe\", \"--to\", \"ops\"] "
                                       "(no shell line)");
        return;
    }
    // Comes before is_program so that a batch file gets this explanation and not a general one.
    if (is_batch_file(argv.front())) {
        problem((*a)[0].source(),
                where + ": '" + argv.front() +
                    "' is a batch file, which Windows runs through cmd.exe with its arguments "
                    "parsed again as a shell line: name a program (.exe) instead");
        return;
    }
    std::string why;
    // is_program supplies the reason for the message. A program refused here counts as a
    // configuration problem, so parse_config refuses the file with it.
    if (!is_program(argv.front(), why)) {
        problem((*a)[0].source(), where + ": cannot start '" + argv.front() + "': " + why);
        return;
    }
    r.run = argv;
}

} // namespace zqmon
