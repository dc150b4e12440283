/* Flat interface from C, with no driver loaded: exit 0 when the library
 * reports the driver absent the documented way. */
#include <stdio.h>

#include "zq_ioc.h"

int main(void) {
    HANDLE h = NULL;
    int major = 0, minor = 0, opened, version;
    InitIoctl();
    opened = GetDrvHandle(&h);
    version = GetDrvVersion(&major, &minor);
    EndIoctl();
    printf("GetDrvHandle=%d handle=%ld GetDrvVersion=%d\n", opened, (long)(INT_PTR)h, version);
    return opened == 1 && h == INVALID_HANDLE_VALUE && version == 0 ? 0 : 1;
}
