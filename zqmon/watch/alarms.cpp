/*
 * Turns the event bits in each round's snapshot into episodes that are logged once and counted,
 * and clears those whose reading is back in range. load() must run before the first round: save()
 * writes the whole set of counters, so totals not loaded would be overwritten. round() edits the
 * caller's snapshot, so a verdict taken after it sees the cleared bits as 0. open_ carries an
 * episode from round to round, and the counters go to the host as JSON text.
 */
#include "watch/alarms.h"

#include "core/items.h"
#include "judge/verdict.h"
#include "os/platform.h"

#include <nlohmann/json.hpp>

namespace zqmon {

namespace {

using Json = nlohmann::ordered_json;

// The item whose event bit e is, -1 for none.
int item_of_event(int e) {
    for (int i = 0; i < item_count; ++i)
        if (event_of(i) == e)
            return i;
    return -1;
}

Value &event_bit(Snapshot &s, int e) {
    // The cast is defined because the Snapshot passed in is not const; round() writes through this
    // reference to zero a cleared bit.
    return const_cast<Value &>(event_value(s, e));
}

// The reading lies inside every bound of r by at least h (r alerts
// outside it; one that alerts inside has no side to keep away from).
bool inside_by(const std::optional<Range> &r, std::int64_t v, std::int64_t h) {
    if (!r || r->inside)
        return true;
    // A missing bound sets no limit. With a high bound of 60000 and h of 2000, 58000 passes and
    // 58001 does not.
    return (!r->low || v >= *r->low + h) && (!r->high || v <= *r->high - h);
}

} // namespace

std::string alarm_counts_text(const AlarmCounts &counts) {
    Json j = Json::object();
    j["schema"] = 1;
    Json e = Json::object();
    for (const EventInfo &info : events)
        if (info.event != ZQ_EVENT_WDT)
            e[info.name] = counts.episodes[info.event];
    j["episodes"] = e;
    j["wdt_resets"] = counts.wdt_resets;
    j["wdt_last_reset"] = counts.wdt_last_reset;
    return j.dump(2) + "\n";
}

bool parse_alarm_counts(const std::string &text, AlarmCounts &counts) {
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object() || j.value("schema", 0) != 1 || !j.contains("episodes") ||
        !j["episodes"].is_object() || !j.contains("wdt_resets") ||
        !j["wdt_resets"].is_number_unsigned())
        return false;
    // Filled aside and copied at the end, so a text refused halfway leaves the caller's counts as
    // they were. An event the text does not list stays at 0.
    AlarmCounts c;
    for (const auto &[name, n] : j["episodes"].items()) {
        const EventInfo *e = find_event(name);
        if (!e || e->event == ZQ_EVENT_WDT || !n.is_number_unsigned())
            return false;
        c.episodes[e->event] = n.get<std::uint64_t>();
    }
    c.wdt_resets = j["wdt_resets"].get<std::uint64_t>();
    if (j.contains("wdt_last_reset")) {
        if (!j["wdt_last_reset"].is_number_integer())
            return false;
        c.wdt_last_reset = j["wdt_last_reset"].get<std::int64_t>();
    }
    counts = c;
    return true;
}

AlarmBook::AlarmBook(const Config &config, Device &device, Host &host)
    : config_(config), device_(device), host_(host) {}

void AlarmBook::load() {
    std::string text, error;
    if (!host_.read_alarm_counters(text, error)) {
        if (!error.empty())
            host_.log(EventType::warning,
                      "cannot read the alarm counters: " + error + " (counting from zero)");
        return;
    }
    if (!parse_alarm_counts(text, counts_)) {
        host_.log(EventType::warning, std::string("the alarm counters file ") +
                                          alarm_counters_name +
                                          " is corrupt: replaced, counting "
                                          "from zero");
        counts_ = AlarmCounts();
        save();
    }
}

void AlarmBook::save() {
    std::string error;
    const bool ok = host_.write_alarm_counters(alarm_counts_text(counts_), error);
    // One warning for a run of failed writes; a success arms it again.
    if (!ok && !save_failed_)
        host_.log(EventType::warning, "cannot keep the alarm counters: " + error +
                                          " (they count on, from zero after a restart)");
    save_failed_ = !ok;
}

bool AlarmBook::clear(int e, const std::string &name) {
    if (device_.clear_event(e)) {
        clear_failed_[e] = false;
        return true;
    }
    if (!clear_failed_[e])
        host_.log(EventType::warning,
                  "cannot clear the event bit of " + name + ": retrying every round");
    // Only a successful clear resets this flag, so the retries of later rounds stay quiet.
    clear_failed_[e] = true;
    return false;
}

void AlarmBook::round(Snapshot &snap, const std::string &wdt_note) {
    // An unopened device says nothing about the bits, so open episodes stay open and are not
    // counted again when it returns.
    if (!snap.opened)
        return;
    // Within its range: judged ok with the latch itself left out.
    Config plain = config_;
    // A latch that counted in the verdict could hold its own item away from ok, and the bit would
    // then never qualify for clearing.
    plain.latched_state = State::ok;
    const Verdict within = judge(snap, plain);
    bool changed = false;

    for (const EventInfo &info : events) {
        const int e = info.event;
        const int item = item_of_event(e);
        if (item < 0 || config_.item[item].ignore)
            continue;
        Value &bit = event_bit(snap, e);
        const bool wdt = e == ZQ_EVENT_WDT;
        const bool set =
            (bit.read && bit.value) || (wdt && snap.wdt.timeout.read && snap.wdt.timeout.value);
        if (!set) {
            // Cleared by someone else (zqmon events clear, a rule).
            open_[e] = false;
            continue;
        }
        const bool autoclear = config_.item[item].clear_auto;
        if (!open_[e]) {
            open_[e] = true;
            changed = true;
            std::string line;
            if (wdt) {
                ++counts_.wdt_resets;
                counts_.wdt_last_reset = host_.now();
                line = "the watchdog timed out: the last reset was the watchdog's (reset " +
                       std::to_string(counts_.wdt_resets) + " counted)" + wdt_note;
            } else {
                ++counts_.episodes[e];
                const Judged &j = within.item[item];
                line = std::string(info.name) + " latched its alarm" +
                       (j.note.empty() ? "" : ", " + j.note.substr(0, j.note.find(" (latched)"))) +
                       " (episode " + std::to_string(counts_.episodes[e]) + ")";
            }
            line += autoclear ? ""
                              : "; it stays latched until `zqmon events clear " +
                                    std::string(info.name) + "`";
            host_.log(EventType::warning, line);
        }
        if (!autoclear)
            continue;
        // A reading still past its range keeps its bit: the chip would latch
        // it again at the next conversion, and the episode goes on.
        if (item < reading_count) {
            const Judged &j = within.item[item];
            const std::int64_t v = to_milli(readings[item].kind, snap.item[item].reading.value);
            // Being ok is not enough: the margin keeps a reading that hovers at its limit from
            // being cleared and latched again round after round.
            const std::int64_t h = config_.item[item].hysteresis;
            if (j.state != State::ok || !inside_by(j.critical, v, h) || !inside_by(j.warning, v, h))
                continue;
        }
        if (clear(e, info.name)) {
            open_[e] = false;
            // The watchdog counts as set through either its event bit or its time-out flag, so
            // both go to 0 for the rest of the round.
            bit.value = 0;
            if (wdt)
                snap.wdt.timeout.value = 0;
        }
    }
    // One write covers all new episodes of the round; clearing a bit changes no counter.
    if (changed)
        save();
}

} // namespace zqmon
