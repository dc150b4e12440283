// The few kernel functions the Visual C++ flavour's test programs use,
// declared here: clang-cl has no Windows SDK (and no <windows.h>) on this
// machine. The types come from zq_platform.h, as an SDK-less caller gets
// them.
#pragma once

#include "zq_platform.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int BOOL;
#define INVALID_HANDLE_VALUE ((HANDLE)(long)-1)
#define STD_OUTPUT_HANDLE ((DWORD)-11)

__declspec(dllimport) HANDLE __stdcall GetStdHandle(DWORD which);
__declspec(dllimport) BOOL __stdcall WriteFile(HANDLE file, const void *data, DWORD size,
                                               DWORD *written, LPOVERLAPPED overlapped);
__declspec(dllimport) const char *__stdcall GetCommandLineA(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);
__declspec(dllimport) HANDLE __stdcall GetProcessHeap(void);
__declspec(dllimport) HANDLE __stdcall HeapCreate(DWORD options, size_t initial, size_t maximum);
__declspec(dllimport) BOOL __stdcall HeapDestroy(HANDLE heap);
__declspec(dllimport) void *__stdcall HeapAlloc(HANDLE heap, DWORD flags, size_t size);
__declspec(dllimport) BOOL __stdcall HeapFree(HANDLE heap, DWORD flags, void *block);
__declspec(dllimport) BOOL __stdcall HeapValidate(HANDLE heap, DWORD flags, const void *block);

#ifdef __cplusplus
}
#endif
