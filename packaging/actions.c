/* The installer's own custom actions, run by the Windows Installer from the
 * package's Binary table (deferred, as the system account):
 *
 *   RegisterService  runs the installed zqmon.exe "service install" with the
 *                    service's options; every line zqmon prints goes into
 *                    the installer's log, and a refusal (a non-zero exit)
 *                    fails the action, so the install rolls back with
 *                    zqmon's own reason in the log
 *   InstallConfig    copies the example configuration to its place when no
 *                    file is there: an edited one is kept, on upgrade too
 *   RemoveConfig     removes that file when it is still the example, byte
 *                    for byte (uninstall, and the rollback of InstallConfig);
 *                    it compares SHA-256 digests, the example's written into
 *                    the package when it is built: a rollback may run after
 *                    the example itself is gone
 *   StartWaiting     starts an installed service and waits until it runs,
 *                    within a bound: a service manager that does not know
 *                    the service yet (it is still starting, or it was
 *                    restarted and reads its database again), is locked, or
 *                    has a start pending is waited for; still not running
 *                    at the bound, the service is left to the service
 *                    manager (it starts with Windows) and the install goes
 *                    on. A refusal (the service ran and stopped, or the
 *                    service manager says no) fails the install, but for
 *                    an optional service (the simulated driver, which loads
 *                    only in test-signing mode): logged
 *   RemoveService    stops a service, deletes it and waits until the
 *                    service manager has forgotten it, so that an install
 *                    right after can register it again; also its textfile
 *                    and its event source. The rollback of the services'
 *                    registration: it needs no installed file (the
 *                    installed zqmon.exe may be gone when a rollback runs)
 *
 * Each reads its CustomActionData, fields separated by '|' (a character no
 * Windows path holds). RegisterService: the zqmon.exe path, then one field
 * per option, "--option=VALUE" (left out when VALUE is empty) or
 * "?--flag=VALUE" (the flag alone, when VALUE is neither empty nor 0).
 * InstallConfig: "EXAMPLE|TARGET"; RemoveConfig: "SHA256|TARGET" (64 hex
 * digits, the example's digest). StartWaiting: "NAME|required" or
 * "NAME|optional". RemoveService: "NAME|TEXTFILE_FOLDER" (the folder may be
 * empty). */
#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <wincrypt.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#define DATA_MAX 8192
#define OUTPUT_MAX 16384
/* zqmon service install checks its options and writes the service's key:
 * well under a second. A hung one must not hang the installation. */
#define REGISTER_TIMEOUT_MS 60000
/* How long the service manager gets to learn, start, stop or forget a
 * service: the 30 s the service manager itself gives a service to report
 * running. zqmon reports before its first round, the driver's entry only
 * creates its device: both take well under a second. */
#define SERVICE_WAIT_MS 30000
#define SERVICE_POLL_MS 250
#define SERVICE_KEY L"SYSTEM\\CurrentControlSet\\Services\\"
#define EVENT_SOURCE_KEY L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
#define TEXTFILE_NAME L"zq_ioc.prom"

/* One line into the installer's log (and, for errors, the message box of an
 * installation with a user interface). The text goes in as field 1 under
 * the template "[1]": it is shown as it is, never formatted itself. */
static void say(MSIHANDLE install, INSTALLMESSAGE kind, const wchar_t *text) {
    MSIHANDLE rec = MsiCreateRecord(1);
    if (!rec)
        return;
    MsiRecordSetStringW(rec, 0, L"[1]");
    MsiRecordSetStringW(rec, 1, text);
    MsiProcessMessage(install, kind, rec);
    MsiCloseHandle(rec);
}

static void sayf(MSIHANDLE install, INSTALLMESSAGE kind, const wchar_t *format, ...) {
    wchar_t text[DATA_MAX + 256];
    va_list ap;
    va_start(ap, format);
    _vsnwprintf(text, sizeof text / sizeof text[0] - 1, format, ap);
    va_end(ap);
    text[sizeof text / sizeof text[0] - 1] = 0;
    say(install, kind, text);
}

/* The action's data, split at '|' in place: up to max fields, their count
 * returned (-1: no data). */
