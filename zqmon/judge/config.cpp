/*
 * Reads the TOML configuration into a Config and gathers its problems with line and column.
 * load_config fetches the text and hands it to parse_config, which checks its bounds, parses it
 * and lets Parser walk the root table. Parser passes each top-level table to the handler for
 * check, keepalive, rule or an item, and the handlers write into one shared Config and one shared
 * problem list. parse_config sorts that list and hands the Config to the caller when the list is
 * empty.
 */
#include "judge/config.h"

#include "core/bounds.h"
#include "core/items.h"
#include "core/text.h"
#include "judge/config_reader.h"
#include "os/platform.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zqmon {

namespace {

// These lists are just printed in item_table's unknown-key message. The branches there decide what
// is accepted, so a new key goes in both places.
const char *const reading_keys = "label, ignore, warning, critical, fault, clear, hysteresis";
const char *const flag_keys = "label, ignore, state, clear";

// Why a warning range reaches past the critical one on a side where both
// bound the reading, "" when it does not: a warning must come first.
// Ranges that alert inside ("@") are left alone.
std::string beyond(const Range &w, const Range &c) {
    if (w.inside || c.inside)
        return "";
    // An upper warning end of 70 with a critical end of 60 is refused: a reading of 65 would
    // already be critical. Equal ends pass, and a side that one of the ranges leaves open is not
    // compared.
    if (c.high && w.high && *w.high > *c.high)
        return "\"" + format_range(w) + "\" ends above the critical \"" + format_range(c) + "\"";
    // The lower side mirrors this: a warning from 5 with a critical from 10 is refused, as 7 is
    // already critical.
    if (c.low && w.low && *w.low < *c.low)
        return "\"" + format_range(w) + "\" starts below the critical \"" + format_range(c) + "\"";
    return "";
}

// The first control character of text as escape_text writes it.
std::string first_escape(const std::string &text) {
    const std::string e = escape_text(text);
    return e.substr(0, e[1] == 'x' ? 4 : e[1] == 'u' ? 6 : 2);
}

// Adds the top-level dispatch and the item tables to ConfigReader, which supplies the problem list
// and the rule and heartbeat readers. config_ is written while reading goes on, even after a
// problem, so it must be a Config that can be thrown away.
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
            // rule_tables is a protected member of ConfigReader, and naming it through Parser is
            // what allows its address to be taken here. A new section needs its row and also a
            // mention in the unknown-table message below.
            static const Section sections[] = {
                {"check", &Parser::check_table, "a table [check]"},
                {"keepalive", &Parser::keepalive_table, "a table [keepalive]"},
                {"rule", &Parser::rule_tables, "tables [rule.NAME]"},
            };
            const Section *section = nullptr;
            for (const Section &s : sections)
                if (name == s.name)
                    section = &s;
            // A section name is settled here whether or not its value is a table, so it does not
            // reach the item lookup.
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
            // Catches a plain value under an item's name, such as temp1 = 60.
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
            } else if (key.str() == "latched") {
                const auto *s = node.as_string();
                // A value that is not a string becomes "", which matches none of the words, so a
                // wrong type and a wrong word share one message.
                const std::string v = s ? s->get() : "";
                if (v == "ok" || v == "warning" || v == "critical")
                    config_.latched_state = v == "ok"        ? State::ok
                                            : v == "warning" ? State::warning
                                                             : State::critical;
                else
                    problem(node.source(),
                            "[check] latched must be \"ok\", \"warning\" or \"critical\"");
            } else {
                problem(key.source(), "unknown key '" + std::string(key.str()) +
                                          "' in [check] (keys: allow_none, latched)");
            }
        }
    }

    void keepalive_table(const toml::table &t) {
        auto &k = config_.keepalive;
        for (auto &&[key, node] : t) {
            const std::string name(key.str());
            if (name == "rounds") {
                const auto *i = node.as_integer();
                // The range is tested on the 64-bit TOML integer, before the narrowing to int
                // could change the number.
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
                // Emptied first, so the array replaces whatever the list held. A wrong entry does
                // not end the loop, and each one is reported at its own place.
                k.require.clear();
                for (const toml::node &e : *a) {
                    const auto *s = e.as_string();
                    if (!s || !add_required(s->get(), k.require))
                        problem(e.source(), std::string("[keepalive] require: ") + require_problem);
                }
            } else if (heartbeat_key(name, node)) {
            } else {
                // heartbeat_key has already returned false here, so the key belongs to neither
                // group. For a heartbeat key with a bad value it returns true, and that key gets
                // its own problem instead of this one.
                problem(key.source(), "unknown key '" + name +
                                          "' in [keepalive] (keys: rounds, critical, require, " +
                                          heartbeat_keys + ")");
            }
        }
    }

    // Gives the parsed range, or records one problem and gives nothing. The caller then stores an
    // empty optional, which keeps the comparison of warning and critical from running on a refused
    // range.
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

    // Items below reading_count are readings and the rest are flags, which decides the keys that
    // apply. The positions are kept for the checks after the loop, because keys arrive sorted by
    // name and a pair can be judged only once both are in. The pointers refer to nodes of the
    // caller's TOML tree.
    void item_table(int item, const std::string &name, const toml::table &t) {
        ItemConfig &c = config_.item[item];
        const bool reading = item < reading_count;
        const toml::source_region *threshold_at = nullptr;
        const toml::source_region *warning_at = nullptr;
        std::string threshold_key;
        for (auto &&[key, node] : t) {
            const std::string k(key.str());
            const std::string where = "[" + name + "] " + k;
            if (k == "label") {
                if (const auto *s = node.as_string()) {
                    // A label goes into every table, log and check line:
                    // a control character there would break the line.
                    const std::size_t at = first_control(s->get());
                    if (at == std::string::npos)
                        c.label = s->get();
                    else
                        problem(node.source(), where +
                                                   " must not hold control characters (found '" +
                                                   first_escape(s->get().substr(at, 4)) + "')");
                } else {
                    problem(node.source(), where + " must be a string");
                }
            } else if (k == "ignore") {
                if (const auto *b = node.as_boolean())
                    c.ignore = b->get();
                else
                    problem(node.source(), where + " must be true or false");
            } else if (reading && (k == "warning" || k == "critical")) {
                (k == "warning" ? c.warning : c.critical) = range(where, node);
                // Remembered even when the range was refused. With several thresholds the last one
                // seen is the one that the ignore check below names.
                threshold_at = &node.source();
                threshold_key = k;
                if (k == "warning")
                    warning_at = &node.source();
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
            } else if (reading && k == "hysteresis" && event_of(item) >= 0) {
                // value<double> takes whole numbers as well as decimals. The result is stored in
                // thousandths, so 0.25 becomes 250, and llround keeps a decimal that binary cannot
                // hold exactly from losing a thousandth.
                std::optional<double> d = node.value<double>();
                if (!d || *d < 0 || *d > 1e6)
                    problem(node.source(), where + " must be a number of units (V, rpm, C), 0 or "
                                                   "more");
                else
                    c.hysteresis = std::llround(*d * 1000);
            } else if (k == "clear" && event_of(item) >= 0) {
                const auto *s = node.as_string();
                if (s && (s->get() == "auto" || s->get() == "manual"))
                    c.clear_auto = s->get() == "auto";
                else
                    problem(node.source(), where + " must be \"auto\" or \"manual\"");
            } else if (k == "clear") {
                // A message of its own, because the unknown-key text below lists clear among the
                // valid keys.
                problem(key.source(), "[" + name +
                                          "] has no event bit to clear (clear applies to " +
                                          event_names() + ")");
            } else {
                problem(key.source(), "unknown key '" + k + "' in [" + name +
                                          "] (keys: " + (reading ? reading_keys : flag_keys) + ")");
            }
        }
        // Needs both ranges parsed: a refused one is empty here and has its problem already.
        if (warning_at && c.warning && c.critical) {
            const std::string why = beyond(*c.warning, *c.critical);
            if (!why.empty())
                problem(*warning_at, "[" + name + "] warning " + why +
                                         ": it could never warn before the critical range");
        }
        // Must wait for the end of the loop, as critical sorts before ignore and warning after it.
        // ignore = false beside a threshold passes.
        if (c.ignore && threshold_at)
            problem(*threshold_at, "[" + name + "] " + threshold_key +
                                       " on an ignored item matches nothing (drop one of them)");
    }

    // Takes the list whole or not at all: values are gathered apart and stored at the end, so one
    // bad entry leaves c.fault as it was. An empty array is stored as an empty list, which differs
    // from no list, where the default applies.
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
            // Stored in thousandths: -128 becomes -128000. The limit of 1e9 above keeps the
            // product within 1e12, which fits 64 bits.
            values.push_back(std::llround(*d * 1000));
        }
        c.fault = values;
    }
};

} // namespace

