#include "judge/config.h"

#include "core/items.h"
#include "os/platform.h"
#include "judge/verdict.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zqmon {

namespace {

const char *const flag_names[flag_count] = {"wdt", "uin1", "uin2", "ide"};
const char *const flag_help[flag_count] = {"watchdog", "universal input 1", "universal input 2",
                                           "IDE error"};

const char *const reading_keys = "label, ignore, warning, critical, fault";
const char *const flag_keys = "label, ignore, state";

class Parser {
public:
    Parser(const std::string &file, Config &config) : file_(file), config_(config) {}

    void problem(const toml::source_region &at, const std::string &what) {
        problems.push_back({file_, int(at.begin.line), int(at.begin.column), what});
    }

    void run(const toml::table &root) {
        for (auto &&[key, node] : root) {
            const std::string name(key.str());
            const toml::table *t = node.as_table();
            // The tables that are not items.
            struct Section {
                const char *name;
                void (Parser::*read)(const toml::table &);
                const char *shape;
            };
            static const Section sections[] = {
                {"check", &Parser::check_table, "a table [check]"},
                {"keepalive", &Parser::keepalive_table, "a table [keepalive]"},
                {"rule", &Parser::rule_tables, "tables [rule.NAME]"},
            };
            const Section *section = nullptr;
            for (const Section &s : sections)
                if (name == s.name)
                    section = &s;
            if (section) {
                if (t)
                    (this->*section->read)(*t);
                else
                    problem(key.source(), "'" + name + "' must be " + section->shape);
                continue;
            }
            int subject = find_subject(name);
            if (subject < 0) {
                problem(key.source(), "unknown table [" + name + "] (items: " + subject_names() +
                                          "; or [check], [keepalive], [rule.NAME])");
                continue;
            }
            if (!t) {
                problem(key.source(), "'" + name + "' must be a table [" + name + "]");
                continue;
            }
            subject_table(subject, name, *t);
        }
    }

    std::vector<ConfigProblem> problems;

private:
    void check_table(const toml::table &t) {
        for (auto &&[key, node] : t) {
            if (key.str() == "allow_none") {
                if (const auto *b = node.as_boolean())
                    config_.allow_none = b->get();
                else
                    problem(node.source(), "[check] allow_none must be true or false");
            } else {
                problem(key.source(), "unknown key '" + std::string(key.str()) +
                                          "' in [check] (keys: allow_none)");
            }
        }
    }

    void keepalive_table(const toml::table &t) {
        auto &k = config_.keepalive;
        for (auto &&[key, node] : t) {
            const std::string name(key.str());
            if (name == "rounds") {
                const auto *i = node.as_integer();
                if (i && i->get() >= 1 && i->get() <= 100)
                    k.rounds = int(i->get());
                else
                    problem(node.source(), "[keepalive] rounds must be a whole number 1..100");
            } else if (name == "critical") {
                if (const auto *b = node.as_boolean())
                    k.critical = b->get();
                else
                    problem(node.source(), "[keepalive] critical must be true or false");
            } else if (name == "require") {
                const toml::array *a = node.as_array();
                if (!a) {
                    problem(node.source(), "[keepalive] require must be an array of readings, "
                                           "such as [\"temp1\", \"fan1\"]");
                    continue;
                }
                k.require.clear();
                for (const toml::node &e : *a) {
                    const auto *s = e.as_string();
                    int subject = s ? find_subject(s->get()) : -1;
                    if (subject < 0 || subject >= item_count) {
                        problem(e.source(), "[keepalive] require: not a reading (in0..in5, "
                                            "fan1..fan3, temp1..temp3)");
                        continue;
                    }
                    k.require.push_back(subject);
                }
            } else {
                problem(key.source(), "unknown key '" + name +
                                          "' in [keepalive] (keys: rounds, critical, require)");
            }
        }
    }

    // ---- [rule.NAME] (rules.h acts on them) ----

