#include "print/output.h"

#include "core/items.h"
#include "core/state.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zqmon {
namespace {

struct Sample {
    std::string labels; // without braces: sensor="in0"
    std::string value;
};

struct Family {
    const char *name;
    const char *type;
    const char *help;
    std::vector<Sample> samples;
};

std::string label(const char *name, const std::string &value) {
    return std::string(name) + "=" + label_value(value);
}

// The sensor alone names a series: an event number or an item number
// beside it would be a second name for the same thing.
std::string item_label(const char *name) {
    return label("sensor", name);
}

// A value that was not read this round has no sample: the exporter then
// shows nothing rather than something stale.
void add(Family &f, const std::string &labels, const Value &v, int decimals = 0) {
    if (v.read)
        f.samples.push_back({labels, fixed(v.value, decimals, decimals, true)});
}

// The states as numbers, in the order that ranks them for the board
// (state_rank), below zero for the items that are not judged: one series
// per item instead of one per state, and "worst" is max.
int severity(State s) {
    switch (s) {
    case State::ignored:
        return -1;
    case State::unmonitored:
        return -2;
    default:
        return state_rank(s);
    }
}

struct ItemMetric {
    Kind kind;
    const char *name;
    const char *help;
    Value Item::*field;
    int decimals; // the library's millivolts become volts
};

const ItemMetric item_metrics[] = {
    {Kind::volt, "zq_voltage_volts", "Voltage reading.", &Item::reading, 3},
    {Kind::volt, "zq_voltage_min_volts", "Lower voltage limit (the smaller parameter).", &Item::low,
     3},
    {Kind::volt, "zq_voltage_max_volts", "Upper voltage limit (the larger parameter).", &Item::high,
     3},
    {Kind::fan, "zq_fan_rpm", "Fan speed (0 when stopped).", &Item::reading, 0},
    {Kind::fan, "zq_fan_min_rpm", "Fan speed limit: slower is an alarm.", &Item::limit, 0},
    {Kind::temp, "zq_temp_celsius", "Temperature.", &Item::reading, 0},
    {Kind::temp, "zq_temp_max_celsius", "Temperature limit: hotter is an alarm.", &Item::limit, 0},
};

// The board in one number per question, for fleet panels and rules that
// read one series a PC: the hottest temperature, the least headroom to the
// critical threshold that judges it, the slowest fan. Every reading that
// was read counts, an unknown one too (a limit that did not read leaves the
// reading true), but an ignored sensor or an unconnected header would
// otherwise be the fleet's slowest fan, and a temperature at its fault
// value is no temperature. No sample when no reading counts.
void board_summary(std::deque<Family> &families, const Snapshot &snap, const Verdict &verdict) {
    std::optional<std::int64_t> hottest, headroom, slowest; // thousandths
    for (int i = 0; snap.opened && i < reading_count; ++i) {
        const Judged &j = verdict.item[i];
        const Value &r = snap.item[i].reading;
        if (!j.judged() || j.state == State::fault || !r.read)
            continue;
        const std::int64_t v = to_milli(readings[i].kind, r.value);
        auto keep = [](std::optional<std::int64_t> &at, std::int64_t x, bool larger) {
            if (!at || (larger ? x > *at : x < *at))
                at = x;
        };
        if (readings[i].kind == Kind::temp) {
            keep(hottest, v, true);
            if (j.critical && !j.critical->inside && j.critical->high)
                keep(headroom, *j.critical->high - v, false);
        } else if (readings[i].kind == Kind::fan) {
            keep(slowest, v, false);
        }
    }
    struct Summary {
        const char *name, *help;
        const std::optional<std::int64_t> &value;
    } summaries[] = {
        {"zq_board_hottest_celsius",
         "The hottest temperature of the board (none ignored, unmonitored or at its fault "
         "value).",
         hottest},
        {"zq_board_temp_headroom_celsius",
         "The least distance of a judged temperature below the critical threshold that judges it "
         "(negative: beyond it).",
         headroom},
        {"zq_board_slowest_fan_rpm", "The slowest fan of the board (none ignored or unmonitored).",
         slowest},
    };
    for (const Summary &s : summaries) {
        families.push_back({s.name, "gauge", s.help, {}});
        if (s.value)
            families.back().samples.push_back({"", fixed(*s.value, 3, 3, true)});
    }
}

void print(std::string &out, const Family &f) {
    if (f.samples.empty())
        return;
    out += "# HELP " + std::string(f.name) + " " + f.help + "\n";
    out += "# TYPE " + std::string(f.name) + " " + f.type + "\n";
    for (const Sample &s : f.samples) {
        out += f.name;
        if (!s.labels.empty())
            out += "{" + s.labels + "}";
        out += " " + s.value + "\n";
    }
}

} // namespace

