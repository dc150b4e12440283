/*
 * Ranks states for merging and maps them to exit codes; the two scales differ, so fault outranks
 * warning but shares code 2 with critical.
 */
#include "core/state.h"

namespace zqmon {

int state_rank(State s) {
    switch (s) {
    case State::critical:
        return 4;
    case State::fault:
        return 3;
    case State::warning:
        return 2;
    case State::unknown:
        return 1;
    default:
        return 0;
    }
}

const char *state_name(State s) {
    // Indexed by the enum's value, so the order must follow State.
    static const char *const names[] = {"ok",      "warning", "critical",   "fault",
                                        "unknown", "ignored", "unmonitored"};
    return names[static_cast<int>(s)];
}

State worse(State a, State b) {
    // On equal rank a stays: worse(ignored, ok) is ignored.
    return state_rank(b) > state_rank(a) ? b : a;
}

int check_code(State s) {
    switch (s) {
    case State::warning:
        return 1;
    case State::critical:
    case State::fault:
        return 2;
    case State::unknown:
        return 3;
    default:
        return 0;
    }
}

} // namespace zqmon
