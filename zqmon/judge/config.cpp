#include "judge/config.h"

#include "core/items.h"
#include "judge/config_reader.h"
#include "os/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zqmon {

namespace {

const char *const reading_keys = "label, ignore, warning, critical, fault";
const char *const flag_keys = "label, ignore, state";

class Parser : public ConfigReader {
public:
    using ConfigReader::ConfigReader;

    void read(const toml::table &root) {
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
            int item = find_item(name);
            if (item < 0) {
                problem(key.source(), "unknown table [" + name + "] (items: " + item_names() +
                                          "; or [check], [keepalive], [rule.NAME])");
                continue;
            }
            if (!t) {
                problem(key.source(), "'" + name + "' must be a table [" + name + "]");
                continue;
            }
            item_table(item, name, *t);
        }
    }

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
                    if (!s || !add_required(s->get(), k.require))
                        problem(e.source(), std::string("[keepalive] require: ") + require_problem);
                }
            } else if (heartbeat_key(name, node)) {
            } else {
                problem(key.source(), "unknown key '" + name +
                                          "' in [keepalive] (keys: rounds, critical, require, " +
                                          heartbeat_keys + ")");
            }
        }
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

    void item_table(int item, const std::string &name, const toml::table &t) {
        ItemConfig &c = config_.item[item];
        const bool reading = item < reading_count;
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
                fault(where, node, readings[item].kind, c);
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

    void fault(const std::string &where, const toml::node &node, Kind kind, ItemConfig &c) {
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
};

} // namespace

Config::Config() {
    item[reading_count + flag_ide].flag_state = State::warning;
}

std::string label_of(const Config &config, int item) {
    const std::string &l = config.item[item].label;
    return l.empty() ? item_help(item) : l;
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
        p.read(root);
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

bool add_required(const std::string &name, std::vector<int> &items) {
    const ReadingInfo *reading = find_reading(name);
    if (!reading)
        return false;
    items.push_back(int(reading - zqmon::readings));
    return true;
}

const char *const require_problem = "not a reading (in0..in5, fan1..fan3, temp1..temp3)";

} // namespace zqmon
