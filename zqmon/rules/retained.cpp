/*
 * Turns the retained rule state into JSON text and back, and condenses a rule's settings into a
 * short fingerprint. The fingerprint is stored beside each rule's name, so a rule whose settings
 * have changed can be told from the one that was saved. Reading is strict: size, format, version,
 * outputs and rules are checked in that order, and the first failure ends it with a reason in why.
 * Writer and reader must change together, since the reader looks up the very keys the writer sets.
 */
#include "rules/retained.h"

#include "core/items.h"
#include "core/time.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace zqmon {

namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

constexpr const char *format_name = "zqmon rules state";
constexpr std::size_t action_max = 200;
// Exclusive upper limit, 2 to the 40th: 1099511627775 is the largest time accepted.
constexpr std::int64_t time_max = std::int64_t(1) << 40;

// One field of a 64-bit FNV-1a hash; h carries over from call to call, so the order of the fields
// counts.
void fnv(std::uint64_t &h, const std::string &s) {
    for (char ch : s) {
        // Without the cast, a byte above 0x7f would be sign-extended where char is signed and give
        // another hash there.
        h ^= static_cast<unsigned char>(ch);
        h *= 1099511628211ull;
    }
    h ^= 0xff; // a separator, so "ab","c" and "a","bc" differ
    h *= 1099511628211ull;
}

bool plain_name(const std::string &s) {
    if (s.empty() || s.size() > 64)
        return false;
    for (char ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-')
            return false;
    return true;
}

// Strings and fractional numbers are refused, even 5.0. out may be written although the result is
// false, so it counts only on true.
bool a_time(const Json &v, std::int64_t &out, bool zero_ok) {
    if (!v.is_number_integer())
        return false;
    out = v.get<std::int64_t>();
    return (zero_ok ? out >= 0 : out > 0) && out < time_max;
}

} // namespace

// The rule's name is not hashed. Adding, dropping or reordering a field here changes the
// fingerprint of every rule, so those already stored no longer match.
std::string rule_definition(const RuleConfig &r) {
    std::uint64_t h = 14695981039346656037ull;
    std::string items;
    // Items go in by name, so renumbering them leaves the fingerprint alone; listing them in
    // another order changes it.
    for (int i : r.items)
        items += std::string(item_name(i)) + ",";
    std::string run;
    // The length prefix keeps argument borders apart: "a","b" gives 1:a1:b, while "ab" gives 2:ab.
    for (const std::string &a : r.run)
        run += std::to_string(a.size()) + ":" + a;
    for (const std::string &field : {std::to_string(int(r.when)),
                                     items,
                                     std::to_string(r.states),
                                     std::to_string(r.hold),
                                     std::to_string(r.clear_after),
                                     std::to_string(r.hysteresis),
                                     std::to_string(r.rounds),
                                     std::to_string(r.latch),
                                     std::to_string(r.output),
                                     std::to_string(int(r.output_mode)),
                                     std::to_string(r.buzzer),
                                     std::to_string(r.buzzer_param[0]),
                                     std::to_string(r.buzzer_param[1]),
                                     std::to_string(r.eventlog),
                                     std::to_string(r.event_id),
                                     std::to_string(int(r.on_unknown)),
                                     run,
                                     std::to_string(r.run_on),
                                     std::to_string(r.run_timeout),
                                     std::to_string(r.shutdown)})
        fnv(h, field);
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit backwards, so leading zeros stay: 0x1f becomes fourteen zeros and
    // 1f. The reader insists on all 16 digits.
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[i] = digits[h & 15];
    return out;
}

std::string retained_text(const Retained &state) {
    // The ordered type writes keys in the order they are set here; the plain one would sort them.
    Ordered j = Ordered::object();
    j["format"] = format_name;
    j["version"] = retained_version;
    j["before"] = Ordered::array();
    for (int b : state.before)
        j["before"].push_back(b);
    j["rules"] = Ordered::array();
    for (const RetainedRule &r : state.rules) {
        Ordered o = Ordered::object();
        o["rule"] = r.rule;
        o["definition"] = r.definition;
        o["since"] = r.since;
        o["since_utc"] = utc_time(r.since); // for a reader; since is what counts
        o["last_action"] = r.last_action;
        o["last_action_time"] = r.last_time;
        o["sensors"] = Ordered::array();
        for (int s : r.sensors)
            o["sensors"].push_back(item_name(s));
        j["rules"].push_back(o);
    }
    return j.dump(2) + "\n";
}

bool parse_retained(const std::string &text, Retained &state, std::string &why) {
    state = Retained();
    // Checked before parsing, so an oversized text never reaches the parser.
    if (text.size() > retained_max_bytes) {
        why = "larger than any state zqmon writes";
        return false;
    }
    // With exceptions turned off, bad JSON comes back as a discarded value. The object test must
    // precede value(), which throws on anything else.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("format", Json()) != format_name) {
        why = "not a rules state that zqmon wrote";
        return false;
    }
    const Json version = j.value("version", Json());
    if (version != retained_version) {
        why = "version " + version.dump() + ", this zqmon reads version " +
              std::to_string(retained_version);
        return false;
    }
    // A missing key reads as null and so fails the array test.
    const Json before = j.value("before", Json()), rules = j.value("rules", Json());
    if (!before.is_array() || before.size() != 4 || !rules.is_array() ||
        rules.size() > std::size_t(rule_max)) {
        why = "its outputs or rules are malformed";
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (!before[i].is_number_integer() || before[i].get<std::int64_t>() < -1 ||
            before[i].get<std::int64_t>() > 1) {
            why = "its outputs are malformed";
            return false;
        }
        state.before[i] = before[i].get<int>();
    }
    for (const Json &o : rules) {
        RetainedRule r;
        const Json name = o.is_object() ? o.value("rule", Json()) : Json();
        const Json def = o.is_object() ? o.value("definition", Json()) : Json();
        const Json action = o.is_object() ? o.value("last_action", Json()) : Json();
        const Json sensors = o.is_object() ? o.value("sensors", Json()) : Json();
        // The order matters: when o is no object, name is null and the chain stops before
        // o.value(), which would throw. Likewise each get() follows its type test.
        bool ok =
            name.is_string() && plain_name(name.get<std::string>()) && def.is_string() &&
            def.get<std::string>().size() == 16 &&
            def.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos &&
            a_time(o.value("since", Json()), r.since, false) && action.is_string() &&
            action.get<std::string>().size() <= action_max &&
            a_time(o.value("last_action_time", Json()), r.last_time, true) && sensors.is_array() &&
            sensors.size() <= std::size_t(item_count);
        // Stops at the first unknown name; the -1 pushed for it is dropped with r.
        for (std::size_t i = 0; ok && i < sensors.size(); ++i) {
            const int item = sensors[i].is_string() ? find_item(sensors[i].get<std::string>()) : -1;
            ok = item >= 0;
            r.sensors.push_back(item);
        }
        if (ok) {
            r.rule = name.get<std::string>();
            // A name that occurs twice refuses the state, as it would be unclear which entry
            // counts.
            for (const RetainedRule &other : state.rules)
                ok = ok && other.rule != r.rule;
        }
        if (!ok) {
            why = "a rule in it is malformed";
            // One bad rule discards everything, including the rules already accepted, so no
            // partial set is handed back.
            state = Retained();
            return false;
        }
        r.definition = def.get<std::string>();
        r.last_action = action.get<std::string>();
        state.rules.push_back(r);
    }
    return true;
}

} // namespace zqmon
