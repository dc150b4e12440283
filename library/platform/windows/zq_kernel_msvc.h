/*
 * The kernel functions ZQ_IOC.dll calls, declared for the Visual C++ flavour,
 * which is built without a Windows SDK (and so without <windows.h>): the
 * five of the driver channel and the four of the process heap. Signatures
 * and values as KERNEL32 defines them; the import library is made from
 * kernel32.def beside this file.
 */
#ifndef ZQ_KERNEL_MSVC_H
#define ZQ_KERNEL_MSVC_H

typedef int BOOL;
typedef const char *LPCSTR;
#ifdef _WIN64
typedef unsigned __int64 SIZE_T;
#else
typedef unsigned long SIZE_T;
#endif
typedef struct _SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

#define INVALID_HANDLE_VALUE ((HANDLE)(long)-1)
#define GENERIC_READ 0x80000000ul
#define GENERIC_WRITE 0x40000000ul
#define FILE_SHARE_READ 0x00000001ul
#define FILE_SHARE_WRITE 0x00000002ul
#define OPEN_EXISTING 3ul
#define ERROR_BUSY 170ul

#ifdef __cplusplus
extern "C" {
#endif

__declspec(dllimport) HANDLE
    __stdcall CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE template_file);
__declspec(dllimport) BOOL
    __stdcall DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                              DWORD out_size, DWORD *bytes_returned, LPOVERLAPPED overlapped);
__declspec(dllimport) BOOL __stdcall CloseHandle(HANDLE handle);
__declspec(dllimport) DWORD __stdcall GetLastError(void);
__declspec(dllimport) void __stdcall Sleep(DWORD milliseconds);

__declspec(dllimport) HANDLE __stdcall GetProcessHeap(void);
__declspec(dllimport) DWORD __stdcall GetProcessHeaps(DWORD count, HANDLE *heaps);
__declspec(dllimport) LPVOID __stdcall HeapAlloc(HANDLE heap, DWORD flags, SIZE_T size);
__declspec(dllimport) BOOL __stdcall HeapFree(HANDLE heap, DWORD flags, LPVOID block);
__declspec(dllimport) BOOL __stdcall HeapValidate(HANDLE heap, DWORD flags, const void *block);

#ifdef __cplusplus
}
#endif

#endif
