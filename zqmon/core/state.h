// The states a verdict gives an item and the board (judge/verdict.h), and
// how they compare: every output names them with state_name.
#pragma once

namespace zqmon {

enum class State { ok, warning, critical, fault, unknown, ignored, unmonitored };
constexpr int state_count = 7;

// "ok", "warning", ...: the names every output uses.
const char *state_name(State s);
// critical > fault > warning > unknown > ok; ignored and unmonitored never count.
State worse(State a, State b);
// Its place in that order: 0 for ok, ignored and unmonitored.
int state_rank(State s);
// The monitoring-plugin exit code: ok 0, warning 1, critical and fault 2, unknown 3.
int check_code(State s);

} // namespace zqmon
