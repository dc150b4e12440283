// The watch loop's host on Windows: the stop event is its one wait point.
#pragma once

#include <windows.h>

#include <string>

#include "watch.h"

namespace zqmon {

class Win32Host : public Host {
public:
    // stop: a manual-reset event that someone sets to end the loop.
    explicit Win32Host(HANDLE stop) : stop_(stop) {}
    bool wait(int seconds) override;
    bool replace(const std::string &dir, const char *name, const std::string &text,
                 std::string &error) override;
    std::int64_t now() override;
    void log(const std::string &line) override;
    std::string join(const std::string &dir, const char *name) override;

private:
    HANDLE stop_;
};

// Sets the returned event on Ctrl+C, Ctrl+Break, console close, log-off and
// shut-down. Call console_stop_done() when the loop has ended: for a close
// or shut-down the system ends the process as soon as the handler returns,
// so the handler waits for that (a few seconds at most) to let the loop
// stop the watchdog first.
HANDLE console_stop_event();
void console_stop_done();

} // namespace zqmon
