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
    void line(EventType type, const std::string &text) {
        EnterCriticalSection(&lock);
        if (host)
            host->log(type, text);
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
    HANDLE output;       // the read end of the command's stdout and stderr; null: none
    std::string rule, program;
    int timeout;
    std::shared_ptr<CommandLog> log;
};

constexpr size_t first_line_max = 200;

// Takes what the command wrote so far, keeping its first line; the rest
// is read and dropped so that a talkative command never blocks on a full
// pipe. Never waits: a grandchild that keeps the pipe open cannot hold
// the watcher.
void drain(HANDLE pipe, std::string &first, bool &done) {
    char buf[4096];
    DWORD avail = 0, got = 0;
    while (pipe && PeekNamedPipe(pipe, nullptr, 0, nullptr, &avail, nullptr) && avail &&
           ReadFile(pipe, buf, avail < sizeof buf ? avail : DWORD(sizeof buf), &got, nullptr) &&
           got) {
        for (DWORD i = 0; i < got && !done; ++i) {
            const unsigned char ch = static_cast<unsigned char>(buf[i]);
            if (ch == '\n' && !first.empty())
                done = true;
            else if (ch >= 0x20 && ch != 0x7f)
                first += char(ch);
            else if (ch != '\r' && ch != '\n' && !first.empty())
                first += ' '; // a control character never reaches the log
            done = done || first.size() >= first_line_max;
        }
    }
}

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
// Its exit status and the first line it wrote go to the log.
DWORD WINAPI watch_command(void *arg) {
    std::unique_ptr<Watched> w(static_cast<Watched *>(arg));
    std::string how, first;
    bool done = false, ended = false;
    const DWORD start = GetTickCount();
    const DWORD bound = DWORD(w->timeout) * 1000;
    for (;;) {
        const DWORD r = WaitForSingleObject(w->process, 100);
        drain(w->output, first, done);
        if (r != WAIT_TIMEOUT)
            break;
        if (GetTickCount() - start >= bound) {
            ended = true;
            break;
        }
    }
    DWORD code = 0;
    if (ended) {
        if (!w->job || !TerminateJobObject(w->job, 1))
            TerminateProcess(w->process, 1);
        WaitForSingleObject(w->process, 5000);
        how = "did not end within its timeout of " + std::to_string(w->timeout) + " s: ended" +
              (w->job ? " with the processes it started" : "");
    } else {
        GetExitCodeProcess(w->process, &code);
        how = "exited with status " + std::to_string(code);
        // What it left running gets the rest of its time, no more.
        while (active_in(w->job) && GetTickCount() - start < bound) {
            Sleep(100);
            drain(w->output, first, done);
        }
        if (active_in(w->job)) {
            TerminateJobObject(w->job, 1);
            ended = true;
            how += "; the processes it started were still running at its timeout of " +
                   std::to_string(w->timeout) + " s: ended";
        }
    }
    drain(w->output, first, done);
    CloseHandle(w->process);
    if (w->output)
        CloseHandle(w->output);
    const bool ours = !w->job || w->log->remove(w->job);
    if (w->job)
        CloseHandle(w->job);
    while (!first.empty() && first.back() == ' ')
        first.pop_back();
    if (ours)
        w->log->line(code == 0 && !ended ? EventType::information : EventType::warning,
                     "rule " + w->rule + ": " + w->program + " " + how +
                         (first.empty() ? "" : "; its first line: " + first));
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
    if (state_lock_)
        CloseHandle(state_lock_);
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
    // cmd.exe would parse a batch file's arguments again as a shell line
    // (config check refuses these already).
    if (is_batch_file(c.argv.front())) {
        error = "a batch file, which cmd.exe would run with its arguments as a shell line";
        return false;
    }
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
    STARTUPINFOEXW sx = {};
    STARTUPINFOW &si = sx.StartupInfo;
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::wstring program = widen(c.argv.front());
    const bool bare = program.find_first_of(L"\\/:") == std::wstring::npos;
    // Its stdout and stderr into a pipe, for the first line in the log;
    // only the pipe's write end is handed down (a handle list where the
    // system has one), never zqmon's sockets or files.
    HANDLE out_read = nullptr, out_write = nullptr;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    std::vector<char> attributes;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED;
    if (CreatePipe(&out_read, &out_write, &inherit, 0)) {
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = out_write;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.resize(size);
        auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (size && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &out_write,
                                      sizeof out_write, nullptr, nullptr)) {
            sx.lpAttributeList = list;
            si.cb = sizeof sx;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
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
    const BOOL started =
        CreateProcessW(bare ? nullptr : program.c_str(), &line[0], nullptr, nullptr,
                       out_write != nullptr, flags, &env[0], nullptr, &si, &pi);
    const DWORD code = GetLastError();
    if (sx.lpAttributeList)
        DeleteProcThreadAttributeList(sx.lpAttributeList);
    if (out_write)
        CloseHandle(out_write); // the command's copy is its own now
    if (!started) {
        if (out_read)
            CloseHandle(out_read);
        if (job)
            CloseHandle(job);
        error = system_error(code);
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
    auto *w =
        new Watched{pi.hProcess, job, out_read, c.rule, c.argv.front(), c.timeout, command_log_};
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

std::string Win32Host::rule_state_path() {
    return join_path(rules_folder(), rules_state_name);
}

// One loop at a time keeps the state (the console watch and the service
// share the folder): a system-wide lock, held for the loop's life; a
// holder that died leaves it free. Then the file, bounded before a byte
// is read.
StateRead Win32Host::load_rule_state(std::size_t max_bytes, std::string &text, std::string &error) {
    if (rules_folder().empty()) {
        error = "no ProgramData folder";
        return StateRead::failed;
    }
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"Global\\zqmon-rules-state");
    const DWORD got = lock ? WaitForSingleObject(lock, 0) : WAIT_FAILED;
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        if (lock)
            CloseHandle(lock);
        const RulesFile other = read_rules_file();
        error = (other.running && other.pid != process_id()
                     ? "zqmon process " + std::to_string(other.pid)
                     : std::string("another zqmon loop")) +
                " keeps the rules' state (" + rule_state_path() + ")";
        return StateRead::elsewhere;
    }
    state_lock_ = lock;
    const std::wstring path = rules_path(rules_state_name);
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return StateRead::none;
        error = system_error(code);
        return StateRead::failed;
    }
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        error = "a folder, not a file";
        return StateRead::failed;
    }
    const unsigned long long size = (unsigned long long)a.nFileSizeHigh << 32 | a.nFileSizeLow;
    if (size > max_bytes) {
        error = std::to_string(size) + " bytes, more than zqmon ever writes (" +
                std::to_string(max_bytes) + ")";
        return StateRead::failed;
    }
    if (!read_text_file(narrow(path), text, error))
        return StateRead::failed;
    if (text.size() > max_bytes) { // grown since
        error = "more than " + std::to_string(max_bytes) + " bytes";
        return StateRead::failed;
    }
    return StateRead::read;
}

bool Win32Host::save_rule_state(const std::string &text, std::string &error) {
    const std::string dir = rules_folder();
    DWORD code = 0;
    if (dir.empty() || !make_folder(widen(dir), code)) {
        error = dir.empty() ? "no ProgramData folder" : system_error(code);
        return false;
    }
    return replace_file(dir, rules_state_name, text, error);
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
