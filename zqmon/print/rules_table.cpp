/*
 * Turns the rules' JSON into an aligned text table in two passes: the first builds five cells per
 * rule object, the second measures each column and writes the lines. Text taken from the JSON goes
 * through escape_text before it is measured, so the widths fit what is printed.
 */
#include "print/output.h"

#include "core/text.h"

#include <algorithm>

namespace zqmon {

namespace {

using Json = nlohmann::json;

std::string text_of(const Json &v) {
    return v.is_string() ? v.get<std::string>() : "-";
}

} // namespace

std::string print_rules_table(const Json &rules) {
    std::vector<std::vector<std::string>> rows = {
        {"RULE", "EVENT ID", "HOLDS", "SINCE", "LAST ACTION"}};
    // Anything but an array gives the header row alone, and elements that are not objects are
    // skipped.
    for (const Json &r : rules.is_array() ? rules : Json::array()) {
        if (!r.is_object())
            continue;
        const bool active = r.value("active", false), latched = r.value("latched", false);
        std::string last = text_of(r.value("last_action", Json()));
        if (r.contains("last_action_time") && r["last_action_time"].is_string())
            last += " at " + r["last_action_time"].get<std::string>();
        const Json id = r.value("event_id", Json());
        // Latched shows only on an active rule; an inactive one reads no whatever its latched
        // field says.
        std::string holds = active ? (latched ? "latched" : "yes") : "no";
        if (r.value("inputs_unknown", false))
            holds += " (inputs unknown)";
        rows.push_back({escape_text(text_of(r.value("rule", Json()))),
                        id.is_number_integer() ? id.dump() : "-", holds,
                        escape_text(text_of(r.value("since", Json()))), escape_text(last)});
    }
    std::vector<size_t> width(5, 0);
    for (const auto &row : rows)
        for (size_t i = 0; i < row.size(); ++i)
            width[i] = std::max(width[i], row[i].size());
    std::string out;
    for (const auto &row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? row[i] + std::string(width[i] - row[i].size() + 2, ' ')
                                       : row[i];
        out += line + "\n";
    }
    return out;
}

} // namespace zqmon
