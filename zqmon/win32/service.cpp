// zqmon as a Windows service: the watch loop under the service control
// manager, which stops it orderly on stop and on shut-down; its lines go to
// the application event log.
#include "os/platform.h"
#include "win32/win32.h"

#include "win32/messages.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace zqmon {
namespace {

constexpr const wchar_t *service_name = L"zqmon";

// The service starts in the system folder: a relative folder is made
// absolute as the installing user meant it.
std::wstring full_path(const std::string &path) {
    return widen(absolute_path(path));
}

std::wstring command_line(const WatchOptions &opts) {
    wchar_t exe[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, exe, sizeof exe / sizeof exe[0]);
    std::wstring cmd = quote_argument(std::wstring(exe, n)) + L" service run";
    if (!opts.textfile_dir.empty())
        cmd += L" --textfile " + quote_argument(full_path(opts.textfile_dir));
    // As the user gave it, checked already: digits, dots, colons, brackets.
    if (!opts.listen.empty())
        cmd += L" --listen " + widen(opts.listen);
    cmd += L" --interval " + std::to_wstring(opts.interval);
    if (opts.keepalive) {
        cmd += L" --keepalive " + std::to_wstring(opts.keepalive);
        if (opts.keepalive_rounds != WatchOptions().keepalive_rounds)
            cmd += L" --keepalive-rounds " + std::to_wstring(opts.keepalive_rounds);
        if (opts.keepalive_critical)
            cmd += L" --keepalive-critical";
        std::wstring require;
        for (int i : opts.keepalive_require)
            require += (require.empty() ? L"" : L",") + widen(subject_name(i));
        if (!require.empty())
            cmd += L" --keepalive-require " + require;
    }
    if (!opts.config_file.empty())
        cmd += L" --config " + quote_argument(full_path(opts.config_file));
    return cmd;
}

int refused(Console &c, const char *what, DWORD code) {
    std::string hint;
    if (code == ERROR_ACCESS_DENIED)
        hint = ": run it as an administrator";
    else if (code == ERROR_SERVICE_EXISTS)
        hint = ": it is installed already (zqmon service uninstall first)";
    else if (code == ERROR_SERVICE_DOES_NOT_EXIST)
        hint = ": it is not installed";
    c.err(std::string("service ") + what + ": " + system_error(code) + hint);
    return service_refused;
}

class Handle {
public:
    explicit Handle(SC_HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_)
            CloseServiceHandle(h_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    SC_HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    SC_HANDLE h_;
};

// The Application log's source "zqmon", whose messages zqmon.exe holds.
constexpr const wchar_t *event_source_key =
    L"System\\CurrentControlSet\\Services\\EventLog\\Application\\zqmon";

DWORD register_source() {
    wchar_t exe[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, exe, sizeof exe / sizeof exe[0]);
    HKEY key;
    DWORD code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, event_source_key, 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, &key, nullptr);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    code = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                          reinterpret_cast<const BYTE *>(exe), (n + 1) * sizeof(wchar_t));
    if (code == ERROR_SUCCESS)
        code = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                              reinterpret_cast<const BYTE *>(&types), sizeof types);
    RegCloseKey(key);
    return code;
}

// The --textfile folder of the installed service's command line; "" when
// it cannot be read.
std::string installed_textfile(SC_HANDLE svc) {
    DWORD need = 0;
    QueryServiceConfigW(svc, nullptr, 0, &need);
    if (need == 0)
        return "";
    std::vector<unsigned char> buf(need);
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGW *>(buf.data());
    if (!QueryServiceConfigW(svc, config, need, &need) || !config->lpBinaryPathName)
        return "";
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(config->lpBinaryPathName, &argc);
    if (!argv)
        return "";
    std::string dir;
    for (int i = 0; i + 1 < argc; ++i)
        if (std::wstring(argv[i]) == L"--textfile")
            dir = narrow(argv[i + 1]);
    LocalFree(argv);
    return dir;
}

// The service manager's own record of failure actions: the reset period,
// two empty message and command slots, the count and a slot for the array,
// then the actions, each a type and a delay in ms (32-bit fields).
bool store_failure_actions(const SC_ACTION *actions, DWORD count, DWORD reset, DWORD &code) {
    std::vector<DWORD> blob = {reset, 0, 0, count, 0x14};
    for (DWORD i = 0; i < count; ++i) {
        blob.push_back(DWORD(actions[i].Type));
        blob.push_back(actions[i].Delay);
    }
    HKEY key;
    code = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\zqmon", 0,
                         KEY_SET_VALUE, &key);
    if (code != ERROR_SUCCESS)
        return false;
    DWORD on = 1;
    code = RegSetValueExW(key, L"FailureActions", 0, REG_BINARY,
                          reinterpret_cast<const BYTE *>(blob.data()),
                          DWORD(blob.size() * sizeof(DWORD)));
    if (code == ERROR_SUCCESS)
        code = RegSetValueExW(key, L"FailureActionsOnNonCrashFailures", 0, REG_DWORD,
                              reinterpret_cast<const BYTE *>(&on), sizeof on);
    RegCloseKey(key);
    return code == ERROR_SUCCESS;
}

