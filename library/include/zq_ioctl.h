/*
 * The request channel and the control object.
 *
 * CZQ_Iocall holds the parameters of one device I/O control request and
 * sends it; CZQ_Ioctl opens the monitor driver and carries every monitor
 * operation. One object is used by one thread at a time: every operation
 * fills the same request record and then sends it.
 *
 * Results: nonzero when the driver request succeeded (the kernel's own value,
 * not reduced to 1), 0 when it failed or an argument was out of range. A
 * getter given an out-of-range item, channel or selector writes -999 to its
 * out-parameters. GetDrvHandle alone returns 0 for success and 1 for failure.
 * With no handle held (before GetDrvHandle, after a failed open, after
 * CloseDrvHandle) nothing is sent: DeviceIoControl is not called and the
 * result is 0. CloseDrvHandle returns CloseHandle's result and forgets the
 * handle whether the close succeeded or not.
 */
#ifndef ZQ_IOCTL_H
#define ZQ_IOCTL_H

#include "zq_platform.h"

class ZQ_CLASS_API CZQ_Iocall {
public:
    CZQ_Iocall();
    CZQ_Iocall(const CZQ_Iocall &other);
    CZQ_Iocall &operator=(const CZQ_Iocall &other);
    virtual ~CZQ_Iocall();

    /* Sends the request the record describes, retrying while the driver
     * answers busy. Returns the last DeviceIoControl result unchanged. */
    int CommDev();

    /* The request record: DeviceIoControl's parameters, last first. */
    LPOVERLAPPED m_lpOverlapped;
    DWORD m_dwBytesReturned;
    DWORD m_nOutBufferSize;
    LPVOID m_lpOutBuffer;
    DWORD m_nInBufferSize;
    LPVOID m_lpInBuffer;
    DWORD m_dwIoControlCode;
    HANDLE m_hDevice;
};

class ZQ_CLASS_API CZQ_Ioctl : public CZQ_Iocall {
public:
    CZQ_Ioctl();
    CZQ_Ioctl(const CZQ_Ioctl &other);
    CZQ_Ioctl &operator=(const CZQ_Ioctl &other);
    virtual ~CZQ_Ioctl();

    /* Driver handle. GetDrvHandle: 0 opened, 1 not. */
    int GetDrvHandle();
    int CloseDrvHandle();
    int GetDrvVersion(int *major, int *minor);

    /* Warning outputs (1..3, 1 is DOUT), universal inputs (1..2), reset
     * mask, IDE error flag, internal buzzer. */
    int SetWarningOut(int output, int state);
    int GetWarningOut(int output, int *state);
    int SetWarningDOUT(int state);
    int GetWarningDOUT(int *state);
    void SetWarningOutMask();
    void GetWarningOutMask();
    int GetUniversalIn(int input, int *value);
    int ClearUniversalIn(int input);
    int SetUniversalInMask(int input, int mask);
    int GetUniversalInMask(int input, int *mask);
    int SetResetMask(int mask);
    int GetResetMask(int *mask);
    int SetIdeErr(int flag);
    int GetIdeErr(int *flag);
    int GetIdeErrHard(int bit, int *value);
    int StartInsideBuzzer(int first, int second);
    int StopInsideBuzzer();
    int ChkInsideBuzzer(int *status);

    /* Voltages, items 0..5, in millivolts. */
    int GetVoltParam(int item, int *first, int *second);
    int GetCurrentVolt(int item, int *millivolts);

    /* Fans, items 6..8, in revolutions per minute; temperatures, items
     * 9..11, in degrees Celsius. */
    int GetFanParam(int item, int *rpm);
    int GetCurrentFan(int item, int *rpm);
    int GetTempParam(int item, int *celsius);
    int GetCurrentTemp(int item, int *celsius);

    /* Watchdog: counter 5..255, mask number 2..3, setting 0..1. */
    int SetWdtCounter(int counter);
    int GetWdtCounter(int *counter);
    int SetWdtMask(int mask, int setting);
    int GetWdtMask(int mask, int *setting);
    int StartWdt();
    int StopWdt();
    int RestartWdt();
    int RunningWdt(int *running);
    int GetWdtTimeout(int *timeout);
    int ClearWdtTimeout();

    /* Setup bits (items 0..11) and event bits (items 0..13: 11 and 12 the
     * universal inputs, 13 the watchdog time-out). */
    int GetMonitorSetup(int item, int *set);
    int GetEvent(int item, int *pending);
    int ClearEvent(int item);

    HANDLE m_hDriver;

protected:
    /* 1 when the two bytes are equal; used as a bit test on reply bytes. */
    int ChkIoctlData(unsigned char value, unsigned char expected);

private:
    /* Trace hooks: bracket every open, close and request. They have no
     * visible effect; FileOutput always returns 1. */
    int FileOutput(char *name, int result, int phase, int driver_request);
    void SetNowTime(char *buffer);
};

#endif
