/* The public headers on their own, in C: no <windows.h> before them. */
#include "zq_ioc.h"

int zq_headers_alone_c(void) {
    HANDLE handle = 0;
    DWORD size = sizeof(LPOVERLAPPED);
    return GetDrvHandle(&handle) + (int)size;
}
