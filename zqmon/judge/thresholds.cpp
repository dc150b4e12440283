/*
 * Applies one command-line argument at a time to a Config: the item name is resolved first, then
 * the setting is stored, and a refused argument returns its reason and leaves the configuration
 * unchanged.
 */
#include "judge/thresholds.h"

#include "core/items.h"

namespace zqmon {

std::string parse_threshold(const std::string &arg, bool critical, Config &config) {
    // Without '=' eq is npos, and substr then yields the whole argument as the name.
    size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    int item = find_item(name);
    if (item < 0)
        return "unknown item '" + name + "' (items: " + item_names() + ")";
    ItemConfig &c = config.item[item];
    if (item >= reading_count) {
        // "0" is the plugin range 0..0: alert when the flag is not clear,
        // which is what naming the flag alone means.
        if (eq != std::string::npos && arg.substr(eq + 1) != "0")
            return name + " is a flag and takes no other range than 0 (-w " + name + " or -c " +
                   name + ": the state it gives when set)";
        // A flag holds a single state, so of a -w and a -c naming it the later call wins.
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
    int item = find_item(name);
    if (item < 0)
        return "unknown item '" + name + "' (items: " + item_names() + ")";
    // The judge tests this before any range or flag state, so it overrides both.
    config.item[item].ignore = true;
    return "";
}

} // namespace zqmon
