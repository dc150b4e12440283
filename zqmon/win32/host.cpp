// The watch loop's host on Windows, and the whole-file replace it writes
// the textfile with.
#include "win32/win32.h"

#include "os/platform.h"
#include "zq_ioc.h"

#include <reason.h>

#include <cwchar>

#include <cstdio>
#include <memory>
#include <string>

namespace zqmon {

std::string system_error(unsigned long code) {
    char *text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message(text ? text : "", n);
    if (text)
        LocalFree(text);
    while (!message.empty() &&
           (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return (message.empty() ? std::string("system error") : message) + " (error " +
           std::to_string(code) + ")";
}

std::wstring quote_argument(const std::wstring &arg, bool always) {
    // cmd.exe reads its own command line, and takes a quoted "/c" for a
    // program's name: only what needs quotes gets them.
    if (!always && !arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string join_path(const std::string &dir, const char *name) {
    bool separated = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return dir + (separated ? "" : "\\") + name;
}

bool replace_file(const std::string &dir, const char *name, const std::string &text,
                  std::string &error) {
    std::wstring target = widen(join_path(dir, name));
    // The collectors read *.prom only, so the temporary name is never
    // read half written; the process id keeps two writers apart.
    std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";

    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = system_error(GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok =
        WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    // On disk before the rename, so a power cut leaves the old file or
    // the new one.
    ok = ok && FlushFileBuffers(h);
    DWORD code = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        code = GetLastError();
    }
    if (!ok) {
        DeleteFileW(temp.c_str());
        error = system_error(code ? code : ERROR_WRITE_FAULT);
    }
    return ok;
}

namespace {

struct LoopThread {
    const WatchOptions *opts;
    WatchLoop loop;
    Win32Host *host;
    int code = 0;
};

DWORD WINAPI loop_thread(void *arg) {
    auto *t = static_cast<LoopThread *>(arg);
    t->code = t->loop(*t->opts, *t->host);
    return 0;
}

} // namespace

int run_bounded(const WatchOptions &opts, WatchLoop loop, Win32Host &host, HANDLE stop,
                const std::function<void()> &pending, bool &abandoned) {
    abandoned = false;
    // Left to the process's end when abandoned: the thread may still use it.
    auto *t = new LoopThread{&opts, loop, &host};
    HANDLE thread = CreateThread(nullptr, 0, loop_thread, t, 0, nullptr);
    if (!thread) {
        t->code = loop(opts, host);
        int code = t->code;
        delete t;
        return code;
    }
    HANDLE both[2] = {thread, stop};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    bool ended = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    for (int s = 0; !ended && s < stop_bound_seconds; ++s) {
        pending();
        ended = WaitForSingleObject(thread, 1000) == WAIT_OBJECT_0;
    }
    if (ended) {
        CloseHandle(thread);
        int code = t->code;
        delete t;
        return code;
    }
    abandoned = true;
    pending();
    auto stopped = std::make_shared<bool>(false);
    bool answered = run_within(stop_request_seconds, [stopped] { *stopped = StopWdt() != 0; });
    host.log(std::string("the round did not end within ") + std::to_string(stop_bound_seconds) +
             " s of the stop (a busy driver): " +
             (answered && *stopped ? "watchdog stopped, ending"
                                   : "the watchdog could not be stopped and may time out"));
    return answered && *stopped ? watch_ok : watch_down;
}

// ---- the rules' side ------------------------------------------------------

// A command's watcher logs through this once the command ends; the host
// lets go of it as it goes, so that a watcher still waiting then logs
// nothing rather than through a host that is gone.
struct CommandLog {
    CRITICAL_SECTION lock;
    Win32Host *host;
    explicit CommandLog(Win32Host *h) : host(h) { InitializeCriticalSection(&lock); }
    ~CommandLog() { DeleteCriticalSection(&lock); }
    void line(const std::string &text) {
        EnterCriticalSection(&lock);
        if (host)
            host->log(text);
        LeaveCriticalSection(&lock);
    }
};

namespace {

struct Watched {
    HANDLE process;
    std::string rule, program;
    int timeout;
    std::shared_ptr<CommandLog> log;
};

// Waits for one command; at its timeout it is ended, as a hanging command
// must not pile up round after round.
DWORD WINAPI watch_command(void *arg) {
    std::unique_ptr<Watched> w(static_cast<Watched *>(arg));
    std::string how;
    if (WaitForSingleObject(w->process, DWORD(w->timeout) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(w->process, 1);
        WaitForSingleObject(w->process, 5000);
        how = "did not end within its timeout of " + std::to_string(w->timeout) + " s: ended";
    } else {
        DWORD code = 0;
        GetExitCodeProcess(w->process, &code);
        how = "exited with status " + std::to_string(code);
    }
    CloseHandle(w->process);
    w->log->line("rule " + w->rule + ": " + w->program + " " + how);
    return 0;
}

bool same_name(const std::wstring &var, const std::wstring &name) {
    return var.size() > name.size() && var[name.size()] == L'=' &&
           _wcsnicmp(var.c_str(), name.c_str(), name.size()) == 0;
}

std::wstring rules_path(const char *name) {
    return widen(join_path(rules_folder(), name));
}

} // namespace

Win32Host::Win32Host(HANDLE stop, bool create)
    : stop_(stop), create_(create), command_log_(std::make_shared<CommandLog>(this)) {}

Win32Host::~Win32Host() {
    EnterCriticalSection(&command_log_->lock);
    command_log_->host = nullptr;
    LeaveCriticalSection(&command_log_->lock);
    if (events_)
        DeregisterEventSource(events_);
}

void Win32Host::event(int id, EventType type, const std::string &line) {
    if (!events_)
        events_ = RegisterEventSourceW(nullptr, L"zqmon");
    if (!events_)
        return;
    // The message table holds each rule's id with its severity bits clear:
    // the id is the rule's, the type says how bad.
    const WORD kind = type == EventType::error     ? EVENTLOG_ERROR_TYPE
                      : type == EventType::warning ? EVENTLOG_WARNING_TYPE
                                                   : EVENTLOG_INFORMATION_TYPE;
    std::wstring text = widen(line);
    const wchar_t *strings[] = {text.c_str()};
    ReportEventW(events_, kind, 0, DWORD(id), nullptr, 1, 0, strings, nullptr);
}

bool Win32Host::run(const Command &c, std::string &error) {
    std::wstring line;
    for (const std::string &a : c.argv)
        line += (line.empty() ? L"" : L" ") + quote_argument(widen(a), false);
    // zqmon's environment with the rule's variables in place of any of
    // the same name.
    std::wstring env;
    if (wchar_t *own = GetEnvironmentStringsW()) {
        for (const wchar_t *p = own; *p; p += std::wcslen(p) + 1) {
            const std::wstring var = p;
            bool ours = false;
            for (const auto &kv : c.env)
                ours = ours || same_name(var, widen(kv.first));
            if (!ours)
                env += var + L'\0';
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto &kv : c.env)
        env += widen(kv.first) + L"=" + widen(kv.second) + L'\0';
    env += L'\0';
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring program = widen(c.argv.front());
    const bool bare = program.find_first_of(L"\\/:") == std::wstring::npos;
    if (!CreateProcessW(bare ? nullptr : program.c_str(), &line[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, &env[0], nullptr, &si,
                        &pi)) {
        error = system_error(GetLastError());
        return false;
    }
    CloseHandle(pi.hThread);
    auto *w = new Watched{pi.hProcess, c.rule, c.argv.front(), c.timeout, command_log_};
    HANDLE t = CreateThread(nullptr, 0, watch_command, w, 0, nullptr);
    if (t) {
        CloseHandle(t);
    } else {
        // No thread for it: ended now rather than left without a bound.
        w->timeout = 0;
        watch_command(w);
    }
    return true;
}

bool Win32Host::shutdown(int delay, const std::string &why, std::string &error) {
    HANDLE token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES p = {};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &p.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
        CloseHandle(token);
    }
    std::wstring message = widen(why);
    if (!InitiateSystemShutdownExW(nullptr, &message[0], DWORD(delay), TRUE, FALSE,
                                   SHTDN_REASON_MAJOR_HARDWARE | SHTDN_REASON_MINOR_ENVIRONMENT |
                                       SHTDN_REASON_FLAG_PLANNED)) {
        error = system_error(GetLastError());
        return false;
    }
    return true;
}

void Win32Host::cancel_shutdown() {
    if (!AbortSystemShutdownW(nullptr))
        log("the shutdown could not be cancelled: " + system_error(GetLastError()));
}

void Win32Host::publish(const std::string &status) {
    std::string error;
    const std::string dir = rules_folder();
    DWORD code = 0;
    bool ok = !dir.empty() && make_folder(widen(dir), code);
    if (!ok)
        error = dir.empty() ? "no ProgramData folder" : system_error(code);
    ok = ok && replace_file(dir, rules_status_name, status, error);
    if (!ok && !publish_failed_)
        log("cannot write the rules' state " + join_path(dir, rules_status_name) + ": " + error +
            " (zqmon rules, ack and the setters' check do not see it)");
    publish_failed_ = !ok;
}

void Win32Host::unpublish() {
    DeleteFileW(rules_path(rules_status_name).c_str());
}

std::vector<std::string> Win32Host::take_acks() {
    // Moved away first: an ack written meanwhile makes a new file, for the
    // next round.
    const std::wstring file = rules_path(rules_ack_name);
    const std::wstring taken = file + L"." + std::to_wstring(GetCurrentProcessId()) + L".taken";
    if (!MoveFileExW(file.c_str(), taken.c_str(), MOVEFILE_REPLACE_EXISTING))
        return {};
    std::string text, error;
    read_text_file(narrow(taken), text, error);
    DeleteFileW(taken.c_str());
    std::vector<std::string> acks;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(at, end - at);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' '))
            name.pop_back();
        if (!name.empty())
            acks.push_back(name == "*" ? "" : name);
        at = end + 1;
    }
    return acks;
}

bool make_folder(const std::wstring &dir, DWORD &code) {
    DWORD a = GetFileAttributesW(dir.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
        code = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_DIRECTORY;
        return code == 0;
    }
    std::wstring::size_type cut = dir.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0 && dir[cut - 1] != L':' &&
        !make_folder(dir.substr(0, cut), code))
        return false;
    if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        code = GetLastError();
        return false;
    }
    code = 0;
    return true;
}

bool Win32Host::prepare(const std::string &dir, std::string &error) {
    std::wstring wdir = widen(dir);
    while (wdir.size() > 3 && (wdir.back() == L'\\' || wdir.back() == L'/'))
        wdir.pop_back();
    DWORD code = 0;
    DWORD a = GetFileAttributesW(wdir.c_str());
    if (a == INVALID_FILE_ATTRIBUTES && create_) {
        if (!make_folder(wdir, code)) {
            error = system_error(code);
            return false;
        }
        log("created the textfile folder " + dir);
        a = GetFileAttributesW(wdir.c_str());
    }
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
        error = a == INVALID_FILE_ATTRIBUTES ? system_error(GetLastError()) : "not a folder";
        return false;
    }
    // A folder that cannot take a file (access denied, read-only medium)
    // is a setup fault too: the probe goes away as it closes.
    std::wstring probe = widen(join_path(dir, textfile_name)) + L"." +
                         std::to_wstring(GetCurrentProcessId()) + L".probe";
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = system_error(GetLastError());
        return false;
    }
    CloseHandle(h);
    return true;
}

void Win32Host::remove(const std::string &dir, const char *name) {
    std::wstring path = widen(join_path(dir, name));
    if (!DeleteFileW(path.c_str())) {
        DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            log("cannot remove " + join_path(dir, name) + ": " + system_error(code));
    }
}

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

} // namespace zqmon
