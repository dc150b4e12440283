#include "host.h"

#include <cstdio>

#include "replace.h"

namespace zqmon {

bool Win32Host::wait(int seconds) {
    return WaitForSingleObject(stop_, DWORD(seconds) * 1000) == WAIT_TIMEOUT;
}

bool Win32Host::replace(const std::string &dir, const char *name, const std::string &text,
                        std::string &error) {
    return replace_file(dir, name, text, error);
}

std::int64_t Win32Host::now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601 to seconds since 1970
    return std::int64_t(t.QuadPart / 10000000ULL) - 11644473600LL;
}

void Win32Host::log(const std::string &line) {
    std::fputs((line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string Win32Host::join(const std::string &dir, const char *name) {
    return join_path(dir, name);
}

namespace {

HANDLE stop_event;
HANDLE done_event;

BOOL WINAPI on_console_event(DWORD type) {
    SetEvent(stop_event);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(done_event, 4000);
    return TRUE;
}

} // namespace

HANDLE console_stop_event() {
    if (!stop_event) {
        stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(on_console_event, TRUE);
    }
    return stop_event;
}

void console_stop_done() {
    if (done_event)
        SetEvent(done_event);
}

} // namespace zqmon