Config::Config() {
    // A flag's slot lies after the readings, at reading_count + flag. Without this line the ide
    // flag would take ItemConfig's default, critical.
    item[reading_count + flag_ide].flag_state = State::warning;
    // A door contact or a cable fault is an event an operator confirms;
    // a reading's latch and the watchdog's reset are recorded and cleared.
    for (int f : {flag_uin1, flag_uin2, flag_ide})
        item[reading_count + f].clear_auto = false;
}

// An empty label counts as none, so label = "" in the file brings the item's description back.
std::string label_of(const Config &config, int item) {
    const std::string &l = config.item[item].label;
    return l.empty() ? item_help(item) : l;
}

// The finished line is escaped as a whole, since the file name and the keys or values quoted in
// what can hold control characters.
std::string ConfigProblem::text() const {
    return escape_text(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
                       what);
}

// Works on a fresh Config, so a key missing from the file has its default and not a value the
// caller had before. Parser holds references to file and parsed, and both outlive it here.
std::vector<ConfigProblem> parse_config(const std::string &text, const std::string &file,
                                        Config &config) {
    Config parsed;
    parsed.file = file;
    Parser p(file, parsed);
    BoundProblem bound;
    // Checked on the raw text: one that breaks a bound gives a single problem and does not reach
    // toml::parse.
    if (!toml_within_bounds(text, bound))
        return {{file, bound.line, bound.column, bound.what}};
    // The TOML tree lives only inside this block. That is enough, because problems copy their line
    // and column as numbers and the values are copied into parsed.
    try {
        toml::table root = toml::parse(text, file);
        p.read(root);
    } catch (const toml::parse_error &e) {
        p.problem(e.source(), std::string(e.description()) + " (TOML syntax)");
    }
    // A table's keys come back sorted by name: the problems in file order.
    std::stable_sort(p.problems.begin(), p.problems.end(),
                     [](const ConfigProblem &a, const ConfigProblem &b) {
                         // Two problems at the same place keep the order in which they were found,
                         // which is why the sort is a stable one.
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    // All or nothing: a single problem leaves the caller's config untouched.
    if (p.problems.empty())
        config = parsed;
    return p.problems;
}

// A failed read, with config_max_bytes as the limit handed to it, becomes an ordinary problem at
// 0:0, so a caller handles it like a bad value.
std::vector<ConfigProblem> load_config(const std::string &file, Config &config) {
    std::string text, error;
    if (!read_text_file(file, text, error, config_max_bytes))
        return {{file, 0, 0, "cannot read the configuration: " + error}};
    return parse_config(text, file, config);
}

// The index is the distance from the start of the readings table, so find_reading must return a
// pointer into that table: its third entry gives 2. Names are appended without a look for repeats.
bool add_required(const std::string &name, std::vector<int> &items) {
    const ReadingInfo *reading = find_reading(name);
    if (!reading)
        return false;
    items.push_back(int(reading - zqmon::readings));
    return true;
}

// The sensors are spelled out by hand here, so the text has to be changed along with the readings
// table.
const char *const require_problem = "not a reading (in0..in5, fan1..fan3, temp1..temp3)";

} // namespace zqmon
