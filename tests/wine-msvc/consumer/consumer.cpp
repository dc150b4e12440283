// The exported classes from C++, with no driver loaded.
#include "zq_convert.h"
#include "zq_ioctl.h"

extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned code);

namespace {
bool absent_as_documented() {
    CZQ_Temp temp;
    int celsius = 0;
    // 0xD8 is 216 - 256 = -40 as a signed byte.
    temp.Calc(0xD8, &celsius);
    CZQ_Volt volt;
    int mv = 0;
    volt.Calc(3, 10, &mv);
    CZQ_Ioctl io;
    int opened = io.GetDrvHandle();
    // The cast through long sign-extends -1 to pointer width, matching INVALID_HANDLE_VALUE on 32
    // and 64 bits.
    return celsius == -40 && mv == -266 && opened == 1 && io.m_hDriver == (HANDLE)(long)-1;
}
} // namespace

extern "C" void __cdecl mainCRTStartup() {
    ExitProcess(absent_as_documented() ? 0 : 1);
}
