// ZQ_IOC.dll bound at run time, by name, as callers that bind by name do.
//
// The loader would refuse to start a program whose import library names a
// missing DLL, with a dialog and no word from the program. So zqmon has no
// load-time import of it: library_ready loads it from the program's folder
// or the system folder (never the current directory, where anybody could
// plant one) and looks up every flat function zqmon calls before the first
// call. The flat functions below, with the names and stdcall types of
// zq_ioc.h, forward to what it found.
//
// (A delay-load import library would do the same from the import library,
// but dlltool 2.40 writes i386 delay-load stubs whose address slots carry
// no relocation: after linking they hold 0 and the first call jumps there.)
#include "board/session.h"

#include "zq_ioc.h"

#include <string>

namespace {

const char *const library_name = "ZQ_IOC.dll";

// Every flat function zqmon calls, in the order of the table below.
#define ZQMON_FLAT(X)                                                                              \
    X(void, InitIoctl, (void), ())                                                                 \
    X(void, EndIoctl, (void), ())                                                                  \
    X(int, GetDrvHandle, (HANDLE * h), (h))                                                        \
    X(int, CloseDrvHandle, (void), ())                                                             \
    X(int, GetDrvVersion, (int *a, int *b), (a, b))                                                \
    X(int, SetWarningOut, (int a, int b), (a, b))                                                  \
    X(int, GetWarningOut, (int a, int *b), (a, b))                                                 \
    X(int, SetWarningDOUT, (int a), (a))                                                           \
    X(int, GetWarningDOUT, (int *a), (a))                                                          \
    X(int, GetUniversalIn, (int a, int *b), (a, b))                                                \
    X(int, SetUniversalInMask, (int a, int b), (a, b))                                             \
    X(int, GetUniversalInMask, (int a, int *b), (a, b))                                            \
    X(int, SetResetMask, (int a), (a))                                                             \
    X(int, GetResetMask, (int *a), (a))                                                            \
    X(int, GetIdeErr, (int *a), (a))                                                               \
    X(int, GetIdeErrHard, (int a, int *b), (a, b))                                                 \
    X(int, StartInsideBuzzer, (int a, int b), (a, b))                                              \
    X(int, StopInsideBuzzer, (void), ())                                                           \
    X(int, ChkInsideBuzzer, (int *a), (a))                                                         \
    X(int, GetVoltParam, (int a, int *b, int *c), (a, b, c))                                       \
    X(int, GetCurrentVolt, (int a, int *b), (a, b))                                                \
    X(int, GetFanParam, (int a, int *b), (a, b))                                                   \
    X(int, GetCurrentFan, (int a, int *b), (a, b))                                                 \
    X(int, GetTempParam, (int a, int *b), (a, b))                                                  \
    X(int, GetCurrentTemp, (int a, int *b), (a, b))                                                \
    X(int, SetWdtCounter, (int a), (a))                                                            \
    X(int, GetWdtCounter, (int *a), (a))                                                           \
    X(int, SetWdtMask, (int a, int b), (a, b))                                                     \
    X(int, GetWdtMask, (int a, int *b), (a, b))                                                    \
    X(int, StartWdt, (void), ())                                                                   \
    X(int, StopWdt, (void), ())                                                                    \
    X(int, RestartWdt, (void), ())                                                                 \
    X(int, RunningWdt, (int *a), (a))                                                              \
    X(int, GetWdtTimeout, (int *a), (a))                                                           \
    X(int, ClearWdtTimeout, (void), ())                                                            \
    X(int, GetMonitorSetup, (int a, int *b), (a, b))                                               \
    X(int, GetEvent, (int a, int *b), (a, b))                                                      \
    X(int, ClearEvent, (int a), (a))

enum Slot {
#define ZQMON_SLOT(ret, name, params, args) slot_##name,
    ZQMON_FLAT(ZQMON_SLOT) slot_count
#undef ZQMON_SLOT
};

const char *const names[slot_count] = {
#define ZQMON_NAME(ret, name, params, args) #name,
    ZQMON_FLAT(ZQMON_NAME)
#undef ZQMON_NAME
};

void *g_found[slot_count];
HMODULE g_library = nullptr;

std::string folder(DWORD n, const char *path) {
    std::string f(path, n);
    return f.substr(0, f.find_last_of("\\/") + 1);
}

HMODULE load_from(const std::string &dir) {
    if (dir.empty())
        return nullptr;
    // The library's own imports are then searched from its folder.
    return LoadLibraryExA((dir + library_name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE load(DWORD &error) {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    HMODULE h = n && n < MAX_PATH ? load_from(folder(n, path)) : nullptr;
    error = GetLastError();
    if (!h) {
        UINT s = GetSystemDirectoryA(path, MAX_PATH);
        if (s && s < MAX_PATH)
            h = load_from(std::string(path, s) + "\\");
    }
    return h;
}

} // namespace

namespace zqmon {

bool library_ready(std::string &error) {
    if (g_library)
        return true;
    DWORD code = 0;
    HMODULE h = load(code);
    if (!h) {
        error = std::string(library_name) +
                " not found beside zqmon.exe or in the system "
                "folder (error " +
                std::to_string(code) + "): is ZQ_IOC installed?";
        return false;
    }
    for (int i = 0; i < slot_count; ++i) {
        g_found[i] = reinterpret_cast<void *>(GetProcAddress(h, names[i]));
        if (!g_found[i]) {
            error = std::string(library_name) + " has no function " + names[i] +
                    ": it is damaged or not ZQ_IOC";
            FreeLibrary(h);
            return false;
        }
    }
    g_library = h;
    return true;
}

} // namespace zqmon

// The forwarders. They are reached only after library_ready succeeded (the
// session checks it before its first call); before that they return 0.
extern "C" {
#define ZQMON_FORWARD(ret, name, params, args)                                                     \
    ret ZQ_CALL name params {                                                                      \
        using Fn = ret(ZQ_CALL *) params;                                                          \
        Fn fn = reinterpret_cast<Fn>(g_found[slot_##name]);                                        \
        if (!fn)                                                                                   \
            return ret();                                                                          \
        return fn args;                                                                            \
    }
ZQMON_FLAT(ZQMON_FORWARD)
#undef ZQMON_FORWARD
}
