// The public headers first, <windows.h> (a stand-in) after them.
#include "zq_convert.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

#include <windows.h>

int zq_headers_before_windows() {
    HANDLE handle = INVALID_HANDLE_VALUE;
    return GetDrvHandle(&handle);
}
