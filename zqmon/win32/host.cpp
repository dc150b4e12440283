// The watch loop's host on Windows, and the whole-file replace it writes
// the textfile with.
#include "win32/system.h"

#include "platform.h"
#include "zq_ioc.h"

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