static int action_data(MSIHANDLE install, wchar_t *buf, DWORD size, wchar_t **field, int max) {
    DWORD n = size;
    if (MsiGetPropertyW(install, L"CustomActionData", buf, &n) != ERROR_SUCCESS || n == 0)
        return -1;
    int count = 0;
    wchar_t *p = buf;
    while (count < max) {
        field[count++] = p;
        wchar_t *bar = wcschr(p, L'|');
        if (!bar)
            break;
        *bar = 0;
        p = bar + 1;
    }
    return count;
}

/* Appends text to a command line of cap characters; 0 when it does not fit. */
static int append(wchar_t *cmd, size_t cap, const wchar_t *text) {
    size_t used = wcslen(cmd), n = wcslen(text);
    if (used + n + 1 > cap)
        return 0;
    memcpy(cmd + used, text, (n + 1) * sizeof(wchar_t));
    return 1;
}

/* Appends " ARG" quoted as the C run time splits a command line: in double
 * quotes, each quote escaped, the backslashes before a quote (or before the
 * closing quote) doubled. */
static int append_quoted(wchar_t *cmd, size_t cap, const wchar_t *arg) {
    wchar_t q[DATA_MAX * 2 + 4];
    size_t o = 0, backslashes = 0;
    q[o++] = L' ';
    q[o++] = L'"';
    for (const wchar_t *p = arg; *p; ++p) {
        if (o + 2 * backslashes + 4 >= sizeof q / sizeof q[0])
            return 0;
        if (*p == L'\\') {
            ++backslashes;
            q[o++] = L'\\';
            continue;
        }
        if (*p == L'"') {
            while (backslashes--)
                q[o++] = L'\\';
            q[o++] = L'\\';
        }
        backslashes = 0;
        q[o++] = *p;
    }
    while (backslashes--)
        q[o++] = L'\\';
    q[o++] = L'"';
    q[o] = 0;
    return append(cmd, cap, q);
}

/* Logs each line of zqmon's output (UTF-8) as "zqmon: ..." lines; keeps the
 * last non-empty one in last. */
static void log_output(MSIHANDLE install, const char *out, wchar_t *last, size_t last_cap) {
    const char *line = out;
    while (*line) {
        const char *end = strchr(line, '\n');
        size_t len = end ? (size_t)(end - line) : strlen(line);
        size_t shown = len;
        while (shown > 0 && (line[shown - 1] == '\r' || line[shown - 1] == ' '))
            --shown;
        if (shown > 0) {
            wchar_t text[OUTPUT_MAX];
            int n = MultiByteToWideChar(CP_UTF8, 0, line, (int)shown, text,
                                        (int)(sizeof text / sizeof text[0]) - 1);
            text[n > 0 ? n : 0] = 0;
            say(install, INSTALLMESSAGE_INFO, text);
            wcsncpy(last, text, last_cap - 1);
            last[last_cap - 1] = 0;
        }
        line += len;
        if (*line == '\n')
            ++line;
    }
}

/* The system's text for an error code, without its line end. */
static void error_text(DWORD code, wchar_t *text, DWORD cap) {
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                             0, text, cap, NULL);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' ||
                     text[n - 1] == L'.'))
        --n;
    text[n] = 0;
    if (n == 0)
        _snwprintf(text, cap - 1, L"error %lu", code);
}

/* Errors that say "not yet" rather than "no": the service manager does not
 * know the service yet, is locked, is busy with another control or answers
 * from a manager that is going away (a new connection reaches the next). */
static int transient(DWORD code) {
    switch (code) {
    case ERROR_SERVICE_DOES_NOT_EXIST:
    case ERROR_SERVICE_DATABASE_LOCKED:
    case ERROR_SERVICE_ALREADY_RUNNING:
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
    case ERROR_SERVICE_REQUEST_TIMEOUT:
    case RPC_S_SERVER_UNAVAILABLE:
    case RPC_S_CALL_FAILED:
    case ERROR_PIPE_BUSY:
    case ERROR_BROKEN_PIPE:
    case ERROR_INVALID_HANDLE:
        return 1;
    default:
        return 0;
    }
}

static int elapsed(DWORD start, DWORD limit) {
    return GetTickCount() - start > limit;
}

/* Whether the registry holds a key for the service (the service manager's
 * database, which a manager that is starting reads). */
static int service_key_exists(const wchar_t *name) {
    wchar_t key[300];
    HKEY h;
    _snwprintf(key, sizeof key / sizeof key[0] - 1, L"%ls%ls", SERVICE_KEY, name);
    key[sizeof key / sizeof key[0] - 1] = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(h);
    return 1;
}

