// The exported classes from C++, with no driver loaded.
#include <stdio.h>

#include "zq_convert.h"
#include "zq_ioctl.h"

int main() {
    CZQ_Temp temp;
    int celsius = 0;
    temp.Calc(0xD8, &celsius);
    CZQ_Ioctl io;
    int opened = io.GetDrvHandle();
    printf("CZQ_Temp::Calc(0xD8)=%d GetDrvHandle=%d\n", celsius, opened);
    return celsius == -40 && opened == 1 && io.m_hDriver == INVALID_HANDLE_VALUE ? 0 : 1;
}
