// A kernel that answers every request at once: success, and a fixed
// pattern in the reply so that every decoder and converter runs. It records
// nothing and allocates nothing, unlike the tests' fake kernel, so what a
// benchmark measures is the library's own cost. Kept in its own file so the
// compiler cannot inline it into the callers.
#include "zq_platform.h"

#include <string.h>

extern "C" {

HANDLE CreateFileA(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    return reinterpret_cast<HANDLE>(0x44);
}

// 0x40 in every byte: voltages of raw 64, temperatures of 64 degrees, fan
// counts of 0x4040 (converted, then reported as stopped), bits set.
BOOL DeviceIoControl(HANDLE, DWORD, LPVOID, DWORD, LPVOID out, DWORD out_size, DWORD *returned,
                     LPOVERLAPPED) {
    if (out)
        memset(out, 0x40, out_size);
    if (returned)
        *returned = out_size;
    return 1;
}

BOOL CloseHandle(HANDLE) {
    return 1;
}
DWORD GetLastError(void) {
    return 0;
}
void Sleep(DWORD) {}
}
