// zqmon as a Windows service: the watch loop under the service control
// manager, which stops it orderly on stop and on shut-down; its lines go to
// the application event log.
#include "win32/win32.h"

#include "core/exit_codes.h"
#include "core/text.h"
#include "os/platform.h"

#include "win32/messages.h"

#include <string>
#include <vector>

namespace zqmon {
namespace {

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
    std::wstring text = widen(escape_line(line));
    const wchar_t *strings[] = {text.c_str()};
    ReportEventW(running.events, type, 0, id, nullptr, 1, 0, strings, nullptr);
}

// A service has no console: its lines go to the application event log,
// each as the type the loop gave it: news (a recovery, a rule letting go)
// as information, the rest (a lost driver, failed rounds, a watchdog
// time-out seen) as warnings.
class ServiceHost : public Win32Host {
public:
    using Win32Host::Win32Host;
    void log(EventType type, const std::string &line) override {
        log_event(type == EventType::information ? ZQ_EVENT_NOTE : ZQ_EVENT_TROUBLE, line);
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
        return refused_by_manager(c, "run", code);
    }
    return running.code;
}

} // namespace zqmon