std::string exposition(const Snapshot &snap, const Verdict &verdict, const Config &config,
                       const LoopStatus &loop) {
    std::deque<Family> families; // references stay valid as families are added
    auto family = [&](const char *name, const char *type, const char *help) -> Family & {
        families.push_back({name, type, help, {}});
        return families.back();
    };

    family("zq_up", "gauge",
           "1 when the monitor driver answered the last round, else 0 (a failed read of one "
           "item makes that item unknown, see zq_read_errors_total).")
        .samples.push_back({"", loop.up ? "1" : "0"});
    Family &read_errors = family("zq_read_errors_total", "counter",
                                 "Reads that failed since the loop started, by the library's "
                                 "request.");
    for (const auto &[request, n] : loop.read_errors)
        read_errors.samples.push_back({label("request", request), std::to_string(n)});
    family("zq_rounds_failed_total", "counter",
           "Rounds in which the device could not be opened or a read failed.")
        .samples.push_back({"", std::to_string(loop.failed_rounds)});
    family("zq_last_success_timestamp_seconds", "gauge",
           "Unix time of the last round whose reads all succeeded (0: none yet).")
        .samples.push_back({"", std::to_string(loop.last_success)});

    // The textfile's age is judged against it: three intervals is stale.
    Family &interval = family("zq_watch_interval_seconds", "gauge",
                              "Seconds between the rounds that write this file.");
    if (loop.interval > 0)
        interval.samples.push_back({"", std::to_string(loop.interval)});

    family("zq_build_info", "gauge", "Version of zqmon, which writes this file.")
        .samples.push_back({label("version", zqmon_version), "1"});
    // The verdict as one number per item (severity below), so an alert or
    // a panel selects the states it wants with a comparison and no join;
    // the item's label rides on it, as on the readings.
    family("zq_board_severity", "gauge",
           "The board's state this round, as zq_severity numbers it (what zqmon check says).")
        .samples.push_back({"", std::to_string(severity(verdict.state))});
    Family &state = family("zq_severity", "gauge",
                           "The item's state this round: 4 critical, 3 fault, 2 warning, 1 "
                           "unknown, 0 ok, -1 ignored, -2 unmonitored.");
    // The same numbers again for the few items that are not ok, so that an
    // alert over a fleet selects those series alone instead of reading
    // every item of every PC at each evaluation.
    Family &not_ok = family("zq_not_ok_severity", "gauge",
                            "The severity of each item that is not ok this round (4 critical, "
                            "3 fault, 2 warning, 1 unknown); none for an item that is ok, "
                            "ignored or unmonitored.");
    for (int i = 0; snap.opened && i < item_count; ++i) {
        const std::string labels =
            item_label(item_name(i)) + "," + label("label", label_of(config, i));
        const int sev = severity(verdict.item[i].state);
        state.samples.push_back({labels, std::to_string(sev)});
        if (sev > 0)
            not_ok.samples.push_back({labels, std::to_string(sev)});
    }
    board_summary(families, snap, verdict);

    Family &info = family("zq_driver_info", "gauge", "Version of the monitor driver.");
    if (snap.version_major.read && snap.version_minor.read)
        info.samples.push_back({label("version", std::to_string(snap.version_major.value) + "." +
                                                     std::to_string(snap.version_minor.value)),
                                "1"});

    // The reading itself carries the item's label, so a panel names it
    // without a join; its limits need it no more than the thresholds do.
    for (const ItemMetric &m : item_metrics) {
        Family &f = family(m.name, "gauge", m.help);
        for (int i = 0; i < reading_count; ++i)
            if (readings[i].kind == m.kind)
                add(f,
                    item_label(readings[i].name) + (m.field == &Item::reading
                                                        ? "," + label("label", label_of(config, i))
                                                        : ""),
                    snap.item[i].*m.field, m.decimals);
    }

    // What judges each reading, in its unit: the configured ranges, the
    // board's limit where no critical range is configured. A range that
    // alerts inside ("@") has no bound to show.
    struct Threshold {
        Kind kind;
        const char *name, *help;
        int decimals;
    };
    static const Threshold thresholds[] = {
        {Kind::volt, "zq_voltage_threshold_volts",
         "The range that judges the voltage, by level (warning, critical) and bound (low, high).",
         3},
        {Kind::fan, "zq_fan_threshold_rpm",
         "The range that judges the fan, by level (warning, critical) and bound (low, high).", 0},
        {Kind::temp, "zq_temp_threshold_celsius",
         "The range that judges the temperature, by level (warning, critical) and bound (low, "
         "high).",
         0},
    };
    for (const Threshold &t : thresholds) {
        Family &f = family(t.name, "gauge", t.help);
        for (int i = 0; snap.opened && i < reading_count; ++i) {
            const Judged &j = verdict.item[i];
            if (readings[i].kind != t.kind || !j.judged())
                continue;
            // Where the board's limit judges, its series (zq_temp_max_celsius
            // and the others) already carry it: a second copy would only
            // cost the fleet's store a series.
            for (const auto &[level, r] :
                 {std::pair{"warning", &j.warning},
                  std::pair{"critical", config.item[i].critical ? &j.critical : nullptr}}) {
                if (!r || !*r || (*r)->inside)
                    continue;
                for (const auto &[bound, v] :
                     {std::pair{"low", (*r)->low}, std::pair{"high", (*r)->high}})
                    if (v)
                        f.samples.push_back({item_label(readings[i].name) + "," +
                                                 label("level", level) + "," +
                                                 label("bound", bound),
                                             fixed(*v, 3, t.decimals, true)});
            }
        }
    }

    // Every event bit: the readings (temp3 has none), then the universal
    // inputs and the watchdog time-out.
    Family &alarm = family("zq_alarm", "gauge",
                           "1 while the item's event bit is latched (the watch loop clears a "
                           "reading's bit once it is back: see zq_alarm_episodes_total).");
    for (const EventInfo &e : events)
        add(alarm, item_label(e.name), event_value(snap, e.event));
    Family &episodes = family("zq_alarm_episodes_total", "counter",
                              "Times the item's event bit latched, kept across restarts.");
    std::uint64_t reading_episodes = 0;
    for (const EventInfo &e : events)
        if (loop.alarms && e.event != ZQ_EVENT_WDT) {
            episodes.samples.push_back(
                {item_label(e.name), std::to_string(loop.episodes[e.event])});
            if (e.event < ZQ_EVENT_UIN_FIRST) // the readings' bits come first
                reading_episodes += loop.episodes[e.event];
        }
    // The readings' episodes in one counter, for the fleet's latched-alarm
    // alert: an ignored item's count does not grow (the loop records no
    // episode for it), so the sum only rises, as a counter must.
    if (loop.alarms) {
        family("zq_board_alarm_episodes_total", "counter",
               "Times a reading's event bit latched (all readings; the inputs and the watchdog "
               "have their own series), kept across restarts.")
            .samples.push_back({"", std::to_string(reading_episodes)});
        family("zq_wdt_resets_total", "counter",
               "Watchdog time-outs (resets of the PC) seen, kept across restarts.")
            .samples.push_back({"", std::to_string(loop.wdt_resets)});
        family("zq_wdt_last_reset_timestamp_seconds", "gauge",
               "Unix time of the round that saw the last watchdog time-out (0: none seen).")
            .samples.push_back({"", std::to_string(loop.wdt_last_reset)});
    }

    Family &out = family("zq_warning_output", "gauge", "Warning output state; output 1 is DOUT.");
    for (int n = 0; n < 3; ++n)
        add(out, label("output", std::to_string(n + 1)), snap.out[n]);
    Family &uin = family("zq_universal_input", "gauge", "Universal input value.");
    Family &uin_mask = family("zq_universal_input_mask", "gauge", "Universal input mask.");
    for (int n = 0; n < 2; ++n) {
        add(uin, label("input", std::to_string(n + 1)), snap.input[n].value);
        add(uin_mask, label("input", std::to_string(n + 1)), snap.input[n].mask);
    }

    add(family("zq_wdt_running", "gauge", "1 while the watchdog runs."), "", snap.wdt.running);
    add(family("zq_wdt_timed_out", "gauge", "The watchdog's time-out state (1: it timed out)."), "",
        snap.wdt.timeout);
    // The board has one counter: the time left while the watchdog runs,
    // the programmed time-out while it is stopped. The time-out of a
    // running watchdog is known only when zqmon programmed it.
    const bool running = snap.wdt.running.read && snap.wdt.running.value;
    Family &remaining = family("zq_wdt_remaining_seconds", "gauge",
                               "Seconds left before the running watchdog times out.");
    Family &timeout =
        family("zq_wdt_timeout_seconds", "gauge", "The watchdog's programmed time-out.");
    if (snap.wdt.running.read) {
        add(running ? remaining : timeout, "", snap.wdt.counter);
        if (running && loop.wdt_programmed > 0)
            timeout.samples.push_back({"", std::to_string(loop.wdt_programmed)});
    }
    Family &wdt_mask = family("zq_wdt_mask", "gauge", "Watchdog masks 2 and 3.");
    for (int n = 0; n < 2; ++n)
        add(wdt_mask, label("mask", std::to_string(n + 2)), snap.wdt.mask[n]);

    add(family("zq_reset_mask", "gauge", "Reset mask."), "", snap.reset_mask);
    add(family("zq_ide_error", "gauge", "IDE error flag."), "", snap.ide_err);
    Family &ide_hard = family("zq_ide_hard_error", "gauge", "Hard IDE error bits 0 and 1.");
    for (int n = 0; n < 2; ++n)
        add(ide_hard, label("bit", std::to_string(n)), snap.ide_hard[n]);
    add(family("zq_buzzer_sounding", "gauge", "1 while the internal buzzer sounds."), "",
        snap.buzzer);

    // The rules of the running loop: whether each holds, and what it did.
    Family &rule_active =
        family("zq_rule_active", "gauge", "1 while the rule holds (its actions in force), else 0.");
    Family &rule_actions = family("zq_rule_actions_total", "counter",
                                  "Actions the rule took since the loop started, by action.");
    for (const RuleStatus &r : loop.rules) {
        rule_active.samples.push_back({label("rule", r.rule), r.active ? "1" : "0"});
        for (int a = 0; a < rule_action_count; ++a)
            rule_actions.samples.push_back(
                {label("rule", r.rule) + "," + label("action", rule_action_names[a]),
                 std::to_string(r.actions[a])});
    }

    std::string text;
    for (const Family &f : families)
        print(text, f);
    return text;
}

std::string exposition(const Snapshot &snap, const LoopStatus &loop) {
    Config c;
    return exposition(snap, judge(snap, c), c, loop);
}

// A label value escaped as the text format asks (backslash, quote,
// newline), in its quotes.
std::string label_value(const std::string &value) {
    std::string v;
    for (char ch : value) {
        if (ch == '\\' || ch == '"')
            v += '\\';
        if (ch == '\n')
            v += "\\n";
        else
            v += ch;
    }
    return "\"" + v + "\"";
}

} // namespace zqmon
