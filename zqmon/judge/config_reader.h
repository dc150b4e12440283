// The reader of zqmon.toml: where a problem is, and the checks of a value
// that every table makes. judge/config.cpp reads the items, [check] and
// [keepalive]; judge/rule_config.cpp the [rule.NAME] tables.
#pragma once

#include "judge/config.h"

#include <toml++/toml.h>

#include <string>
#include <vector>

namespace zqmon {

class ConfigReader {
public:
    ConfigReader(const std::string &file, Config &config) : file_(file), config_(config) {}

    void problem(const toml::source_region &at, const std::string &what) {
        problems.push_back({file_, int(at.begin.line), int(at.begin.column), what});
    }

    std::vector<ConfigProblem> problems;

protected:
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

    // [keepalive]'s heartbeat keys (judge/heartbeat_config.cpp): true when
    // name is one of them (its problems recorded).
    bool heartbeat_key(const std::string &name, const toml::node &node);
    static const char *const heartbeat_keys;

    // [rule.NAME] (judge/rule_config.cpp).
    void rule_tables(const toml::table &t);

    const std::string &file_;
    Config &config_;

private:
    void rule_table(const toml::source_region &at, const toml::table &t, RuleConfig &r);
    static std::vector<const toml::node *> words_of(const toml::node &node);
    void when(const std::string &where, const toml::node &node, RuleConfig &r);
    void rule_states(const std::string &where, const toml::node &node, RuleConfig &r);
    void rule_command(const std::string &where, const toml::node &node, RuleConfig &r);
    void rule_edges(const std::string &where, const toml::node &node, RuleConfig &r);
};

} // namespace zqmon
