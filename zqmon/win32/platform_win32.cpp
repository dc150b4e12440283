// platform.h on Windows. MinGW's default thread model has no std::thread,
// so the time limit is a thread of the system's own.
#include "os/platform.h"

#include "win32/win32.h"

#include <algorithm>
#include <cwctype>

#include <shlobj.h>

#include <memory>

namespace zqmon {

bool read_text_file(const std::string &path, std::string &text, std::string &error,
                    std::size_t max) {
    HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = system_error(GetLastError());
        return false;
    }
    text.clear();
    char buf[4096];
    DWORD got = 0;
    bool ok = true;
    while ((max == std::size_t(-1) || text.size() <= max) &&
           (ok = ReadFile(h, buf, sizeof buf, &got, nullptr) != 0) && got > 0)
        text.append(buf, got);
    if (max != std::size_t(-1) && text.size() > max + 1)
        text.resize(max + 1);
    if (!ok)
        error = system_error(GetLastError());
    CloseHandle(h);
    return ok;
}

std::string default_config_path() {
    wchar_t exe[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, exe, sizeof exe / sizeof exe[0]);
    std::wstring path(exe, n);
    size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return "";
    return narrow(path.substr(0, slash + 1)) + "zqmon.toml";
}

std::string absolute_path(const std::string &path) {
    std::wstring w = widen(path);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return path;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, &full[0], nullptr);
    full.resize(n);
    return narrow(full);
}

namespace {
DWORD WINAPI run_work(LPVOID arg) {
    (*static_cast<std::function<void()> *>(arg))();
    return 0;
}
} // namespace

bool run_within(int seconds, const std::function<void()> &work) {
    // The thread may outlive this call (the process then ends at once), so
    // it gets a copy of its own that is never freed.
    auto *copy = new std::function<void()>(work);
    HANDLE t = CreateThread(nullptr, 0, run_work, copy, 0, nullptr);
    if (!t) {
        delete copy;
        work();
        return true;
    }
    bool done = WaitForSingleObject(t, DWORD(seconds) * 1000) == WAIT_OBJECT_0;
    CloseHandle(t);
    if (done)
        delete copy;
    return done;
}

void exit_now(int code) {
    ExitProcess(UINT(code));
}

std::string host_name() {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) &&
        !GetComputerNameW(name, &(size = 256)))
        return "";
    return narrow(std::wstring(name, size));
}

long long unix_now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // 100 ns ticks since 1601.
    return (long long)(t.QuadPart / 10000000ULL) - 11644473600LL;
}

// A slim reader/writer lock, taken exclusively: no handle to close.
Mutex::Mutex() : impl_(new SRWLOCK) {
    InitializeSRWLock(static_cast<SRWLOCK *>(impl_));
}
Mutex::~Mutex() {
    delete static_cast<SRWLOCK *>(impl_);
}
void Mutex::lock() {
    AcquireSRWLockExclusive(static_cast<SRWLOCK *>(impl_));
}
void Mutex::unlock() {
    ReleaseSRWLockExclusive(static_cast<SRWLOCK *>(impl_));
}

