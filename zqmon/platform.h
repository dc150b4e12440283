// What the portable core needs from the operating system beyond watch.h:
// files, the program's folder, and a time limit around a call that may
// hang (the library retries a busy driver for up to 100 s per request).
// Windows in win32/platform.cpp, the native build in native.cpp.
#pragma once

#include <functional>
#include <string>

namespace zqmon {

// The whole file as bytes; on failure error gets the system's reason.
bool read_text_file(const std::string &path, std::string &text, std::string &error);

// zqmon.toml beside the program; "" where there is no such place.
std::string default_config_path();

// The path made absolute against the current directory, as the user meant it.
std::string absolute_path(const std::string &path);

// Runs work on a thread of its own and waits up to seconds for it: true
// when it finished. On false the work still runs: the caller says so and
// ends the process with exit_now, which does not wait for it.
bool run_within(int seconds, const std::function<void()> &work);
[[noreturn]] void exit_now(int code);

// Unix seconds now.
long long unix_now();

} // namespace zqmon