/* Stops and deletes the service, then waits until the service manager no
 * longer knows it (a deleted service that still runs, or whose handles are
 * still open, is only marked for deletion: registering it again would fail).
 * A key in the registry that the service manager does not know, once it has
 * had time to read it, is a registration left behind: deleted. Returns 1
 * when the service is gone. */
static int remove_service(MSIHANDLE install, const wchar_t *name) {
    DWORD start = GetTickCount();
    int stop_sent = 0, deleted = 0, logged_stop = 0, seen = 0;
    for (;;) {
        SC_HANDLE scm = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
        SC_HANDLE svc =
            scm ? OpenServiceW(scm, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE) : NULL;
        DWORD code = svc ? 0 : GetLastError();
        if (svc) {
            seen = 1;
            SERVICE_STATUS st;
            if (QueryServiceStatus(svc, &st) && st.dwCurrentState != SERVICE_STOPPED) {
                if (!stop_sent || st.dwCurrentState == SERVICE_RUNNING) {
                    ControlService(svc, SERVICE_CONTROL_STOP, &st);
                    stop_sent = 1;
                }
                if (!logged_stop) {
                    sayf(install, INSTALLMESSAGE_INFO, L"RemoveService: %ls stopping", name);
                    logged_stop = 1;
                }
            } else if (!deleted) {
                if (DeleteService(svc) || GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE)
                    deleted = 1;
            }
            CloseServiceHandle(svc);
        }
        if (scm)
            CloseServiceHandle(scm);
        if (!svc && code == ERROR_SERVICE_DOES_NOT_EXIST) {
            if (!service_key_exists(name)) {
                if (!seen)
                    return 1;
                break;
            }
            /* Known to the registry, not (yet) to the service manager. */
            if (elapsed(start, SERVICE_WAIT_MS / 6)) {
                wchar_t key[300];
                _snwprintf(key, sizeof key / sizeof key[0] - 1, L"%ls%ls", SERVICE_KEY, name);
                key[sizeof key / sizeof key[0] - 1] = 0;
                RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
                RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
                sayf(install, INSTALLMESSAGE_INFO,
                     L"RemoveService: %ls: a registration the service manager does not know, "
                     L"deleted",
                     name);
                break;
            }
        }
        if (elapsed(start, SERVICE_WAIT_MS)) {
            sayf(install, INSTALLMESSAGE_INFO, L"RemoveService: %ls still there after %d s", name,
                 SERVICE_WAIT_MS / 1000);
            return 0;
        }
        Sleep(SERVICE_POLL_MS);
    }
    sayf(install, INSTALLMESSAGE_INFO, L"RemoveService: %ls removed (after %lu ms)", name,
         GetTickCount() - start);
    return 1;
}

/* Before zqmon registers the service: a zqmon service marked for deletion
 * (an uninstall or a rollback just before) is waited for, and one that an
 * earlier install of this package left registered (its image is this
 * package's zqmon.exe) is removed. Any other zqmon service stays: zqmon
 * then refuses, saying it is installed already. */
static void clear_previous(MSIHANDLE install, const wchar_t *name, const wchar_t *exe) {
    SC_HANDLE scm = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT);
    if (!scm)
        return;
    SC_HANDLE svc = OpenServiceW(scm, name, SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG);
    int ours = 0, marked = 0;
    if (svc) {
        static BYTE buf[8192];
        DWORD need = 0;
        QUERY_SERVICE_CONFIGW *config = (QUERY_SERVICE_CONFIGW *)buf;
        if (QueryServiceConfigW(svc, config, sizeof buf, &need) && config->lpBinaryPathName) {
            const wchar_t *image = config->lpBinaryPathName;
            size_t n = wcslen(exe);
            if (*image == L'"')
                ++image;
            ours = _wcsnicmp(image, exe, n) == 0 &&
                   (image[n] == L'"' || image[n] == L' ' || image[n] == 0);
        }
        marked = !ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                       NULL, NULL, NULL, NULL, NULL, NULL, NULL) &&
                 GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
        CloseServiceHandle(svc);
    }
    CloseServiceHandle(scm);
    if (marked || ours) {
        sayf(install, INSTALLMESSAGE_INFO, L"RegisterService: %ls %ls: waiting until it is gone",
             name, marked ? L"is marked for deletion" : L"is left from an earlier install");
        remove_service(install, name);
    }
}