namespace {

// The lock and a page with its holder's process id; both named in the
// global namespace so that the service (session 0) and a console (an
// interactive session) see one another.
constexpr const wchar_t *owner_lock = L"Global\\zqmon-watchdog";
constexpr const wchar_t *owner_page = L"Global\\zqmon-watchdog-owner";

unsigned long read_owner() {
    HANDLE page = OpenFileMappingW(FILE_MAP_READ, FALSE, owner_page);
    if (!page)
        return 0;
    unsigned long pid = 0;
    if (void *view = MapViewOfFile(page, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
        pid = *static_cast<volatile DWORD *>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(page);
    return pid;
}

HANDLE held = nullptr; // kept to the end of the process: the system frees it then

} // namespace

bool take_watchdog(unsigned long &owner) {
    owner = 0;
    if (held)
        return true;
    HANDLE lock = CreateMutexW(nullptr, FALSE, owner_lock);
    if (!lock) {
        owner = read_owner();
        return false;
    }
    DWORD got = WaitForSingleObject(lock, 0);
    // WAIT_ABANDONED: its holder ended without an orderly stop; the lock is ours.
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        owner = read_owner();
        CloseHandle(lock);
        return false;
    }
    HANDLE page =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, owner_page);
    if (page) {
        if (void *view = MapViewOfFile(page, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
            *static_cast<volatile DWORD *>(view) = GetCurrentProcessId();
            UnmapViewOfFile(view);
        }
    }
    held = lock;
    return true;
}

unsigned long watchdog_owner() {
    if (held)
        return 0;
    HANDLE lock = OpenMutexW(SYNCHRONIZE, FALSE, owner_lock);
    if (!lock)
        return 0;
    DWORD got = WaitForSingleObject(lock, 0);
    unsigned long owner = 0;
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
        ReleaseMutex(lock);
    else
        owner = read_owner();
    CloseHandle(lock);
    return owner;
}

bool is_program(const std::string &path, std::string &why) {
    std::wstring w = widen(path);
    wchar_t found[MAX_PATH * 2];
    // A bare name is looked up as CreateProcess would; a path is taken as
    // it is (the service starts in the system folder: give full paths).
    const bool bare = w.find_first_of(L"\\/:") == std::wstring::npos;
    DWORD a = INVALID_FILE_ATTRIBUTES;
    if (bare) {
        if (SearchPathW(nullptr, w.c_str(), L".exe", MAX_PATH * 2, found, nullptr))
            a = GetFileAttributesW(found);
    } else {
        a = GetFileAttributesW(w.c_str());
    }
    if (a == INVALID_FILE_ATTRIBUTES) {
        why = "no such program (give its full path)";
        return false;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        why = "a folder, not a program";
        return false;
    }
    return true;
}

bool replace_text_file(const std::string &dir, const char *name, const std::string &text,
                       std::string &error) {
    DWORD code = 0;
    if (!make_folder(widen(dir), code)) {
        error = system_error(code);
        return false;
    }
    return replace_file(dir, name, text, error);
}

bool file_modified(const std::string &path, long long &unix_seconds) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    ULARGE_INTEGER t;
    t.LowPart = data.ftLastWriteTime.dwLowDateTime;
    t.HighPart = data.ftLastWriteTime.dwHighDateTime;
    // 100 ns ticks since 1601.
    unix_seconds = (long long)(t.QuadPart / 10000000ULL) - 11644473600LL;
    return true;
}

void pause_ms(int ms) {
    Sleep(DWORD(ms));
}

bool process_running(unsigned long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to see
    bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

std::string rules_folder() {
    wchar_t path[MAX_PATH];
    if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path) != S_OK)
        return "";
    return narrow(path) + "\\zqmon";
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

namespace {

// The file name of a process's image, lower case; "" when it cannot be
// seen.
std::wstring image_name(HANDLE process) {
    wchar_t path[MAX_PATH * 2];
    DWORD n = sizeof path / sizeof path[0];
    if (!QueryFullProcessImageNameW(process, 0, path, &n))
        return L"";
    std::wstring name(path, n);
    const std::wstring::size_type cut = name.find_last_of(L"\\/");
    if (cut != std::wstring::npos)
        name.erase(0, cut + 1);
    for (wchar_t &c : name)
        c = wchar_t(towlower(c));
    return name;
}

} // namespace

std::vector<std::string> this_pc_names() {
    std::vector<std::string> names;
    for (COMPUTER_NAME_FORMAT f :
         {ComputerNameDnsHostname, ComputerNameDnsFullyQualified, ComputerNameNetBIOS}) {
        wchar_t name[256];
        DWORD n = sizeof name / sizeof name[0];
        if (GetComputerNameExW(f, name, &n) && n)
            names.push_back(narrow(std::wstring(name, n)));
    }
    return names;
}

bool process_is_zqmon(unsigned long pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!h)
        // A service's process is there but not ours to look into: trusted
        // as the zqmon it says it is, as before.
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    const std::wstring theirs = image_name(h);
    CloseHandle(h);
    return running && !theirs.empty() && theirs == image_name(GetCurrentProcess());
}

PathKind path_kind(const std::string &path) {
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return PathKind::none;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::folder
           : (a & FILE_ATTRIBUTE_DEVICE)  ? PathKind::other
                                          : PathKind::file;
}

bool make_folder_path(const std::string &path, std::string &error) {
    DWORD code = 0;
    if (make_folder(widen(path), code))
        return true;
    error = system_error(code);
    return false;
}

std::vector<std::string> files_in(const std::string &dir, const std::string &suffix,
                                  std::size_t max) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW(widen(join_path(dir, ("*" + suffix).c_str())).c_str(), &f);
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(f.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
            const std::string name = narrow(f.cFileName);
            // "*.ack" also matches "x.ackx" in 8.3 names: the suffix checked.
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
    } while (FindNextFileW(h, &f));
    FindClose(h);
    std::sort(names.begin(), names.end());
    if (names.size() > max)
        names.resize(max);
    return names;
}

void remove_file(const std::string &path) {
    DeleteFileW(widen(path).c_str());
}

std::string path_in(const std::string &dir, const std::string &name) {
    return join_path(dir, name.c_str());
}

} // namespace zqmon
