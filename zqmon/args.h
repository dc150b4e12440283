// Argument checks shared by the commands: each names the accepted values in
// its message, and all run while parsing, before the driver is opened.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zqmon {

class Console;
struct Snapshot;

// A whole decimal number lo..hi.
CLI::Validator whole_number(long lo, long hi);
// One of the words.
CLI::Validator one_of(const std::vector<std::string> &words);
// A checked text as its number (it passed whole_number).
int to_int(const std::string &text);

// Opens the library and the driver, runs act, closes them; without a driver
// one line and exit 3.
int with_session(Console &c, const std::function<int()> &act);

// A request the driver refused or failed: one line, exit 3.
int failed(Console &c, const std::string &what);

// Prints text, made from s; when a read of s failed, one line more naming
// what (its values show as N/A) and exit 3.
int shown(Console &c, const Snapshot &s, const std::string &text, const std::string &what);

} // namespace zqmon
