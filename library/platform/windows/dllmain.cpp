// Library entry. The library registers with no host class library and
// creates nothing at load: the control object comes from InitIoctl.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
