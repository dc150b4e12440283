/* The flat interface's header after <windows.h> (a stand-in), in C. */
#include <windows.h>

#include "zq_ioc.h"

int zq_headers_after_windows_c(void) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    return GetDrvHandle(&handle);
}
