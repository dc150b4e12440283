// zqmon service install and uninstall: the service's entry in the service
// manager, with its command line, its restart on failure and the event
// log's source.
#include "win32/win32.h"

#include "core/exit_codes.h"
#include "os/platform.h"
#include "watch/options.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace zqmon {
namespace {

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
    // Checked already: letters, digits, '-', '.', '_' or '*'.
    for (const std::string &name : opts.allow_hosts)
        cmd += L" --allow-host " + quote_argument(widen(name));
    cmd += L" --interval " + std::to_wstring(opts.interval);
    if (opts.keepalive) {
        cmd += L" --keepalive " + std::to_wstring(opts.keepalive);
        if (opts.keepalive_rounds != WatchOptions().keepalive_rounds)
            cmd += L" --keepalive-rounds " + std::to_wstring(opts.keepalive_rounds);
        if (opts.keepalive_critical)
            cmd += L" --keepalive-critical";
        std::wstring require;
        for (int i : opts.keepalive_require)
            require += (require.empty() ? L"" : L",") + widen(item_name(i));
        if (!require.empty())
            cmd += L" --keepalive-require " + require;
    }
    if (!opts.config_file.empty())
        cmd += L" --config " + quote_argument(full_path(opts.config_file));
    return cmd;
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

} // namespace

int refused_by_manager(Console &c, const char *what, DWORD code) {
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

int service_install(const WatchOptions &opts, Console &c) {
    Handle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!scm)
        return refused_by_manager(c, "install", GetLastError());
    std::wstring cmd = command_line(opts);
    Handle svc(CreateServiceW(scm.get(), service_name, L"zqmon board monitor",
                              SERVICE_CHANGE_CONFIG, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, cmd.c_str(), nullptr, nullptr, nullptr, nullptr,
                              nullptr));
    if (!svc)
        return refused_by_manager(c, "install", GetLastError());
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
        return refused_by_manager(c, "uninstall", GetLastError());
    Handle svc(OpenServiceW(scm.get(), service_name,
                            SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG | DELETE));
    if (!svc)
        return refused_by_manager(c, "uninstall", GetLastError());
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
        return refused_by_manager(c, "uninstall", GetLastError());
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

} // namespace zqmon
