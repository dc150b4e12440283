// The public headers after <windows.h> (a stand-in: see stub/windows.h).
#include <windows.h>

#include "zq_convert.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

int zq_headers_after_windows() {
    CZQ_Ioctl io;
    HANDLE handle = INVALID_HANDLE_VALUE;
    LPOVERLAPPED overlapped = io.m_lpOverlapped;
    return GetDrvHandle(&handle) + (overlapped != 0);
}