// ---- the running service -------------------------------------------------

struct Running {
    const WatchOptions *opts;
    WatchLoop loop;
    SERVICE_STATUS_HANDLE status_handle;
    SERVICE_STATUS status;
    HANDLE stop;
    HANDLE events; // the event log, for the loop's lines
    int code;
} running;

void report(DWORD state) {
    running.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    running.status.dwCurrentState = state;
    running.status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // Stopping: the next checkpoint comes within a second, the whole stop
    // within stop_bound_seconds + stop_request_seconds.
    running.status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0
                                : state == SERVICE_STOP_PENDING                      ? 3000
                                                                                     : 10000;
    if (state == SERVICE_STOPPED && running.code != 0) {
        running.status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        running.status.dwServiceSpecificExitCode = DWORD(running.code);
    }
    SetServiceStatus(running.status_handle, &running.status);
}

DWORD WINAPI on_control(DWORD control, DWORD, void *, void *) {
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING);
        SetEvent(running.stop);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// One event of the source "zqmon": its id names the message in zqmon.exe's
// message table, which gives Event Viewer the text and the type.
void log_event(DWORD id, const std::string &line) {
    if (!running.events)
        return;
    WORD type = (id >> 30) == 3   ? EVENTLOG_ERROR_TYPE
                : (id >> 30) == 2 ? EVENTLOG_WARNING_TYPE
                                  : EVENTLOG_INFORMATION_TYPE;
    std::wstring text = widen(line);
    const wchar_t *strings[] = {text.c_str()};
    ReportEventW(running.events, type, 0, id, nullptr, 1, 0, strings, nullptr);
}

// A service has no console: its lines go to the application event log, a
// recovery as information, the rest (a lost driver, failed rounds, a
// watchdog time-out seen) as warnings.
class ServiceHost : public Win32Host {
public:
    using Win32Host::Win32Host;
    void log(const std::string &line) override {
        auto ends = [&line](const char *tail) {
            const std::string t = tail;
            return line.size() >= t.size() &&
                   line.compare(line.size() - t.size(), t.size(), t) == 0;
        };
        // A rule letting go, or acknowledged, is news, not trouble.
        const bool rule = line.rfind("rule ", 0) == 0;
        bool good = line.rfind("monitor back", 0) == 0 || line.rfind("writing ", 0) == 0 ||
                    line.rfind("created ", 0) == 0 || line.rfind("serving ", 0) == 0 ||
                    (rule && (ends(" clear") || ends(" acknowledged")));
        log_event(good ? ZQ_EVENT_NOTE : ZQ_EVENT_TROUBLE, line);
    }
};

std::string started_line(const WatchOptions &o) {
    return (o.textfile_dir.empty() ? std::string("no textfile") : "textfile " + o.textfile_dir) +
           (o.listen.empty() ? std::string() : ", listening on " + o.listen) + ", interval " +
           std::to_string(o.interval) + " s, " +
           (o.keepalive ? "keepalive " + std::to_string(o.keepalive) + " s"
                        : std::string("watchdog left alone"));
}

void WINAPI service_main(DWORD, wchar_t **) {
    running.status_handle = RegisterServiceCtrlHandlerExW(service_name, on_control, nullptr);
    if (!running.status_handle)
        return;
    running.status.dwCheckPoint = 0;
    report(SERVICE_START_PENDING);
    running.events = RegisterEventSourceW(nullptr, service_name);
    report(SERVICE_RUNNING);
    log_event(ZQ_EVENT_STARTED, started_line(*running.opts));
    ServiceHost host(running.stop, true);
    bool abandoned = false;
    // While the round ends, the service manager is told it is still
    // stopping: a checkpoint a second, each with a wait hint.
    running.code = run_bounded(
        *running.opts, running.loop, host, running.stop,
        [] {
            ++running.status.dwCheckPoint;
            report(SERVICE_STOP_PENDING);
        },
        abandoned);
    if (running.code == watch_textfile || running.code == watch_owned ||
        running.code == watch_listen)
        log_event(ZQ_EVENT_START_FAILED,
                  "exit code " + std::to_string(running.code) + " (the previous event says why)");
    else
        log_event(ZQ_EVENT_STOPPED, "exit code " + std::to_string(running.code));
    if (running.events)
        DeregisterEventSource(running.events);
    report(SERVICE_STOPPED);
    if (abandoned)
        exit_now(running.code);
}

// A configuration that does not hold: the service starts only far enough
// to say so in the event log and to stop with exit code 2.
std::string refusal;

