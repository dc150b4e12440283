// Files as Windows has them: whole-file replace, paths, the system's error
// text, command-line quoting, folders.
#include "win32/win32.h"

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

std::wstring quote_argument(const std::wstring &arg, bool always) {
    // cmd.exe reads its own command line, and takes a quoted "/c" for a
    // program's name: only what needs quotes gets them.
    if (!always && !arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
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

} // namespace zqmon