    void rule_tables(const toml::table &t) {
        std::vector<RuleConfig> &rules = config_.rules;
        for (auto &&[key, node] : t) {
            const std::string name(key.str());
            const toml::table *rt = node.as_table();
            if (!rt) {
                problem(key.source(), "'rule." + name + "' must be a table [rule." + name + "]");
                continue;
            }
            bool plain = !name.empty();
            for (char ch : name)
                plain = plain &&
                        (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-');
            if (!plain) {
                problem(key.source(), "[rule." + name +
                                          "]: a rule's name is letters, digits, "
                                          "'_' and '-'");
                continue;
            }
            RuleConfig r;
            r.name = name;
            r.line = int(key.source().begin.line);
            r.column = int(key.source().begin.column);
            rule_table(key.source(), *rt, r);
            rules.push_back(r);
        }
        // A table's keys come back sorted: the rules in file order, which
        // gives each its event id.
        std::stable_sort(rules.begin(), rules.end(), [](const RuleConfig &a, const RuleConfig &b) {
            return a.line != b.line ? a.line < b.line : a.column < b.column;
        });
        for (size_t i = 0; i < rules.size(); ++i) {
            rules[i].event_id = rule_event_base + int(i) + 1;
            if (int(i) == rule_max)
                problems.push_back({file_, rules[i].line, rules[i].column,
                                    "[rule." + rules[i].name + "]: at most " +
                                        std::to_string(rule_max) + " rules"});
        }
    }

    // A whole number lo..hi, else one problem; false then.
    bool whole(const std::string &where, const toml::node &node, long lo, long hi, int &out,
               const std::string &what) {
        const auto *i = node.as_integer();
        if (!i || i->get() < lo || i->get() > hi) {
            problem(node.source(), where + " must be " + what);
            return false;
        }
        out = int(i->get());
        return true;
    }

    void boolean(const std::string &where, const toml::node &node, bool &out) {
        if (const auto *b = node.as_boolean())
            out = b->get();
        else
            problem(node.source(), where + " must be true or false");
    }

    void rule_table(const toml::source_region &at, const toml::table &t, RuleConfig &r) {
        const std::string head = "[rule." + r.name + "] ";
        const toml::source_region *state_at = nullptr, *rounds_at = nullptr, *mode_at = nullptr,
                                  *hysteresis_at = nullptr;
        bool has_when = false;
        for (auto &&[key, node] : t) {
            const std::string k(key.str());
            const std::string where = head + k;
            const std::string seconds =
                "a whole number of seconds 0.." + std::to_string(rule_seconds_max);
            if (k == "when") {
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
                if (!a || a->size() != 2) {
                    problem(node.source(), where + " must be the buzzer's two parameters, "
                                                   "such as [1000, 500] (each 0..65535)");
                    continue;
                }
                r.buzzer = true;
                for (size_t i = 0; i < 2; ++i)
                    whole(where, (*a)[i], 0, 65535, r.buzzer_param[i],
                          "two whole numbers 0..65535");
            } else if (k == "eventlog") {
                boolean(where, node, r.eventlog);
            } else if (k == "run") {
                run(where, node, r);
            } else if (k == "run_timeout") {
                whole(where, node, 1, rule_run_timeout_max, r.run_timeout,
                      "a whole number of seconds 1.." + std::to_string(rule_run_timeout_max));
            } else if (k == "shutdown") {
                const auto *i = node.as_integer();
                if (!i || i->get() < 1 || i->get() > rule_run_timeout_max)
                    problem(node.source(),
                            where + " takes its delay: a whole number of seconds 1.." +
                                std::to_string(rule_run_timeout_max) +
                                " (the shutdown is cancelled when the condition clears "
                                "within it)");
                else
                    r.shutdown = int(i->get());
            } else {
                problem(key.source(), "unknown key '" + k + "' in " + head +
                                          "(keys: when, state, for, clear_after, hysteresis, "
                                          "rounds, latch, output, output_state, buzzer, "
                                          "eventlog, run, run_timeout, shutdown)");
            }
        }
        if (!has_when)
            problem(at, head + "references nothing: add when = \"any\", a kind, sensors, "
                               "\"driver\" or \"monitor\"");
        if (state_at && r.when != RuleWhen::subjects)
            problem(*state_at, head + "state applies to sensors, not to the driver or the monitor");
        if (hysteresis_at && r.when != RuleWhen::subjects)
            problem(*hysteresis_at, head + "hysteresis applies to sensors' readings");
        if (rounds_at && r.when != RuleWhen::monitor)
            problem(*rounds_at, head + "rounds applies to when = \"monitor\" only");
        if (mode_at && !r.output)
            problem(*mode_at, head + "output_state without output = N");
    }

    // A word or a list of words: each node, for its own place in a message.
    static std::vector<const toml::node *> words_of(const toml::node &node) {
        std::vector<const toml::node *> words;
        if (node.as_string())
            words.push_back(&node);
        else if (const toml::array *a = node.as_array())
            for (const toml::node &e : *a)
                words.push_back(&e);
        return words;
    }

    void when(const std::string &where, const toml::node &node, RuleConfig &r) {
        static const char *const accepted =
            "any, voltages, fans, temperatures, a sensor (in0..in5, fan1..fan3, temp1..temp3, "
            "wdt, uin1, uin2, ide), driver or monitor";
        const std::vector<const toml::node *> words = words_of(node);
        if (words.empty()) {
            problem(node.source(), where + " must name what the rule watches: " + accepted);
            return;
        }
        for (const toml::node *w : words) {
            const auto *s = w->as_string();
            const std::string v = s ? s->get() : "";
            if (v == "driver" || v == "monitor") {
                if (words.size() > 1)
                    problem(w->source(), where + ": '" + v + "' stands alone");
                r.when = v == "driver" ? RuleWhen::driver : RuleWhen::monitor;
                continue;
            }
            const bool any = v == "any";
            const int kind = v == "voltages" ? 0 : v == "fans" ? 1 : v == "temperatures" ? 2 : -1;
            if (any || kind >= 0) {
                for (int i = 0; i < subject_count; ++i)
                    if (any || (i < item_count && int(items[i].kind) == kind))
                        r.subjects.push_back(i);
                continue;
            }
            const int subject = find_subject(v);
            if (subject < 0)
                problem(w->source(), where + ": unknown '" + v + "' (" + accepted + ")");
            else
                r.subjects.push_back(subject);
        }
        std::sort(r.subjects.begin(), r.subjects.end());
        r.subjects.erase(std::unique(r.subjects.begin(), r.subjects.end()), r.subjects.end());
    }

    void rule_states(const std::string &where, const toml::node &node, RuleConfig &r) {
        const std::vector<const toml::node *> words = words_of(node);
        unsigned states = 0;
        for (const toml::node *w : words) {
            const auto *s = w->as_string();
            const std::string v = s ? s->get() : "";
            int found = -1;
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
        if (states)
            r.states = states;
    }

    void run(const std::string &where, const toml::node &node, RuleConfig &r) {
        const toml::array *a = node.as_array();
        std::vector<std::string> argv;
        for (size_t i = 0; a && i < a->size(); ++i) {
            const auto *s = (*a)[i].as_string();
            if (!s) {
                a = nullptr;
                break;
            }
            argv.push_back(s->get());
        }
        if (!a || argv.empty() || argv.front().empty()) {
            problem(node.source(), where + " must be the program and its arguments, such as "
                                           "[\"C:\\\\tools\\\\page.exe\", \"--to\", \"ops\"] "
                                           "(no shell line)");
            return;
        }
        std::string why;
        if (!is_program(argv.front(), why)) {
            problem((*a)[0].source(), where + ": cannot start '" + argv.front() + "': " + why);
            return;
        }
        r.run = argv;
    }

    std::optional<Range> range(const std::string &where, const toml::node &node) {
        std::optional<std::string> text;
        if (const auto *s = node.as_string())
            text = s->get();
        Range r;
        std::string err =
            text ? parse_range(*text, r)
                 : "must be a string such as \"~:60\" (" + std::string(range_syntax) + ")";
        if (!err.empty()) {
            problem(node.source(), where + ": " + err);
            return std::nullopt;
        }
        return r;
    }

    void subject_table(int subject, const std::string &name, const toml::table &t) {
        SubjectConfig &c = config_.subject[subject];
        const bool reading = subject < item_count;
        const toml::source_region *threshold_at = nullptr;
        std::string threshold_key;
        for (auto &&[key, node] : t) {
            const std::string k(key.str());
            const std::string where = "[" + name + "] " + k;
            if (k == "label") {
                if (const auto *s = node.as_string())
                    c.label = s->get();
                else
                    problem(node.source(), where + " must be a string");
            } else if (k == "ignore") {
                if (const auto *b = node.as_boolean())
                    c.ignore = b->get();
                else
                    problem(node.source(), where + " must be true or false");
            } else if (reading && (k == "warning" || k == "critical")) {
                (k == "warning" ? c.warning : c.critical) = range(where, node);
                threshold_at = &node.source();
                threshold_key = k;
            } else if (reading && k == "fault") {
                fault(where, node, items[subject].kind, c);
                threshold_at = &node.source();
                threshold_key = k;
            } else if (!reading && k == "state") {
                const auto *s = node.as_string();
                if (s && (s->get() == "warning" || s->get() == "critical"))
                    c.flag_state = s->get() == "warning" ? State::warning : State::critical;
                else
                    problem(node.source(), where + " must be \"warning\" or \"critical\"");
                threshold_at = &node.source();
                threshold_key = k;
            } else {
                problem(key.source(), "unknown key '" + k + "' in [" + name +
                                          "] (keys: " + (reading ? reading_keys : flag_keys) + ")");
            }
        }
        if (c.ignore && threshold_at)
            problem(*threshold_at, "[" + name + "] " + threshold_key +
                                       " on an ignored item matches nothing (drop one of them)");
    }

    void fault(const std::string &where, const toml::node &node, Kind kind, SubjectConfig &c) {
        const toml::array *a = node.as_array();
        const std::string accepted = " must be an array of values in " +
                                     std::string(kind_info(kind).unit_ascii) + ", such as [-128]";
        if (!a) {
            problem(node.source(), where + accepted);
            return;
        }
        std::vector<int64_t> values;
        for (const toml::node &e : *a) {
            std::optional<double> d = e.value<double>();
            if (!d || std::fabs(*d) > 1e9) {
                problem(e.source(), where + accepted);
                return;
            }
            values.push_back(std::llround(*d * 1000));
        }
        c.fault = values;
    }

    const std::string &file_;
    Config &config_;
};

} // namespace

Config::Config() {
    subject[item_count + flag_ide].flag_state = State::warning;
}

const char *subject_name(int subject) {
    return subject < item_count ? items[subject].sensor : flag_names[subject - item_count];
}

const char *subject_help(int subject) {
    return subject < item_count ? items[subject].help : flag_help[subject - item_count];
}

int find_subject(const std::string &name) {
    for (int i = 0; i < subject_count; ++i)
        if (name == subject_name(i))
            return i;
    return -1;
}

std::string subject_names() {
    std::string s;
    for (int i = 0; i < subject_count; ++i)
        s += (i ? ", " : "") + std::string(subject_name(i));
    return s;
}

std::string label_of(const Config &config, int subject) {
    const std::string &l = config.subject[subject].label;
    return l.empty() ? subject_help(subject) : l;
}

std::string ConfigProblem::text() const {
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what;
}

std::vector<ConfigProblem> parse_config(const std::string &text, const std::string &file,
                                        Config &config) {
    Config parsed;
    parsed.file = file;
    Parser p(file, parsed);
    try {
        toml::table root = toml::parse(text, file);
        p.run(root);
    } catch (const toml::parse_error &e) {
        p.problem(e.source(), std::string(e.description()) + " (TOML syntax)");
    }
    // A table's keys come back sorted by name: the problems in file order.
    std::stable_sort(p.problems.begin(), p.problems.end(),
                     [](const ConfigProblem &a, const ConfigProblem &b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    if (p.problems.empty())
        config = parsed;
    return p.problems;
}

std::vector<ConfigProblem> load_config(const std::string &file, Config &config) {
    std::string text, error;
    if (!read_text_file(file, text, error))
        return {{file, 0, 0, "cannot read the configuration: " + error}};
    return parse_config(text, file, config);
}

std::string parse_threshold(const std::string &arg, bool critical, Config &config) {
    size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    int subject = find_subject(name);
    if (subject < 0)
        return "unknown item '" + name + "' (items: " + subject_names() + ")";
    SubjectConfig &c = config.subject[subject];
    if (subject >= item_count) {
        // "0" is the plugin range 0..0: alert when the flag is not clear,
        // which is what naming the flag alone means.
        if (eq != std::string::npos && arg.substr(eq + 1) != "0")
            return name + " is a flag and takes no other range than 0 (-w " + name + " or -c " +
                   name + ": the state it gives when set)";
        c.flag_state = critical ? State::critical : State::warning;
        return "";
    }
    if (eq == std::string::npos)
        return "ITEM=RANGE expected, not '" + arg + "'";
    Range r;
    std::string err = parse_range(arg.substr(eq + 1), r);
    if (!err.empty())
        return name + ": " + err;
    (critical ? c.critical : c.warning) = r;
    return "";
}

std::string parse_ignore(const std::string &name, Config &config) {
    int subject = find_subject(name);
    if (subject < 0)
        return "unknown item '" + name + "' (items: " + subject_names() + ")";
    config.subject[subject].ignore = true;
    return "";
}

} // namespace zqmon
