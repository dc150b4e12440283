// The watch loop's host on Windows, the rules' side: the event log's source
// zqmon, commands on a watcher thread each, the system's shutdown, and the
// rules file and the ack queue in rules_folder().
#include "win32/win32.h"

#include "os/platform.h"
#include "rules/status_file.h"

#include <reason.h>

#include <cwchar>

#include <memory>
#include <string>

namespace zqmon {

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
            host->log(EventType::warning, text);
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
        log(EventType::warning,
            "the shutdown could not be cancelled: " + system_error(GetLastError()));
}

void Win32Host::write_rules_file(const std::string &status) {
    std::string error;
    const std::string dir = rules_folder();
    DWORD code = 0;
    bool ok = !dir.empty() && make_folder(widen(dir), code);
    if (!ok)
        error = dir.empty() ? "no ProgramData folder" : system_error(code);
    ok = ok && replace_file(dir, rules_status_name, status, error);
    if (!ok && !rules_file_failed_)
        log(EventType::warning, "cannot write the rules' state " +
                                    join_path(dir, rules_status_name) + ": " + error +
                                    " (zqmon rules, ack and the setters' check do not see it)");
    rules_file_failed_ = !ok;
}

void Win32Host::remove_rules_file() {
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
    return parse_acks(text);
}

bool Win32Host::read_alarm_counters(std::string &text, std::string &error) {
    const std::string dir = rules_folder();
    const std::wstring file = rules_path(alarm_counters_name);
    if (dir.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "";
        return false;
    }
    return read_text_file(narrow(file), text, error);
}

bool Win32Host::write_alarm_counters(const std::string &text, std::string &error) {
    const std::string dir = rules_folder();
    DWORD code = 0;
    if (dir.empty() || !make_folder(widen(dir), code)) {
        error = dir.empty() ? "no ProgramData folder" : system_error(code);
        return false;
    }
    return replace_file(dir, alarm_counters_name, text, error);
}

} // namespace zqmon
