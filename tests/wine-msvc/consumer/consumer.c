/* Flat interface from C, with no driver loaded: exit status 0 when the
 * library reports the driver absent the documented way. */
#include "zq_ioc.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

void __cdecl mainCRTStartup(void) {
    HANDLE handle = 0;
    int major = 0, minor = 0, opened, version;
    InitIoctl();
    opened = GetDrvHandle(&handle);
    version = GetDrvVersion(&major, &minor);
    EndIoctl();
    ExitProcess(opened == 1 && handle == (HANDLE)(long)-1 && version == 0 ? 0 : 1);
}
