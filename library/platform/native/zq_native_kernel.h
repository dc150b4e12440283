/*
 * Declarations of the kernel interface for the native build.
 *
 * Same names, argument order and meaning as the Windows functions the
 * library uses, so that the portable sources compile unchanged. Only what
 * the library needs is here. The definitions come from whoever links the
 * library: the fake kernel of the unit tests.
 */
#ifndef ZQ_NATIVE_KERNEL_H
#define ZQ_NATIVE_KERNEL_H

#include <stdint.h>

typedef void *HANDLE;
typedef uint32_t DWORD;
typedef int BOOL;
typedef void *LPVOID;
typedef const char *LPCSTR;
typedef struct zq_native_overlapped *LPOVERLAPPED;
typedef struct zq_native_security_attributes *LPSECURITY_ATTRIBUTES;

#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_BUSY 170u

#define METHOD_BUFFERED 0u
#define FILE_ANY_ACCESS 0u
#define FILE_READ_ACCESS 1u
#define FILE_WRITE_ACCESS 2u
#define CTL_CODE(type, function, method, access)                                                   \
    (((DWORD)(type) << 16) | ((DWORD)(access) << 14) | ((DWORD)(function) << 2) | (DWORD)(method))

#ifdef __cplusplus
extern "C" {
#endif

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                     DWORD out_size, DWORD *bytes_returned, LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);
DWORD GetLastError(void);
void Sleep(DWORD milliseconds);

#ifdef __cplusplus
}
#endif

#endif
