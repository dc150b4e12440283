/*
 * Runs the simulator's control tool as a child process and turns its printed name=value lines into
 * numbers a test can look up. Both ways of running it go through one helper, which sends the
 * child's output to a temporary file, waits with a time limit and hands back the exit status. A
 * query replaces a single static table, and lookups read that table, so a lookup is about the
 * latest query only. The table and the query's text buffer are shared without locking, which
 * limits queries and lookups to one thread at a time.
 */
#include "sim.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SIM_TIMEOUT_MS 20000

struct sim_entry {
    char name[48];
    long value;
};

static struct sim_entry entries[160];
static int entry_count;

static void simctl_path(char *path, DWORD size) {
    DWORD n = GetEnvironmentVariableA("ZQ_SIMCTL", path, size);
    /* The call gives 0 for an unset variable and the needed size for a value that does not fit, so
       only a length between the two means path holds the whole value. */
    if (n > 0 && n < size)
        return;
    n = GetModuleFileNameA(NULL, path, size);
    while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/')
        --n;
    /* Cuts after the last separator: "C:\t\a.exe" has n = 10, the loop stops at 5, and "C:\t\"
       remains for the tool's name. */
    path[n] = 0;
    strncat(path, "zqsimctl.exe", size - n - 1);
}

/* Runs the tool with its output in a temporary file; the file's text goes to
 * out (NUL-terminated, cut to size) when out is given. */
static int run_captured(const char *args, char *out, size_t size) {
    char tool[MAX_PATH], dir[MAX_PATH], file[MAX_PATH], cmd[MAX_PATH + 256];
    /* TRUE makes the file handle inheritable; without it the child could not write to h. */
    SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
    STARTUPINFOA si;
    PROCESS_INFORMATION pi;
    HANDLE h;
    /* code stays -1 unless the child ends by itself, so a timeout is returned as -1. */
    DWORD code = (DWORD)-1, got = 0;
    int attempt;

    simctl_path(tool, sizeof tool);
    snprintf(cmd, sizeof cmd, "\"%s\" %s", tool, args);
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "zqs", 0, file))
        return -1;
    h = CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = h;
    si.hStdError = h;
    /* Under load Wine now and then fails to start a process with
     * ERROR_INTERNAL_ERROR; the tool is not under test, so it is tried
     * again. */
    for (attempt = 0; !CreateProcessA(NULL, cmd, NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
         ++attempt) {
        /* Attempts 0, 1 and 2 may be repeated, so the tool is started at most four times. */
        if (GetLastError() == ERROR_INTERNAL_ERROR && attempt < 3) {
            Sleep(200);
            continue;
        }
        printf("  cannot run %s (error %lu)\n", cmd, GetLastError());
        CloseHandle(h);
        DeleteFileA(file);
        return -1;
    }
    if (WaitForSingleObject(pi.hProcess, SIM_TIMEOUT_MS) != WAIT_OBJECT_0) {
        printf("  %s did not end within %d ms\n", cmd, SIM_TIMEOUT_MS);
        TerminateProcess(pi.hProcess, 99);
        /* Termination is asynchronous; this wait lets the child end before its output is read. */
        WaitForSingleObject(pi.hProcess, 5000);
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (out && size) {
        /* The child wrote through the same file object, so the shared position stands after its
           output and must go back to the start. */
        SetFilePointer(h, 0, NULL, FILE_BEGIN);
        if (!ReadFile(h, out, (DWORD)size - 1, &got, NULL))
            got = 0;
        out[got] = 0;
    }
    CloseHandle(h);
    DeleteFileA(file);
    if (code != 0)
        printf("  zqsimctl %s: exit status %ld\n", args, (long)code);
    return (int)code;
}

int sim_run(const char *args) {
    char text[1024];
    int rc = run_captured(args, text, sizeof text);
    if (rc != 0 && text[0])
        printf("  zqsimctl said: %s\n", text);
    return rc;
}

int sim_query(const char *command) {
    static char text[16384];
    char *line, *next;
    /* Cleared before the run, so a failed query leaves no values of an earlier one. */
    entry_count = 0;
    if (run_captured(command, text, sizeof text) != 0)
        return 0;
    for (line = text; line && *line; line = next) {
        char *eq, *end;
        next = strchr(line, '\n');
        if (next)
            *next++ = 0;
        line[strcspn(line, "\r")] = 0;
        eq = strchr(line, '=');
        /* A name may have at most 47 characters, which leaves room for its NUL. Longer names,
           lines without '=' and lines beyond the table's 160 entries are skipped. */
        if (!eq || eq - line >= (int)sizeof entries[0].name ||
            entry_count == (int)(sizeof entries / sizeof entries[0]))
            continue;
        memcpy(entries[entry_count].name, line, eq - line);
        entries[entry_count].name[eq - line] = 0;
        /* Base 0 takes decimal and 0x values. long has 32 bits on Windows, so 0xFFFFFFFF becomes
           -1. */
        entries[entry_count].value = (long)strtoul(eq + 1, &end, 0);
        /* The entry counts only if the number reached the end of the line; otherwise the next line
           reuses its slot. */
        if (*end == 0)
            ++entry_count;
    }
    return entry_count > 0;
}

long sim_get(const char *name) {
    int i;
    for (i = 0; i < entry_count; ++i)
        if (strcmp(entries[i].name, name) == 0)
            return entries[i].value;
    printf("  zqsimctl printed no %s\n", name);
    return SIM_MISSING;
}
