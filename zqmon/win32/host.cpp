// The watch loop's host on Windows, the textfile's side: the stop event as
// the one wait point, the folder, the file, the clock and the log on stderr.
// The rules' side is host_rules.cpp.
#include "win32/win32.h"

#include "core/text.h"
#include "os/platform.h"
#include "watch/options.h"

#include <cstdio>
#include <string>

namespace zqmon {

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
        log(EventType::information, "created the textfile folder " + dir);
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
            log(EventType::warning,
                "cannot remove " + join_path(dir, name) + ": " + system_error(code));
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
    return unix_now();
}

void Win32Host::log(EventType, const std::string &line) {
    std::fputs((escape_line(line) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string Win32Host::join(const std::string &dir, const char *name) {
    return join_path(dir, name);
}

} // namespace zqmon
