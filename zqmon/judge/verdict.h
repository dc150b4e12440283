// One evaluation of one snapshot: a state for every reading and flag and
// one for the whole board. The table, the JSON, the check and the
// exposition all print this one result and judge nothing themselves.
//
// Per reading, the first that applies: ignored; a needed read failed
// (unknown, N/A); setup bit clear and no explicit threshold (unmonitored);
// a fault value, by default a temperature of -128 C, the sensor's
// open-circuit value (fault, FAULT); outside the critical range (critical,
// HIGH or LOW); a fan at 0 rpm (critical, LOW: the converter shows slow
// counts as 0 rpm, so a stopped fan passes a limit that also reads 0);
// outside the warning range (warning, HIGH or LOW); else ok. The critical
// range is the configured one, else the board's limit. The event bit that
// the chip latches at the board's limit judges only where that limit does:
// on a reading back within it, [check] latched (warning by default,
// ALARM, "was above 70 C"); with a configured critical range it is
// information (Judged::latched and note). The flags: wdt (timed out or its
// event latched), uin1, uin2 (event latched), ide (the IDE error flag or a
// hard IDE bit): their configured state when set.
#pragma once

#include "core/snapshot.h"
#include "core/state.h"
#include "judge/config.h"

#include <optional>
#include <string>

namespace zqmon {

struct Judged {
    State state = State::unknown;
    std::string marker; // "ALARM", "HIGH", "LOW", "FAULT", "N/A"; "" otherwise
    std::string why;    // "71 C above 70 C", "stopped", "timed out", "latched"
    // The ranges that judged a reading (none when it was not judged).
    std::optional<Range> warning, critical;
    bool latched = false; // the item's event bit (a flag: the flag) is set
    std::string note;     // what the latched bit says: "was above 70 C (latched)"
    bool judged() const { return state != State::ignored && state != State::unmonitored; }
};

struct Verdict {
    State state = State::unknown;
    bool reachable = false;
    std::string why; // for an overall unknown: "monitor driver not open", "no item monitored"
    // What is wrong, for every state but ok: why, else the items that are
    // not ok, worst first, each with its value and the range that judged
    // it ("temp1 85 C above 70 C; fan2 stopped"); "" when ok.
    std::string reason;
    Judged item[item_count];
    int judged = 0; // items judged (neither ignored nor unmonitored)
};

Verdict judge(const Snapshot &s, const Config &c);

// One flag alone, for the commands that read only its part of the board.
Judged judge_flag(const Snapshot &s, const Config &c, FlagItem flag);

} // namespace zqmon
