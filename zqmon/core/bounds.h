// Bounds on what zqmon parses from files and the network. The parsers
// behind them build a tree for each nesting level (and free it level by
// level), so a file of a hundred thousand levels would run the stack out
// before any check of its meaning: the nesting is counted first, by a
// scan that keeps no stack of its own beyond one counter per level.
#pragma once

#include <cstddef>
#include <string>

namespace zqmon {

// zqmon.toml: bytes, lines, and levels of tables, dotted keys, arrays and
// inline tables together ([rule.NAME] with its run = [...] is 3).
constexpr std::size_t config_max_bytes = 1024 * 1024;
constexpr int config_max_lines = 20000;
constexpr int config_max_depth = 16;
// The rules file: bytes and levels (its own shape is 4 deep).
constexpr std::size_t rules_file_max_bytes = 4 * 1024 * 1024;
constexpr int rules_file_max_depth = 16;
// The ack queue: acks taken in one round (the rest wait for the next),
// and the bytes read of each (a rule's name is at most 64).
constexpr int acks_per_round = 64;
constexpr std::size_t ack_max_bytes = 256;

// Where a bound is broken: 1-based line and column, and what.
struct BoundProblem {
    int line = 0, column = 0;
    std::string what;
};

// Whether TOML text keeps within config_max_bytes, config_max_lines and
// config_max_depth; else false and the first place that does not.
bool toml_within_bounds(const std::string &text, BoundProblem &problem);

// Whether JSON text nests at most max_depth arrays and objects; else false
// and where the first one too deep opens.
bool json_within_depth(const std::string &text, int max_depth, BoundProblem &problem);

} // namespace zqmon
