// zqmon in a Windows console, a pipe or a file: its text, its command line,
// and the console's watch with its stop keys.
#include "win32/win32.h"

#include "core/text.h"
#include "os/platform.h"

#include <shellapi.h>

namespace zqmon {

std::wstring widen(const std::string &utf8) {
    if (utf8.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring &wide) {
    if (wide.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string s(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &s[0], n, nullptr, nullptr);
    return s;
}

namespace {

// Writes n characters through write, which may take fewer at a time.
template <typename Char, typename Write> bool write_all(const Char *text, size_t n, Write write) {
    for (size_t at = 0; at < n;) {
        DWORD done = 0;
        if (!write(text + at, DWORD(n - at), &done) || done == 0)
            return false;
        at += done;
    }
    return true;
}

class Stream {
public:
    explicit Stream(DWORD which) : h_(GetStdHandle(which)) {
        DWORD mode = 0;
        console_ = h_ != INVALID_HANDLE_VALUE && h_ && GetConsoleMode(h_, &mode);
    }
    bool console() const { return console_; }

    // False once anything could not be written.
    bool write(const std::string &utf8) {
        if (!ok_ || utf8.empty())
            return ok_;
        if (!h_ || h_ == INVALID_HANDLE_VALUE)
            return ok_ = false;
        if (console_) {
            std::wstring w = widen(utf8);
            ok_ = write_all(w.data(), w.size(), [this](const wchar_t *p, DWORD n, DWORD *done) {
                return WriteConsoleW(h_, p, n, done, nullptr);
            });
        } else {
            ok_ = write_all(utf8.data(), utf8.size(), [this](const char *p, DWORD n, DWORD *done) {
                return WriteFile(h_, p, n, done, nullptr);
            });
        }
        return ok_;
    }
    bool flush() {
        // A pipe has nothing to flush; a file or disk may still fail here.
        if (ok_ && !console_ && h_ && h_ != INVALID_HANDLE_VALUE &&
            GetFileType(h_) == FILE_TYPE_DISK && !FlushFileBuffers(h_))
            ok_ = false;
        return ok_;
    }

private:
    HANDLE h_;
    bool console_ = false;
    bool ok_ = true;
};

class WinConsole : public Console {
public:
    WinConsole() : out_(STD_OUTPUT_HANDLE), err_(STD_ERROR_HANDLE) {}
    bool shows_degree() const override { return out_.console() || GetConsoleOutputCP() == CP_UTF8; }
    void out(const std::string &utf8) override {
        // Console output wants "\r\n"; files get the same, as Windows tools write.
        std::string text;
        for (char c : utf8) {
            if (c == '\n')
                text += '\r';
            text += c;
        }
        out_.write(text);
    }
    void err(const std::string &line) override {
        err_.write("zqmon: " + escape_line(line) + "\r\n");
    }
    bool finish() override { return out_.flush(); }

private:
    Stream out_, err_;
};

} // namespace

std::unique_ptr<Console> make_console() {
    return std::make_unique<WinConsole>();
}

std::vector<std::string> utf8_arguments() {
    std::vector<std::string> args;
    int n = 0;
    LPWSTR *w = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!w)
        return args;
    for (int i = 0; i < n; ++i)
        args.push_back(narrow(w[i]));
    LocalFree(w);
    return args;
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

// Sets the returned event on Ctrl+C, Ctrl+Break, console close, log-off and
// shut-down. Call console_stop_done() when the loop has ended: for a close
// or shut-down the system ends the process as soon as the handler returns,
// so the handler waits for that (a few seconds at most) to let the loop
// stop the watchdog first.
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

} // namespace

bool stop_within(int ms) {
    return WaitForSingleObject(console_stop_event(), DWORD(ms)) == WAIT_OBJECT_0;
}

void stop_handled() {
    console_stop_done();
}

namespace {

// The console's loop logs to the console's error stream.
class ConsoleHost : public Win32Host {
public:
    ConsoleHost(HANDLE stop, Console &c) : Win32Host(stop), c_(c) {}
    void log(EventType, const std::string &line) override { c_.err(line); }

private:
    Console &c_;
};

} // namespace

int console_watch(const WatchOptions &opts, WatchLoop loop, Console &c) {
    HANDLE stop = console_stop_event();
    ConsoleHost host(stop, c);
    bool abandoned = false;
    int code = run_bounded(
        opts, loop, host, stop, [] {}, abandoned);
    console_stop_done();
    if (abandoned) {
        c.finish();
        exit_now(code);
    }
    return code;
}

} // namespace zqmon
