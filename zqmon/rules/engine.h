// The rules of zqmon.toml ([rule.NAME]) in the watch loop: once a round,
// on that round's snapshot and its one verdict, each rule's condition is
// weighed with its delay (`for`), its `clear_after` and its hysteresis, and
// while it holds the board's own outputs and buzzer say so where the PC
// stands; the event log, a command and a shutdown are asked of the host.
//
// Outputs and the buzzer are shared: the first rule that takes one keeps
// the state the board had, the last one to let go puts it back, and while
// any rule holds an output it stays on (on wins over blink, blink over
// off). A request goes out only when the wanted state changes, so a reading
// that hovers at its limit sends nothing. The board cannot tell the
// buzzer's parameters back: a buzzer found sounding is left to whoever
// started it and not stopped when the rules let go.
#pragma once

#include "board/device.h"
#include "core/range.h"
#include "core/snapshot.h"
#include "judge/rule_config.h"
#include "judge/verdict.h"
#include "os/host.h"
#include "rules/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zqmon {

class RuleEngine {
public:
    RuleEngine(const std::vector<RuleConfig> &rules, Device &device, Host &host);

    // One round, after the round's judge(): at the first, the latched
    // rules of the last run re-established (Host::load_rule_state); the
    // acknowledgements that came in (Host::take_acks), then each rule, then
    // the outputs and the buzzer, then the retained state when it changed
    // (Host::save_rule_state) and the rules file (Host::write_rules_file).
    void round(const Snapshot &snap, const Verdict &verdict, std::int64_t now, int interval);

    // An orderly stop: every output and the buzzer that the rules hold go
    // back to the state they had before; the rules file goes away. The
    // retained state stays: a latched rule is re-established at the next
    // start.
    void restore(bool device_open);

    const std::vector<RuleStatus> &status() const { return status_; }
    bool empty() const { return rules_.empty(); }

private:
    struct Live {
        std::int64_t held_since = -1;  // condition holding since; -1: not holding
        std::int64_t clear_since = -1; // condition gone since, while active
        bool active = false;
        std::vector<int> held;        // items that hold it (for the hysteresis and `run`)
        State worst = State::ok;      // of the held items, for the event's type
        std::int64_t shutdown_at = 0; // a pending shutdown's time; 0: none
        std::vector<int> took;        // items that held it when it took hold (the release's)
    };
    // A condition: holds, clear, or unknown (no input holds it and one
    // could not be read).
    enum class Cond { clear, holds, unknown };
    // One output (0..2) or the buzzer (3): who holds it, what it was.
    struct Shared {
        std::vector<int> holders; // rule indexes
        int saved = 0;            // the state before the first holder
        int applied = -1;         // what the board has, as far as known; -1: unknown
        bool restore = false;     // the last holder let go: saved is still to be sent
        bool failed = false;      // the last request failed (logged once)
    };
    static constexpr int buzzer_slot = 3;

    Cond condition(int r, const Snapshot &snap, const Verdict &verdict);
    void unknown_inputs(int r, const Verdict &verdict, bool unknown);
    void activate(int r, const Snapshot &snap, const Verdict &verdict, std::int64_t now);
    void deactivate(int r, const Snapshot &snap, const Verdict &verdict, std::int64_t now);
    void run_command(int r, RuleEdge edge, const Snapshot &snap, const Verdict &verdict,
                     const std::string &why, std::int64_t now);
    void take(int slot, int r, const Snapshot &snap);
    void release(int slot, int r);
    void apply(bool device_open);
    void acknowledge(const std::string &name, const Snapshot &snap, const Verdict &verdict,
                     std::int64_t now);
    void action(int r, RuleAction a, const std::string &what, std::int64_t now);
    void reestablish(const Snapshot &snap);
    void keep_state();
    std::string describe(int r, const Verdict &verdict) const;

    std::vector<RuleConfig> rules_;
    Device &device_;
    Host &host_;
    std::vector<Live> live_;
    std::vector<RuleStatus> status_;
    Shared shared_[4];
    int failing_rounds_ = 0; // rounds in a row that were not complete
    bool blink_phase_ = false;
    std::vector<std::string> definitions_; // rule_definition() of each rule
    bool started_ = false;                 // the retained state was read
    bool keeps_state_ = true;              // no other loop keeps it
    bool state_failed_ = false;            // the last save failed (logged once)
    bool state_noted_ = false;             // that the state cannot be read was logged
    std::string saved_state_;              // the retained state as last saved
};

// Whether a value is within margin of raising the range's alert: the
// hysteresis band, in which a rule that holds keeps holding.
bool alerts_within(const Range &range, std::int64_t value, std::int64_t margin);

} // namespace zqmon
