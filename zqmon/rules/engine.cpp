/*
 * Drives outputs, the buzzer, events, commands and shutdowns from the configured rules, one call
 * of round per snapshot. A round takes the acknowledgements, turns each rule's inputs into holds,
 * clear or unknown, applies the delays, and activates or deactivates the rule on an edge.
 * Activation only registers the rule as a holder of an output or the buzzer; apply then works out
 * one wanted state per slot and sends what differs. Latched rules are saved after that and brought
 * back in the first round. A rule has the same index in rules_, live_, status_ and definitions_.
 */
#include "rules/engine.h"

#include "core/items.h"
#include "core/time.h"
#include "os/platform.h"
#include "rules/retained.h"
#include "rules/status_file.h"

#include <algorithm>

namespace zqmon {

namespace {

// Indexed by the numeric value of OutputMode, so the order here must follow the enumerators.
const char *const mode_names[] = {"on", "off", "blink"};

bool contains(const std::vector<int> &v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Empty for a flag or an unread reading; run_command then leaves the item out of ZQ_READINGS.
std::string reading_text(const Snapshot &snap, int item) {
    if (item >= reading_count || !snap.item[item].reading.read)
        return "";
    return format_number(to_milli(readings[item].kind, snap.item[item].reading.value));
}

} // namespace

// The range's alert test widened by the margin m, in the same milli-units as v. With high 70000
// and m 2000, 69000 still alerts and 68000 does not; an inside range of 10000 to 20000 alerts from
// 8000 to 22000, both ends included. A missing end is unbounded in an inside range and never
// alerts in the other form.
bool alerts_within(const Range &r, std::int64_t v, std::int64_t m) {
    if (r.inside)
        return (!r.low || v >= *r.low - m) && (!r.high || v <= *r.high + m);
    return (r.low && v < *r.low + m) || (r.high && v > *r.high - m);
}

RuleEngine::RuleEngine(const std::vector<RuleConfig> &rules, Device &device, Host &host)
    : rules_(rules), device_(device), host_(host), live_(rules.size()), status_(rules.size()) {
    for (size_t r = 0; r < rules_.size(); ++r) {
        status_[r].rule = rules_[r].name;
        status_[r].event_id = rules_[r].event_id;
        definitions_.push_back(rule_definition(rules_[r]));
    }
}

// The latched rules of the last run, back as they were until acknowledged:
// a restart, an update or a power cut acknowledges nothing. A rule that is
// gone or whose definition changed starts clean; a state that cannot be
// read or is not one this program wrote is set aside whole.
void RuleEngine::reestablish(const Snapshot &snap) {
    Retained state;
    // Starts out as the text of an empty state, so keep_state writes nothing until a rule latches.
    saved_state_ = retained_text(state);
    std::string text, error, why;
    const std::string where = host_.rule_state_path();
    switch (host_.load_rule_state(retained_max_bytes, text, error)) {
    case StateRead::none:
        return;
    case StateRead::elsewhere:
        keeps_state_ = false;
        host_.log(EventType::warning, "rules: " + error +
                                          ": this loop neither re-establishes latched rules nor "
                                          "keeps them across a restart");
        return;
    case StateRead::failed:
        // Said once: a save that fails on the same cause is not news.
        state_failed_ = state_noted_ = true;
        host_.log(EventType::warning, "rules: cannot read " + where + ": " + error +
                                          "; starting clean, latched rules kept there once it "
                                          "can be written");
        return;
    case StateRead::read:
        break;
    }
    if (!parse_retained(text, state, why)) {
        host_.log(EventType::warning,
                  "rules: " + where + " set aside: " + why + "; starting clean");
        return;
    }
    // With the text as read remembered, keep_state rewrites it only when something differs, for
    // instance after a rule below is dropped.
    saved_state_ = text;
    for (const RetainedRule &kept : state.rules) {
        const std::string head = "rule " + kept.rule + " (latched since " + utc_time(kept.since) +
                                 " before the restart)";
        int r = 0;
        while (r < int(rules_.size()) && rules_[r].name != kept.rule)
            ++r;
        if (r == int(rules_.size())) {
            host_.log(EventType::information, head + ": no such rule now; dropped");
            continue;
        }
        const RuleConfig &rule = rules_[r];
        if (definitions_[r] != kept.definition) {
            host_.log(EventType::information, head + ": its definition changed; starts clean");
            continue;
        }
        Live &l = live_[r];
        RuleStatus &st = status_[r];
        // The rule becomes active here and not through activate, so its command and its shutdown
        // are not started a second time. The saved items serve both the hysteresis (held) and the
        // commands on release and acknowledgement (took).
        l.active = st.active = st.latched = true;
        st.since = kept.since;
        st.last_action = kept.last_action;
        st.last_time = kept.last_time;
        l.took = l.held = kept.sensors;
        std::string what;
        for (int slot : {rule.output - 1, rule.buzzer ? int(buzzer_slot) : -1}) {
            if (slot < 0)
                continue;
            // Asked before take adds this rule as a holder: a second rule on the same slot must
            // not touch the saved state again.
            const bool first = shared_[slot].holders.empty();
            // take records the slot as it reads now, which may be what the last run switched on.
            // If an output reads on but was off before, saved becomes 0 while applied stays 1: a
            // rule that wants it on sends nothing, and the release switches it off.
            take(slot, r, snap);
            // What the board had before the rule took it in the last run,
            // not what that run left on it.
            if (first && state.before[slot] >= 0)
                shared_[slot].saved = state.before[slot];
            what += (what.empty() ? "" : ", ") +
                    (slot == buzzer_slot ? std::string("the buzzer")
                                         : "output " + std::to_string(slot + 1) + " " +
                                               mode_names[static_cast<int>(rule.output_mode)]);
        }
        const std::string line = head + ": re-established" +
                                 (what.empty() ? "" : " (" + what + ")") + " until zqmon ack " +
                                 rule.name;
        host_.log(EventType::warning, line);
        if (rule.eventlog)
            host_.event(rule.event_id, EventType::warning, line);
    }
}

// The retained state, saved whole when it changed; a save that fails is
// logged once and tried again each round.
void RuleEngine::keep_state() {
    if (!keeps_state_)
        return;
    Retained state;
    for (int r = 0; r < int(rules_.size()); ++r)
        if (status_[r].active && status_[r].latched)
            state.rules.push_back({rules_[r].name, definitions_[r], status_[r].since,
                                   status_[r].last_action, status_[r].last_time, live_[r].took});
    // Only latched rules take their slots back after a restart, so only slots with a latched
    // holder need their earlier state kept.
    for (int slot = 0; slot < 4; ++slot)
        for (int h : shared_[slot].holders)
            if (status_[h].latched)
                state.before[slot] = shared_[slot].saved;
    const std::string text = retained_text(state);
    // saved_state_ moves on only after a save that worked, so a failed one still differs here in
    // the next round.
    if (text == saved_state_)
        return;
    std::string error;
    if (host_.save_rule_state(text, error)) {
        saved_state_ = text;
        if (state_failed_ && !state_noted_)
            host_.log(EventType::information,
                      "rules: keeping the latched rules in " + host_.rule_state_path() + " again");
        state_failed_ = state_noted_ = false;
    } else if (!state_failed_) {
        state_failed_ = true;
        host_.log(EventType::warning, "rules: cannot keep the latched rules in " +
                                          host_.rule_state_path() + ": " + error +
                                          " (a restart would forget them; trying each round)");
    }
}

// Tells what the inputs say this round, before any delay or latch, and leaves in live_ the items
// that hold the rule and their worst state for activate, describe and run_command. One matching
// item outweighs unknown ones, and an unknown one outweighs clear ones.
RuleEngine::Cond RuleEngine::condition(int r, const Snapshot &snap, const Verdict &verdict) {
    const RuleConfig &rule = rules_[r];
    Live &l = live_[r];
    if (rule.when == RuleWhen::driver) {
        l.worst = State::unknown;
        return !snap.opened ? Cond::holds : Cond::clear;
    }
    if (rule.when == RuleWhen::monitor) {
        l.worst = State::unknown;
        return failing_rounds_ >= rule.rounds ? Cond::holds : Cond::clear;
    }
    std::vector<int> held, unknown;
    State worst = State::ok;
    for (int s : rule.items) {
        const Judged &j = verdict.item[s];
        // A reading's latched bit alone (ALARM: the reading is back within
        // its limits) does not hold a rule: the rule follows the reading,
        // and latch = true keeps it until acknowledged.
        const bool latched_only = s < reading_count && j.marker == "ALARM";
        bool match = rule.holds_state(j.state) && !latched_only;
        if (match) {
            worst = worse(worst, j.state);
        } else if (j.state == State::unknown) {
            // Not read: neither holding nor clear (state = "unknown" would
            // have matched above).
            unknown.push_back(s);
        } else if (rule.hysteresis > 0 && s < reading_count && contains(l.held, s) &&
                   snap.item[s].reading.read) {
            // Held last round and still within the band short of the
            // threshold: it holds on, so a hovering reading does not chatter.
            const std::int64_t v = to_milli(readings[s].kind, snap.item[s].reading.value);
            // Each range is widened only if the rule asks for its state. With critical above 70 C
            // and a hysteresis of 2 C, a reading that held at 71 holds on at 69 and lets go at 68.
            match = (rule.holds_state(State::critical) && j.critical &&
                     alerts_within(*j.critical, v, rule.hysteresis)) ||
                    (rule.holds_state(State::warning) && j.warning &&
                     alerts_within(*j.warning, v, rule.hysteresis));
            // The state read now did not match, so last round's worst state stands in for it.
            if (match)
                worst = worse(worst, l.worst);
        }
        if (match)
            held.push_back(s);
    }
    // One input that holds it is enough, whatever the others read.
    if (!held.empty()) {
        // Replaced in each round that holds, so an item that has left the hysteresis band must
        // cross its threshold again.
        l.held = held;
        l.worst = worst;
        return Cond::holds;
    }
    if (unknown.empty()) {
        l.held.clear();
        return Cond::clear;
    }
    // Unknown. Held keeps what held it, for the hysteresis once the
    // inputs read again; fire holds on the unknown inputs themselves.
    if (rule.on_unknown == OnUnknown::release)
        l.held.clear();
    if (rule.on_unknown == OnUnknown::fire) {
        l.held = unknown;
        l.worst = State::unknown;
    }
    return Cond::unknown;
}

// Once when a rule's inputs become unknown, once when they read again.
void RuleEngine::unknown_inputs(int r, const Verdict &verdict, bool unknown) {
    const RuleConfig &rule = rules_[r];
    RuleStatus &st = status_[r];
    st.unknown = unknown;
    std::string line = "rule " + rule.name + ": ";
    if (unknown) {
        std::string names;
        int count = 0;
        // count goes up only for unknown items, and the first four are named: with six unknown the
        // line gives four names and "and 2 more".
        for (int s : rule.items)
            if (verdict.item[s].state == State::unknown && ++count <= 4)
                names += (names.empty() ? "" : ", ") + std::string(item_name(s));
        if (count > 4)
            names += " and " + std::to_string(count - 4) + " more";
        line += "inputs unknown (" + names + "): ";
        line += rule.on_unknown == OnUnknown::release ? "counted as clear (on_unknown = release)"
                : rule.on_unknown == OnUnknown::fire
                    ? "counted as holding (on_unknown = fire)"
                    : std::string(st.active ? "keeps holding" : "stays clear") +
                          " until they read again (on_unknown = hold)";
    } else {
        line += "its inputs read again";
    }
    const EventType type = unknown ? EventType::warning : EventType::information;
    host_.log(type, line);
    if (rule.eventlog)
        host_.event(rule.event_id, type, line);
}

// Reads what condition left in live_, so it must come after condition in the same round.
std::string RuleEngine::describe(int r, const Verdict &verdict) const {
    const RuleConfig &rule = rules_[r];
    if (rule.when == RuleWhen::driver)
        return "the monitor driver is unreachable";
    if (rule.when == RuleWhen::monitor)
        return std::to_string(failing_rounds_) + " rounds in a row failed";
    std::string s;
    for (int item : live_[r].held) {
        const Judged &j = verdict.item[item];
        s += (s.empty() ? "" : ", ") + std::string(item_name(item)) + " " + state_name(j.state) +
             (j.why.empty() ? "" : " (" + j.why + ")");
    }
    return s;
}

// The latest call supplies the text shown as last action, so the order of the steps in activate
// and deactivate decides what the status ends with.
void RuleEngine::action(int r, RuleAction a, const std::string &what, std::int64_t now) {
    RuleStatus &st = status_[r];
    ++st.actions[a];
    st.last_action = what;
    st.last_time = now;
}

void RuleEngine::take(int slot, int r, const Snapshot &snap) {
    Shared &sh = shared_[slot];
    // Only the first holder records the board's own state. While a restore is pending the board
    // may still carry the rules' value, so saved is left alone: with saved 0, a failed switch-off
    // and then a new holder, the later release still goes to off.
    if (sh.holders.empty() && !sh.restore) {
        const Value &v = slot == buzzer_slot ? snap.buzzer : snap.out[slot];
        // Unread: taken as off, the board's state after power-on.
        sh.saved = v.read && v.value ? 1 : 0;
        // -1 equals no state that apply can want, so an unread slot gets a request whatever is
        // wanted.
        sh.applied = v.read ? sh.saved : -1;
    }
    sh.restore = false;
    sh.holders.push_back(r);
    if (slot == buzzer_slot)
        status_[r].buzzer = true;
    else
        status_[r].outputs.push_back(slot + 1);
}

void RuleEngine::release(int slot, int r) {
    Shared &sh = shared_[slot];
    sh.holders.erase(std::remove(sh.holders.begin(), sh.holders.end(), r), sh.holders.end());
    if (slot == buzzer_slot) {
        status_[r].buzzer = false;
    } else {
        std::vector<int> &o = status_[r].outputs;
        o.erase(std::remove(o.begin(), o.end(), slot + 1), o.end());
    }
    // Nothing is switched here; apply does it, and only when no other rule holds the slot.
    sh.restore = sh.holders.empty();
}

// The rule's command on one edge, with the rule's variables: the items
// that hold it (on a release or an acknowledgement, those that held it
// when it took hold, with their states now) and how long it has held.
void RuleEngine::run_command(int r, RuleEdge edge, const Snapshot &snap, const Verdict &verdict,
                             const std::string &why, std::int64_t now) {
    const RuleConfig &rule = rules_[r];
    if (rule.run.empty())
        return;
    const Live &l = live_[r];
    Command c;
    c.rule = rule.name;
    c.argv = rule.run;
    c.timeout = rule.run_timeout;
    std::string sensors, states, readings;
    // condition collects no items for driver and monitor rules, so one word stands for the cause.
    if (rule.when != RuleWhen::items) {
        const char *what_failed = rule.when == RuleWhen::driver ? "driver" : "monitor";
        sensors = what_failed;
        states = std::string(what_failed) + "=" + (edge == edge_holds ? "unknown" : "ok");
    }
    for (int s : edge == edge_holds ? l.held : l.took) {
        // sep is taken before sensors grows, so both lists get a comma from the second entry on.
        // The readings need their own test, because flags and unread items are missing there.
        const char *sep = sensors.empty() ? "" : ",";
        sensors += sep + std::string(item_name(s));
        states += sep + std::string(item_name(s)) + "=" + state_name(verdict.item[s].state);
        const std::string value = reading_text(snap, s);
        if (!value.empty())
            readings += (readings.empty() ? "" : ",") + std::string(item_name(s)) + "=" + value;
    }
    const char *event = edge == edge_holds    ? "holds"
                        : edge == edge_clears ? "clears"
                                              : "acknowledged";
    const RuleStatus &st = status_[r];
    // The duration is 0 on activation, where since equals now, and also when the clock has gone
    // back behind since.
    c.env = {{"ZQ_RULE", rule.name},
             {"ZQ_EVENT", event},
             {"ZQ_SENSORS", sensors},
             {"ZQ_STATES", states},
             {"ZQ_READINGS", readings},
             {"ZQ_REASON", why},
             {"ZQ_TIME", utc_time(now)},
             {"ZQ_DURATION", std::to_string(st.active && now > st.since ? now - st.since : 0)}};
    std::string error;
    if (host_.run(c, error))
        action(r, action_run, "run " + rule.run.front() + " (" + event + ")", now);
    else
        host_.log(EventType::warning, "rule " + rule.name + ": cannot run " + rule.run.front() +
                                          " (" + event + "): " + error);
}

// round calls this only while the rule is inactive. since is set before run_command, which works
// out the duration from it. The slots are only taken here; they switch when apply runs at the end
// of the round, after the command was started.
void RuleEngine::activate(int r, const Snapshot &snap, const Verdict &verdict, std::int64_t now) {
    const RuleConfig &rule = rules_[r];
    Live &l = live_[r];
    RuleStatus &st = status_[r];
    l.active = st.active = true;
    st.since = now;
    st.latched = rule.latch;
    const std::string what = describe(r, verdict);
    host_.log(EventType::warning, "rule " + rule.name + " holds: " + what);
    if (rule.output) {
        take(rule.output - 1, r, snap);
        action(r, action_output,
               "output " + std::to_string(rule.output) + " " +
                   mode_names[static_cast<int>(rule.output_mode)],
               now);
    }
    if (rule.buzzer) {
        // take comes before the message, which tells from saved whether the buzzer was sounding
        // already.
        take(buzzer_slot, r, snap);
        action(r, action_buzzer,
               shared_[buzzer_slot].saved ? "buzzer found sounding: left as it was"
                                          : "buzzer " + std::to_string(rule.buzzer_param[0]) + " " +
                                                std::to_string(rule.buzzer_param[1]),
               now);
    }
    if (rule.eventlog) {
        host_.event(rule.event_id,
                    l.worst == State::warning ? EventType::warning : EventType::error,
                    "rule " + rule.name + " holds: " + what);
        action(r, action_eventlog, "eventlog " + std::to_string(rule.event_id), now);
    }
    // Copied once and then left until the release, while held goes on following the items that
    // hold the rule now.
    l.took = l.held;
    if (rule.run_on & edge_holds)
        run_command(r, edge_holds, snap, verdict, what, now);
    if (rule.shutdown) {
        std::string error;
        if (host_.shutdown(rule.shutdown, "zqmon rule " + rule.name + ": " + what, error)) {
            // Set only when the host accepted the shutdown, so deactivate never cancels one that
            // was refused.
            l.shutdown_at = now + rule.shutdown;
            action(r, action_shutdown, "shutdown in " + std::to_string(rule.shutdown) + " s", now);
            host_.log(EventType::warning, "rule " + rule.name + ": the system shuts down in " +
                                              std::to_string(rule.shutdown) +
                                              " s unless the condition clears");
        } else {
            host_.log(EventType::warning, "rule " + rule.name + ": shutdown refused: " + error);
        }
    }
}

void RuleEngine::deactivate(int r, const Snapshot &snap, const Verdict &verdict, std::int64_t now) {
    const RuleConfig &rule = rules_[r];
    Live &l = live_[r];
    RuleStatus &st = status_[r];
    const std::int64_t held = now > st.since ? now - st.since : 0;
    host_.log(EventType::information, "rule " + rule.name + " clear");
    // Comes before the fields below are cleared, because the command takes its items from took and
    // its duration from since and active.
    if (rule.run_on & edge_clears)
        run_command(r, edge_clears, snap, verdict,
                    "rule " + rule.name + " clear after " + std::to_string(held) + " s", now);
    l.active = st.active = st.latched = false;
    st.since = 0;
    l.took.clear();
    if (rule.output) {
        release(rule.output - 1, r);
        action(r, action_output, "output " + std::to_string(rule.output) + " released", now);
    }
    if (rule.buzzer) {
        release(buzzer_slot, r);
        action(r, action_buzzer, "buzzer released", now);
    }
    if (rule.eventlog) {
        host_.event(rule.event_id, EventType::information, "rule " + rule.name + " clear");
        action(r, action_eventlog, "eventlog " + std::to_string(rule.event_id) + " clear", now);
    }
    // Cancelled only while the time is still ahead: with shutdown_at 160, a release at 159 cancels
    // and one at 160 does not.
    if (l.shutdown_at && now < l.shutdown_at) {
        host_.cancel_shutdown();
        action(r, action_shutdown, "shutdown cancelled", now);
        host_.log(EventType::warning, "rule " + rule.name + ": the shutdown is cancelled");
    }
    l.shutdown_at = 0;
}

// Works out one wanted state per slot from all its holders and sends it only when it differs from
// the last one known to be set. A slot with no holder and no pending restore is left alone.
void RuleEngine::apply(bool open) {
    // Flips on each call, so a blinking output changes once per round and a full blink takes two.
    blink_phase_ = !blink_phase_;
    for (int slot = 0; slot < 4; ++slot) {
        Shared &sh = shared_[slot];
        if (sh.holders.empty() && !sh.restore)
            continue;
        if (!open)
            continue; // wanted still: sent once the driver answers again
        int want;
        if (slot == buzzer_slot) {
            // A buzzer found sounding is not the rules' to start or stop.
            if (sh.saved) {
                sh.restore = false;
                continue;
            }
            want = sh.holders.empty() ? 0 : 1;
        } else if (sh.holders.empty()) {
            want = sh.saved;
        } else {
            // Holders that disagree are ranked: on beats blink, and blink beats off. With one rule
            // on blink and one on off the output blinks; once the blinking rule lets go it is held
            // off until the other releases it too.
            bool on = false, blink = false;
            for (int h : sh.holders) {
                on = on || rules_[h].output_mode == OutputMode::on;
                blink = blink || rules_[h].output_mode == OutputMode::blink;
            }
            want = on ? 1 : blink ? (blink_phase_ ? 1 : 0) : 0;
        }
        if (want != sh.applied) {
            bool ok;
            if (slot == buzzer_slot) {
                // The first holder's parameters start the buzzer; a later holder does not restart
                // it, because want is still 1. Index 0 stands in when there is no holder and is
                // valid because round and restore return early without rules.
                const RuleConfig &first = rules_[sh.holders.empty() ? 0 : sh.holders.front()];
                ok = want ? device_.start_buzzer(first.buzzer_param[0], first.buzzer_param[1])
                          : device_.stop_buzzer();
            } else {
                ok = device_.set_output(slot + 1, want != 0);
            }
            // A failed request leaves the real state in doubt; -1 differs from any want, so the
            // next round sends again.
            sh.applied = ok ? want : -1;
            if (!ok && !sh.failed)
                host_.log(EventType::warning,
                          slot == buzzer_slot
                              ? std::string("rules: the buzzer request failed; retrying each round")
                              : "rules: switching output " + std::to_string(slot + 1) +
                                    " failed; retrying each round");
            sh.failed = !ok;
        }
        // The restore stays pending until its request has gone through.
        if (sh.holders.empty() && sh.applied == want)
            sh.restore = false;
    }
}

void RuleEngine::acknowledge(const std::string &name, const Snapshot &snap, const Verdict &verdict,
                             std::int64_t now) {
    const bool open = snap.opened;
    bool found = false;
    for (size_t r = 0; r < rules_.size(); ++r) {
        if (!name.empty() && rules_[r].name != name)
            continue;
        found = true;
        if (status_[r].latched && (rules_[r].run_on & edge_acknowledged))
            run_command(int(r), edge_acknowledged, snap, verdict,
                        "rule " + rules_[r].name + " acknowledged", now);
        // Only the latch goes. The rule stays active while its condition holds, and round releases
        // it by way of clear_after.
        status_[r].latched = false;
        // The board's latched bits that the rule names go too: a latch
        // acknowledged on the PC is acknowledged on the board.
        for (int s : rules_[r].items) {
            // An item with a negative event number has nothing to clear, and with the driver
            // closed the board's bits are left as they are.
            const int e = event_of(s);
            if (e >= 0 && open && !device_.clear_event(e))
                host_.log(EventType::warning, "rule " + rules_[r].name +
                                                  ": clearing the event of " + item_name(s) +
                                                  " failed");
        }
        host_.log(EventType::information, "rule " + rules_[r].name + " acknowledged");
    }
    if (!found)
        host_.log(EventType::warning, "ack for rule '" + name + "': no such rule");
}

void RuleEngine::round(const Snapshot &snap, const Verdict &verdict, std::int64_t now,
                       int interval) {
    if (rules_.empty())
        return;
    // Counted before the rules are looked at, so a monitor rule with rounds = 3 holds in the third
    // incomplete round itself. One complete round starts the count again.
    failing_rounds_ = snap.complete() ? 0 : failing_rounds_ + 1;
    // Waits for the first round because take needs a snapshot of the outputs, and precedes the
    // acknowledgements so that one already waiting reaches a rule brought back here.
    if (!started_) {
        started_ = true;
        reestablish(snap);
    }
    for (const std::string &a : host_.take_acks())
        acknowledge(a, snap, verdict, now);
    for (int r = 0; r < int(rules_.size()); ++r) {
        const RuleConfig &rule = rules_[r];
        Live &l = live_[r];
        Cond c = condition(r, snap, verdict);
        // The status still has last round's answer, so this is true only on a change.
        if ((c == Cond::unknown) != status_[r].unknown)
            unknown_inputs(r, verdict, c == Cond::unknown);
        if (c == Cond::unknown) {
            // Unknown is not clear: by default the rule stays as it is
            // until the inputs read again; a release then needs its whole
            // clear_after of readings that are known to be clear.
            if (rule.on_unknown == OnUnknown::hold) {
                // held_since is not touched, so unknown rounds in between do not restart a hold
                // that is already counting.
                l.clear_since = -1;
                continue;
            }
            c = rule.on_unknown == OnUnknown::fire ? Cond::holds : Cond::clear;
        }
        if (c == Cond::holds) {
            l.clear_since = -1;
            // With hold 10 and a first match at 100, the rule activates in the first round at 110
            // or later; with hold 0 it does so at once.
            if (l.held_since < 0)
                l.held_since = now;
            if (!l.active && now - l.held_since >= rule.hold)
                activate(r, snap, verdict, now);
        } else {
            l.held_since = -1;
            if (l.active) {
                // The clear time runs while the rule is latched too, so an acknowledgement given
                // after clear_after has passed releases the rule in the same round.
                if (l.clear_since < 0)
                    l.clear_since = now;
                if (!status_[r].latched && now - l.clear_since >= rule.clear_after)
                    deactivate(r, snap, verdict, now);
            }
        }
    }
    // Runs once, after the edges of all rules: an output that one rule releases and another takes
    // in the same round gets one request at most, with no switching in between.
    apply(snap.opened);
    keep_state();
    host_.write_rules_file(rules_file_text(status_, now, process_id(), interval));
}

// Hands the slots back to their saved state. The retained state is not touched, so latched rules
// come back at the next start. The rules stay active in live_ and would not take their slots
// again, so no round should follow.
void RuleEngine::restore(bool open) {
    if (rules_.empty())
        return;
    for (int slot = 0; slot < 4; ++slot) {
        Shared &sh = shared_[slot];
        if (sh.holders.empty())
            continue;
        sh.holders.clear();
        sh.restore = true;
    }
    apply(open);
    // Still pending here means that the request failed or the driver is closed.
    for (int slot = 0; slot < 4; ++slot)
        if (shared_[slot].restore)
            host_.log(EventType::warning,
                      slot == buzzer_slot
                          ? std::string("rules: the buzzer could not be restored")
                          : "rules: output " + std::to_string(slot + 1) + " could not be restored");
    host_.remove_rules_file();
}

} // namespace zqmon
