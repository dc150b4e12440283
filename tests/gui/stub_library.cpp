// A stand-in "ZQ_Ioc.dll" for the loading tests: built once as a library
// planted in a foreign current directory, which leaves a mark when it is
// loaded, and once without SetWarningDOUT, to stand for an incomplete
// library in the program's own folder.
#include <windows.h>

#define STUB_API extern "C" __declspec(dllexport)

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE h = CreateFileA("stub-library-was-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    return TRUE;
}

STUB_API void __stdcall InitIoctl() {}
STUB_API void __stdcall EndIoctl() {}
STUB_API int __stdcall GetDrvHandle(int *handle) {
    *handle = 1;
    return 0;
}
STUB_API int __stdcall CloseDrvHandle() {
    return 1;
}
#ifndef STUB_WITHOUT_SET
STUB_API int __stdcall SetWarningDOUT(int) {
    return 1;
}
#endif
STUB_API int __stdcall GetWarningDOUT(int *state) {
    *state = 1;
    return 1;
}