UINT __stdcall RegisterService(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[16];
    int count = action_data(install, data, DATA_MAX, field, 16);
    if (count < 1) {
        say(install, INSTALLMESSAGE_ERROR, L"RegisterService: no action data (the zqmon.exe path)");
        return ERROR_INSTALL_FAILURE;
    }
    clear_previous(install, L"zqmon", field[0]);
    static wchar_t cmd[DATA_MAX * 2 + 64];
    cmd[0] = 0;
    int fits = append_quoted(cmd, sizeof cmd / sizeof cmd[0], field[0]) &&
               append(cmd, sizeof cmd / sizeof cmd[0], L" service install");
    for (int i = 1; fits && i < count; ++i) {
        wchar_t *option = field[i];
        int flag = option[0] == L'?';
        if (flag)
            ++option;
        wchar_t *value = wcschr(option, L'=');
        if (!value)
            continue;
        *value++ = 0;
        if (!*value || (flag && wcscmp(value, L"0") == 0))
            continue;
        fits = append(cmd, sizeof cmd / sizeof cmd[0], L" ") &&
               append(cmd, sizeof cmd / sizeof cmd[0], option) &&
               (flag || append_quoted(cmd, sizeof cmd / sizeof cmd[0], value));
    }
    if (!fits) {
        say(install, INSTALLMESSAGE_ERROR, L"RegisterService: the service's options are too long");
        return ERROR_INSTALL_FAILURE;
    }
    sayf(install, INSTALLMESSAGE_INFO, L"RegisterService: %ls", cmd + 1);

    /* zqmon's stdout and stderr into one pipe that this action reads. */
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE rd, wr;
    if (!CreatePipe(&rd, &wr, &inherit, 0)) {
        sayf(install, INSTALLMESSAGE_ERROR, L"RegisterService: no pipe (error %lu)",
             GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = NULL;
    si.hStdOutput = wr;
    si.hStdError = wr;
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, cmd + 1, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &si, &pi)) {
        DWORD code = GetLastError();
        CloseHandle(rd);
        CloseHandle(wr);
        sayf(install, INSTALLMESSAGE_ERROR,
             L"RegisterService: %ls could not be started (error %lu)", field[0], code);
        return ERROR_INSTALL_FAILURE;
    }
    CloseHandle(wr);
    CloseHandle(pi.hThread);

    static char out[OUTPUT_MAX];
    size_t got = 0;
    DWORD start = GetTickCount();
    int timed_out = 0;
    for (;;) {
        DWORD avail = 0;
        if (!PeekNamedPipe(rd, NULL, 0, NULL, &avail, NULL))
            break; /* closed: zqmon has ended */
        if (avail > 0) {
            DWORD n = 0;
            char chunk[1024];
            if (!ReadFile(rd, chunk, avail < sizeof chunk ? avail : sizeof chunk, &n, NULL))
                break;
            if (got + n < sizeof out) {
                memcpy(out + got, chunk, n);
                got += n;
            }
            continue;
        }
        if (GetTickCount() - start > REGISTER_TIMEOUT_MS) {
            timed_out = 1;
            TerminateProcess(pi.hProcess, 1);
            break;
        }
        WaitForSingleObject(pi.hProcess, 20);
    }
    out[got] = 0;
    CloseHandle(rd);
    WaitForSingleObject(pi.hProcess, 5000);
    DWORD exit_code = 1;
    GetExitCodeProcess(pi.hProcess, &exit_code);
    CloseHandle(pi.hProcess);

    wchar_t last[OUTPUT_MAX] = L"";
    log_output(install, out, last, sizeof last / sizeof last[0]);
    if (timed_out) {
        sayf(install, INSTALLMESSAGE_ERROR,
             L"RegisterService: zqmon service install did not finish within %d s",
             REGISTER_TIMEOUT_MS / 1000);
        return ERROR_INSTALL_FAILURE;
    }
    if (exit_code != 0) {
        /* zqmon's one-line reason, as the install's error. */
        sayf(install, INSTALLMESSAGE_ERROR, L"zqmon service install refused (exit %lu): %ls",
             exit_code, last[0] ? last : L"(no message)");
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

UINT __stdcall InstallConfig(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[2];
    if (action_data(install, data, DATA_MAX, field, 2) != 2) {
        say(install, INSTALLMESSAGE_ERROR, L"InstallConfig: action data is not EXAMPLE|TARGET");
        return ERROR_INSTALL_FAILURE;
    }
    if (GetFileAttributesW(field[1]) != INVALID_FILE_ATTRIBUTES) {
        sayf(install, INSTALLMESSAGE_INFO, L"InstallConfig: %ls is there already: kept", field[1]);
        return ERROR_SUCCESS;
    }
    if (!CopyFileW(field[0], field[1], TRUE)) {
        sayf(install, INSTALLMESSAGE_ERROR, L"InstallConfig: %ls could not be written (error %lu)",
             field[1], GetLastError());
        return ERROR_INSTALL_FAILURE;
    }
    sayf(install, INSTALLMESSAGE_INFO, L"InstallConfig: %ls written from %ls", field[1], field[0]);
    return ERROR_SUCCESS;
}

/* The SHA-256 digest of a file as 64 lowercase hex digits into hex[65];
 * 0 when it cannot be read. */
static int file_sha256(const wchar_t *path, wchar_t *hex) {
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    HCRYPTPROV prov = 0;
    HCRYPTHASH hash = 0;
    int ok = CryptAcquireContextW(&prov, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
             CryptCreateHash(prov, CALG_SHA_256, 0, 0, &hash);
    static BYTE buf[65536];
    DWORD n = 0;
    while (ok && (ok = ReadFile(f, buf, sizeof buf, &n, NULL)) && n)
        ok = CryptHashData(hash, buf, n, 0);
    BYTE digest[32];
    DWORD len = sizeof digest;
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &len, 0) && len == sizeof digest;
    if (hash)
        CryptDestroyHash(hash);
    if (prov)
        CryptReleaseContext(prov, 0);
    CloseHandle(f);
    for (int i = 0; ok && i < 32; i++)
        swprintf(hex + 2 * i, 3, L"%02x", digest[i]);
    return ok;
}

UINT __stdcall RemoveConfig(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[2], digest[65];
    if (action_data(install, data, DATA_MAX, field, 2) != 2 || wcslen(field[0]) != 64) {
        say(install, INSTALLMESSAGE_INFO, L"RemoveConfig: action data is not SHA256|TARGET");
        return ERROR_SUCCESS;
    }
    if (GetFileAttributesW(field[1]) == INVALID_FILE_ATTRIBUTES)
        return ERROR_SUCCESS;
    if (!file_sha256(field[1], digest)) {
        sayf(install, INSTALLMESSAGE_INFO, L"RemoveConfig: %ls kept: unreadable (error %lu)",
             field[1], GetLastError());
    } else if (_wcsicmp(digest, field[0]) == 0) {
        if (DeleteFileW(field[1]))
            sayf(install, INSTALLMESSAGE_INFO, L"RemoveConfig: %ls removed (as installed)",
                 field[1]);
        else
            sayf(install, INSTALLMESSAGE_INFO,
                 L"RemoveConfig: %ls could not be removed (error %lu)", field[1], GetLastError());
    } else {
        sayf(install, INSTALLMESSAGE_INFO,
             L"RemoveConfig: %ls kept: changed since it was installed", field[1]);
    }
    /* Never fails an uninstall: the file is the operator's. */
    return ERROR_SUCCESS;
}

UINT __stdcall StartWaiting(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[2], why[512], text[400];
    if (action_data(install, data, DATA_MAX, field, 2) != 2) {
        say(install, INSTALLMESSAGE_ERROR, L"StartWaiting: action data is not NAME|required");
        return ERROR_INSTALL_FAILURE;
    }
    const wchar_t *name = field[0];
    int optional = wcscmp(field[1], L"optional") == 0;
    DWORD start = GetTickCount(), code = 0, exit_code = 0, logged[8];
    int started = 0, running = 0, stopped_again = 0, n_logged = 0;
    SC_HANDLE scm = NULL;
    for (;;) {
        code = 0;
        if (!scm && !(scm = OpenSCManagerW(NULL, NULL, SC_MANAGER_CONNECT)))
            code = GetLastError();
        SC_HANDLE svc = scm ? OpenServiceW(scm, name, SERVICE_START | SERVICE_QUERY_STATUS) : NULL;
        if (scm && !svc)
            code = GetLastError();
        SERVICE_STATUS st;
        if (svc && !QueryServiceStatus(svc, &st))
            code = GetLastError();
        else if (svc && st.dwCurrentState == SERVICE_RUNNING)
            running = 1;
        else if (svc && st.dwCurrentState == SERVICE_STOPPED) {
            if (started) {
                /* It ran and ended: its exit code says why, a new start
                 * would end the same way. */
                stopped_again = 1;
                exit_code = st.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR
                                ? st.dwServiceSpecificExitCode
                                : st.dwWin32ExitCode;
            } else if (StartServiceW(svc, 0, NULL))
                started = 1;
            else
                code = GetLastError();
        }
        if (svc)
            CloseServiceHandle(svc);
        if (running || stopped_again || (code && !transient(code)) ||
            elapsed(start, SERVICE_WAIT_MS))
            break;
        int seen = 0;
        for (int k = 0; k < n_logged; ++k)
            seen |= logged[k] == code;
        if (code && !seen && code != ERROR_SERVICE_ALREADY_RUNNING &&
            n_logged < (int)(sizeof logged / sizeof logged[0])) {
            logged[n_logged++] = code;
            error_text(code, text, sizeof text / sizeof text[0]);
            sayf(install, INSTALLMESSAGE_INFO, L"StartWaiting: %ls: %ls (error %lu): waiting", name,
                 text, code);
        }
        if (code && scm) {
            /* The next try on a new connection: the one held may be to a
             * service manager that has ended. */
            CloseServiceHandle(scm);
            scm = NULL;
        }
        Sleep(SERVICE_POLL_MS);
    }
    if (scm)
        CloseServiceHandle(scm);
    DWORD ms = GetTickCount() - start;
    if (running) {
        sayf(install, INSTALLMESSAGE_INFO, L"StartWaiting: %ls runs (after %lu ms)", name, ms);
        return ERROR_SUCCESS;
    }
    if (!stopped_again && !(code && !transient(code))) {
        /* Still starting, or a service manager not ready to start it: not
         * a refusal. It is registered to start with Windows; the service
         * manager finishes what it began. */
        sayf(install, INSTALLMESSAGE_INFO,
             L"StartWaiting: %ls not running within %d s: left to the service manager, which "
             L"starts it with Windows",
             name, SERVICE_WAIT_MS / 1000);
        return ERROR_SUCCESS;
    }
    if (stopped_again)
        _snwprintf(why, sizeof why / sizeof why[0] - 1,
                   L"it stopped after its start (exit code %lu)", exit_code);
    else {
        error_text(code, text, sizeof text / sizeof text[0]);
        _snwprintf(why, sizeof why / sizeof why[0] - 1, L"%ls (error %lu)", text, code);
    }
    why[sizeof why / sizeof why[0] - 1] = 0;
    if (optional) {
        sayf(install, INSTALLMESSAGE_INFO,
             L"StartWaiting: %ls did not start: %ls; it stays registered to start with Windows",
             name, why);
        return ERROR_SUCCESS;
    }
    sayf(install, INSTALLMESSAGE_ERROR, L"The service %ls did not start: %ls", name, why);
    return ERROR_INSTALL_FAILURE;
}

UINT __stdcall RemoveService(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[2];
    if (action_data(install, data, DATA_MAX, field, 2) != 2) {
        say(install, INSTALLMESSAGE_INFO, L"RemoveService: action data is not NAME|TEXTFILE");
        return ERROR_SUCCESS;
    }
    remove_service(install, field[0]);
    /* What zqmon service install and the service itself leave: its event
     * source and, stopped, its textfile. */
    wchar_t path[DATA_MAX + 64];
    _snwprintf(path, sizeof path / sizeof path[0] - 1, L"%ls%ls", EVENT_SOURCE_KEY, field[0]);
    path[sizeof path / sizeof path[0] - 1] = 0;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    if (field[1][0]) {
        _snwprintf(path, sizeof path / sizeof path[0] - 1, L"%ls\\%ls", field[1], TEXTFILE_NAME);
        path[sizeof path / sizeof path[0] - 1] = 0;
        if (DeleteFileW(path))
            sayf(install, INSTALLMESSAGE_INFO, L"RemoveService: %ls removed", path);
    }
    /* Never fails a rollback: what could be undone was. */
    return ERROR_SUCCESS;
}
