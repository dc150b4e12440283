// The watch loop's host on Windows, and the whole-file replace it writes
// the textfile with.
#include "win32/system.h"

#include <cstdio>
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
