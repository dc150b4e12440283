// The public headers on their own, in C++: no <windows.h> before them.
#include "zq_convert.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

int zq_headers_alone_cpp() {
    CZQ_Ioctl io;
    return io.GetDrvHandle();
}
