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
 *
 * Each reads its CustomActionData, fields separated by '|' (a character no
 * Windows path holds). RegisterService: the zqmon.exe path, then one field
 * per option, "--option=VALUE" (left out when VALUE is empty) or
 * "?--flag=VALUE" (the flag alone, when VALUE is neither empty nor 0).
 * InstallConfig: "EXAMPLE|TARGET"; RemoveConfig: "SHA256|TARGET" (64 hex
 * digits, the example's digest). */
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

UINT __stdcall RegisterService(MSIHANDLE install) {
    static wchar_t data[DATA_MAX];
    wchar_t *field[16];
    int count = action_data(install, data, DATA_MAX, field, 16);
    if (count < 1) {
        say(install, INSTALLMESSAGE_ERROR, L"RegisterService: no action data (the zqmon.exe path)");
        return ERROR_INSTALL_FAILURE;
    }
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
