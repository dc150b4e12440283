/*
 * The flat interface of ZQ_IOC: 40 plain functions over one library-wide
 * control object, for callers that bind functions by name at run time.
 *
 * Order of use: InitIoctl, GetDrvHandle, any operations, CloseDrvHandle,
 * EndIoctl. Every argument is a 32-bit integer by value or the address of
 * one the caller owns; nothing is allocated across the boundary. Use it from
 * one thread at a time: all functions share one request record.
 *
 * Outside that order the functions are safe: before InitIoctl or after
 * EndIoctl every function returns 0 and sends nothing (GetDrvHandle returns
 * 1 and writes the invalid handle value). With no handle held (before
 * GetDrvHandle, after a failed open, after CloseDrvHandle) nothing is sent
 * either: DeviceIoControl is not called and the result is 0, as a failed
 * request would give. A getter given a null out-parameter returns 0 and
 * sends nothing; GetDrvHandle(NULL) still opens the device and returns 0 or
 * 1, it only writes no handle.
 *
 * CloseDrvHandle returns CloseHandle's result and forgets the handle either
 * way: a refused close means the caller closed the handle itself, and the
 * value may already name another object.
 *
 * Compiles as C and as C++.
 */
#ifndef ZQ_IOC_H
#define ZQ_IOC_H

#include "zq_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

ZQ_FLAT_API void ZQ_CALL InitIoctl(void);
ZQ_FLAT_API void ZQ_CALL EndIoctl(void);

ZQ_FLAT_API int ZQ_CALL GetDrvHandle(HANDLE *handle);
ZQ_FLAT_API int ZQ_CALL CloseDrvHandle(void);
ZQ_FLAT_API int ZQ_CALL GetDrvVersion(int *major, int *minor);

ZQ_FLAT_API int ZQ_CALL SetWarningOut(int output, int state);
ZQ_FLAT_API int ZQ_CALL GetWarningOut(int output, int *state);
ZQ_FLAT_API int ZQ_CALL SetWarningDOUT(int state);
ZQ_FLAT_API int ZQ_CALL GetWarningDOUT(int *state);
ZQ_FLAT_API int ZQ_CALL GetUniversalIn(int input, int *value);
ZQ_FLAT_API int ZQ_CALL ClearUniversalIn(int input);
ZQ_FLAT_API int ZQ_CALL SetUniversalInMask(int input, int mask);
ZQ_FLAT_API int ZQ_CALL GetUniversalInMask(int input, int *mask);
ZQ_FLAT_API int ZQ_CALL SetResetMask(int mask);
ZQ_FLAT_API int ZQ_CALL GetResetMask(int *mask);
ZQ_FLAT_API int ZQ_CALL SetIdeErr(int flag);
ZQ_FLAT_API int ZQ_CALL GetIdeErr(int *flag);
ZQ_FLAT_API int ZQ_CALL GetIdeErrHard(int bit, int *value);
ZQ_FLAT_API int ZQ_CALL StartInsideBuzzer(int first, int second);
ZQ_FLAT_API int ZQ_CALL StopInsideBuzzer(void);
ZQ_FLAT_API int ZQ_CALL ChkInsideBuzzer(int *status);

ZQ_FLAT_API int ZQ_CALL GetVoltParam(int item, int *first, int *second);
ZQ_FLAT_API int ZQ_CALL GetCurrentVolt(int item, int *millivolts);

ZQ_FLAT_API int ZQ_CALL GetFanParam(int item, int *rpm);
ZQ_FLAT_API int ZQ_CALL GetCurrentFan(int item, int *rpm);
ZQ_FLAT_API int ZQ_CALL GetTempParam(int item, int *celsius);
ZQ_FLAT_API int ZQ_CALL GetCurrentTemp(int item, int *celsius);

ZQ_FLAT_API int ZQ_CALL SetWdtCounter(int counter);
ZQ_FLAT_API int ZQ_CALL GetWdtCounter(int *counter);
ZQ_FLAT_API int ZQ_CALL SetWdtMask(int mask, int setting);
ZQ_FLAT_API int ZQ_CALL GetWdtMask(int mask, int *setting);
ZQ_FLAT_API int ZQ_CALL StartWdt(void);
ZQ_FLAT_API int ZQ_CALL StopWdt(void);
ZQ_FLAT_API int ZQ_CALL RestartWdt(void);
ZQ_FLAT_API int ZQ_CALL RunningWdt(int *running);
ZQ_FLAT_API int ZQ_CALL GetWdtTimeout(int *timeout);
ZQ_FLAT_API int ZQ_CALL ClearWdtTimeout(void);

ZQ_FLAT_API int ZQ_CALL GetMonitorSetup(int item, int *set);
ZQ_FLAT_API int ZQ_CALL GetEvent(int item, int *pending);
ZQ_FLAT_API int ZQ_CALL ClearEvent(int item);

#ifdef __cplusplus
}
#endif

#endif
