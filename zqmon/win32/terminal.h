// zqmon's output in a Windows console, a pipe or a file.
#pragma once

#include "console.h"

#include <memory>
#include <string>
#include <vector>

namespace zqmon {

// Text to a console window goes through WriteConsoleW, so "°C" shows
// whatever the code page. Redirected output is written as UTF-8 bytes; the
// table then says "C" unless the console's output code page is UTF-8
// (chcp 65001), since the reader's code page is unknown. Errors go to
// stderr the same way, "zqmon: " first.
std::unique_ptr<Console> make_console();

// The command line as UTF-8, from the wide command line.
std::vector<std::string> utf8_arguments();

} // namespace zqmon