void WINAPI refusing_main(DWORD, wchar_t **) {
    running.status_handle = RegisterServiceCtrlHandlerExW(service_name, on_control, nullptr);
    if (!running.status_handle)
        return;
    report(SERVICE_START_PENDING);
    running.events = RegisterEventSourceW(nullptr, service_name);
    log_event(ZQ_EVENT_START_FAILED, refusal);
    if (running.events)
        DeregisterEventSource(running.events);
    running.code = watch_usage;
    report(SERVICE_STOPPED);
}

} // namespace

int service_refuse(const std::string &line, Console &c) {
    refusal = line;
    running.code = watch_usage;
    wchar_t name[] = L"zqmon";
    SERVICE_TABLE_ENTRYW table[] = {{name, refusing_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table))
        c.err(line); // not started by the service manager: a console
    return watch_usage;
}

int service_install(const WatchOptions &opts, Console &c) {
    Handle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!scm)
        return refused(c, "install", GetLastError());
    std::wstring cmd = command_line(opts);
    Handle svc(CreateServiceW(scm.get(), service_name, L"zqmon board monitor",
                              SERVICE_CHANGE_CONFIG, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, cmd.c_str(), nullptr, nullptr, nullptr, nullptr,
                              nullptr));
    if (!svc)
        return refused(c, "install", GetLastError());
    wchar_t text[] = L"Writes the monitor board's readings for the exporter's textfile "
                     L"collector or serves them over HTTP, and keeps the watchdog alive.";
    SERVICE_DESCRIPTIONW description = {text};
    ChangeServiceConfig2W(svc.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    // A service that ends (a crash, or a start that failed: exit code
    // non-zero) is started again after 10 s, 30 s, then every 60 s; the
    // count resets after a day without a failure.
    SC_ACTION actions[3] = {
        {SC_ACTION_RESTART, 10000}, {SC_ACTION_RESTART, 30000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure = {};
    failure.dwResetPeriod = 86400;
    failure.cActions = 3;
    failure.lpsaActions = actions;
    SERVICE_FAILURE_ACTIONS_FLAG on_exit_code = {TRUE};
    bool set = ChangeServiceConfig2W(svc.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure) &&
               ChangeServiceConfig2W(svc.get(), SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_exit_code);
    DWORD code = set ? 0 : GetLastError();
    // A service manager without these levels (Wine's) gets the values it
    // would keep, in its own layout, in the service's key.
    if (!set && code == ERROR_INVALID_LEVEL)
        set = store_failure_actions(actions, 3, failure.dwResetPeriod, code);
    if (!set)
        c.err("service install: the restart on failure could not be set: " + system_error(code));
    DWORD code_source = register_source();
    if (code_source != ERROR_SUCCESS)
        c.err("service install: the event source zqmon could not be registered: " +
              system_error(code_source));
    c.out("service zqmon installed: " + narrow(cmd) + "\n");
    return exit_ok;
}

int service_uninstall(Console &c) {
    Handle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm)
        return refused(c, "uninstall", GetLastError());
    Handle svc(OpenServiceW(scm.get(), service_name,
                            SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | DELETE));
    if (!svc)
        return refused(c, "uninstall", GetLastError());
    const std::string textfile = installed_textfile(svc.get());
    SERVICE_STATUS status = {};
    if (ControlService(svc.get(), SERVICE_CONTROL_STOP, &status)) {
        // An orderly stop (the watchdog stopped) before the service goes.
        for (int i = 0; i < 300 && status.dwCurrentState != SERVICE_STOPPED; ++i) {
            Sleep(100);
            if (!QueryServiceStatus(svc.get(), &status))
                break;
        }
        if (status.dwCurrentState != SERVICE_STOPPED)
            c.err("service uninstall: the service did not stop within 30 s; removing it anyway");
    }
    if (!DeleteService(svc.get()))
        return refused(c, "uninstall", GetLastError());
    // The service's file goes with it: left behind, the exporter would
    // serve it, stale, for a PC taken out of monitoring on purpose.
    if (!textfile.empty()) {
        std::wstring path = widen(join_path(textfile, textfile_name));
        if (DeleteFileW(path.c_str()))
            c.out("removed " + join_path(textfile, textfile_name) + "\n");
    }
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, event_source_key);
    c.out("service zqmon removed\n");
    return exit_ok;
}

int service_run(const WatchOptions &opts, WatchLoop loop, Console &c) {
    running.opts = &opts;
    running.loop = loop;
    running.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wchar_t name[] = L"zqmon";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        DWORD code = GetLastError();
        if (code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            c.err("service run: only the service manager starts this (sc start zqmon)");
            return watch_usage;
        }
        return refused(c, "run", code);
    }
    return running.code;
}

} // namespace zqmon
