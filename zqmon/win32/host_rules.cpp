// The watch loop's host on Windows, the rules' side: the event log's source
// zqmon, commands on a watcher thread each, the system's shutdown, and the
// rules file and the ack queue in rules_folder().
#include "win32/win32.h"

#include "core/bounds.h"
#include "core/program.h"
#include "core/text.h"
#include "os/platform.h"
#include "rules/status_file.h"

#include <reason.h>

#include <cwchar>

#include <memory>
#include <string>
#include <vector>

namespace zqmon {

// A command's watcher logs through this once the command ends; the host
// lets go of it as it goes, so that a watcher still waiting then logs
// nothing rather than through a host that is gone. It also holds the job
// of every command still running, for the stop to end them.
struct Running {
    HANDLE job;
    std::string rule, program;
};
struct CommandLog {
    CRITICAL_SECTION lock;
    Win32Host *host;
    std::vector<Running> running;
    explicit CommandLog(Win32Host *h) : host(h) { InitializeCriticalSection(&lock); }
    ~CommandLog() { DeleteCriticalSection(&lock); }
    void line(const std::string &text) {
        EnterCriticalSection(&lock);
        if (host)
            host->log(EventType::warning, text);
        LeaveCriticalSection(&lock);
    }
    void add(const Running &r) {
        EnterCriticalSection(&lock);
        running.push_back(r);
        LeaveCriticalSection(&lock);
    }
    // false when the stop has ended it already (and said so).
    bool remove(HANDLE job) {
        EnterCriticalSection(&lock);
        bool found = false;
        for (size_t i = 0; i < running.size(); ++i)
            if (running[i].job == job) {
                running.erase(running.begin() + long(i));
                found = true;
                break;
            }
        LeaveCriticalSection(&lock);
        return found;
    }
};

namespace {

struct Watched {
    HANDLE process, job; // job: null when the system gave none
    std::string rule, program;
    int timeout;
    std::shared_ptr<CommandLog> log;
};

// Processes still in the job (the command's children once it has ended).
DWORD active_in(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    if (!job || !QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info,
                                           sizeof info, nullptr))
        return 0;
    return info.ActiveProcesses;
}

// Waits for one command and what it started; at its timeout they are all
// ended (its job), as a hanging command must not pile up round after round.
DWORD WINAPI watch_command(void *arg) {
    std::unique_ptr<Watched> w(static_cast<Watched *>(arg));
    std::string how;
    const DWORD start = GetTickCount();
    const DWORD bound = DWORD(w->timeout) * 1000;
    if (WaitForSingleObject(w->process, bound) == WAIT_TIMEOUT) {
        if (!w->job || !TerminateJobObject(w->job, 1))
            TerminateProcess(w->process, 1);
        WaitForSingleObject(w->process, 5000);
        how = "did not end within its timeout of " + std::to_string(w->timeout) + " s: ended" +
              (w->job ? " with the processes it started" : "");
    } else {
        DWORD code = 0;
        GetExitCodeProcess(w->process, &code);
        how = "exited with status " + std::to_string(code);
        // What it left running gets the rest of its time, no more.
        while (active_in(w->job) && GetTickCount() - start < bound)
            Sleep(100);
        if (active_in(w->job)) {
            TerminateJobObject(w->job, 1);
            how += "; the processes it started were still running at its timeout of " +
                   std::to_string(w->timeout) + " s: ended";
        }
    }
    CloseHandle(w->process);
    const bool ours = !w->job || w->log->remove(w->job);
    if (w->job)
        CloseHandle(w->job);
    if (ours)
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
    std::wstring text = widen(escape_line(line));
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
    // cmd.exe would parse a batch file's arguments again as a shell line
    // (config check refuses these already).
    if (is_batch_file(c.argv.front())) {
        error = "a batch file, which cmd.exe would run with its arguments as a shell line";
        return false;
    }
    // Started suspended and put in a job of its own before it runs, so that
    // its timeout and the stop end whatever it starts too; the job also ends
    // with zqmon's last handle to it, should zqmon itself end.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit = {};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limit, sizeof limit);
    }
    if (!CreateProcessW(bare ? nullptr : program.c_str(), &line[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, &env[0],
                        nullptr, &si, &pi)) {
        error = system_error(GetLastError());
        if (job)
            CloseHandle(job);
        return false;
    }
    // A zqmon already in a job that allows no other (an old system) runs
    // it without one: its timeout then ends the command alone.
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    if (job)
        command_log_->add({job, c.rule, c.argv.front()});
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
    auto *w = new Watched{pi.hProcess, job, c.rule, c.argv.front(), c.timeout, command_log_};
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

void Win32Host::end_commands() {
    std::vector<Running> left;
    EnterCriticalSection(&command_log_->lock);
    left.swap(command_log_->running);
    LeaveCriticalSection(&command_log_->lock);
    for (const Running &r : left) {
        TerminateJobObject(r.job, 1);
        log(EventType::warning, "rule " + r.rule + ": " + r.program +
                                    " still running at the stop: ended with the processes it "
                                    "started");
    }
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
    // The acks this round applied are in it now (or it cannot be
    // written at all): each zqmon ack waiting on its file may go on.
    for (const std::string &file : applied_acks_)
        remove_file(file);
    applied_acks_.clear();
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
    std::string moved;
    ack_queue(&moved);
    if (moved != ack_moved_from_ && !moved.empty())
        log(EventType::warning, moved + " is not a folder: the ack queue is the next free name "
                                        "beside it (zqmon ack finds it there too)");
    ack_moved_from_ = moved;
    std::vector<std::string> rules;
    for (TakenAck &a : take_ack_queue(acks_per_round)) {
        rules.push_back(a.rule);
        applied_acks_.push_back(a.file);
    }
    return rules;
}

} // namespace zqmon
