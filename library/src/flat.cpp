// The flat interface: plain functions over the one library-wide control
// object. They only forward; with no object (before InitIoctl, after
// EndIoctl, or when it could not be allocated) they return 0 and send
// nothing.
#include "internal.h"
#include "zq_ioc.h"
#include "zq_ioctl.h"

namespace {
CZQ_Ioctl *g_pIoctl = nullptr;
} // namespace

extern "C" {

// A second InitIoctl keeps the existing object: replacing it would leak it
// and lose the handle it holds.
void ZQ_CALL InitIoctl(void) {
    if (g_pIoctl)
        return;
    void *memory = zq::allocate(sizeof(CZQ_Ioctl));
    if (memory)
        g_pIoctl = new (memory) CZQ_Ioctl;
}

// The driver handle stays open; callers close it with CloseDrvHandle first.
void ZQ_CALL EndIoctl(void) {
    delete g_pIoctl;
    g_pIoctl = nullptr;
}

// Writes the handle the object now holds: the new one, or the invalid handle
// value when the open failed (or there is no object to open it).
int ZQ_CALL GetDrvHandle(HANDLE *handle) {
    int result = g_pIoctl ? g_pIoctl->GetDrvHandle() : 1;
    if (handle)
        *handle = g_pIoctl ? g_pIoctl->m_hDriver : INVALID_HANDLE_VALUE;
    return result;
}
int ZQ_CALL CloseDrvHandle(void) {
    return g_pIoctl ? g_pIoctl->CloseDrvHandle() : 0;
}
int ZQ_CALL GetDrvVersion(int *major, int *minor) {
    return g_pIoctl ? g_pIoctl->GetDrvVersion(major, minor) : 0;
}
int ZQ_CALL SetWarningOut(int output, int state) {
    return g_pIoctl ? g_pIoctl->SetWarningOut(output, state) : 0;
}
int ZQ_CALL GetWarningOut(int output, int *state) {
    return g_pIoctl ? g_pIoctl->GetWarningOut(output, state) : 0;
}
int ZQ_CALL SetWarningDOUT(int state) {
    return g_pIoctl ? g_pIoctl->SetWarningDOUT(state) : 0;
}
int ZQ_CALL GetWarningDOUT(int *state) {
    return g_pIoctl ? g_pIoctl->GetWarningDOUT(state) : 0;
}
int ZQ_CALL GetUniversalIn(int input, int *value) {
    return g_pIoctl ? g_pIoctl->GetUniversalIn(input, value) : 0;
}
int ZQ_CALL ClearUniversalIn(int input) {
    return g_pIoctl ? g_pIoctl->ClearUniversalIn(input) : 0;
}
int ZQ_CALL SetUniversalInMask(int input, int mask) {
    return g_pIoctl ? g_pIoctl->SetUniversalInMask(input, mask) : 0;
}
int ZQ_CALL GetUniversalInMask(int input, int *mask) {
    return g_pIoctl ? g_pIoctl->GetUniversalInMask(input, mask) : 0;
}
int ZQ_CALL SetResetMask(int mask) {
    return g_pIoctl ? g_pIoctl->SetResetMask(mask) : 0;
}
int ZQ_CALL GetResetMask(int *mask) {
    return g_pIoctl ? g_pIoctl->GetResetMask(mask) : 0;
}
int ZQ_CALL SetIdeErr(int flag) {
    return g_pIoctl ? g_pIoctl->SetIdeErr(flag) : 0;
}
int ZQ_CALL GetIdeErr(int *flag) {
    return g_pIoctl ? g_pIoctl->GetIdeErr(flag) : 0;
}
int ZQ_CALL GetIdeErrHard(int bit, int *value) {
    return g_pIoctl ? g_pIoctl->GetIdeErrHard(bit, value) : 0;
}
int ZQ_CALL StartInsideBuzzer(int first, int second) {
    return g_pIoctl ? g_pIoctl->StartInsideBuzzer(first, second) : 0;
}
int ZQ_CALL StopInsideBuzzer(void) {
    return g_pIoctl ? g_pIoctl->StopInsideBuzzer() : 0;
}
int ZQ_CALL ChkInsideBuzzer(int *status) {
    return g_pIoctl ? g_pIoctl->ChkInsideBuzzer(status) : 0;
}
int ZQ_CALL GetVoltParam(int item, int *first, int *second) {
    return g_pIoctl ? g_pIoctl->GetVoltParam(item, first, second) : 0;
}
int ZQ_CALL GetCurrentVolt(int item, int *millivolts) {
    return g_pIoctl ? g_pIoctl->GetCurrentVolt(item, millivolts) : 0;
}
int ZQ_CALL GetFanParam(int item, int *rpm) {
    return g_pIoctl ? g_pIoctl->GetFanParam(item, rpm) : 0;
}
int ZQ_CALL GetCurrentFan(int item, int *rpm) {
    return g_pIoctl ? g_pIoctl->GetCurrentFan(item, rpm) : 0;
}
int ZQ_CALL GetTempParam(int item, int *celsius) {
    return g_pIoctl ? g_pIoctl->GetTempParam(item, celsius) : 0;
}
int ZQ_CALL GetCurrentTemp(int item, int *celsius) {
    return g_pIoctl ? g_pIoctl->GetCurrentTemp(item, celsius) : 0;
}
int ZQ_CALL SetWdtCounter(int counter) {
    return g_pIoctl ? g_pIoctl->SetWdtCounter(counter) : 0;
}
int ZQ_CALL GetWdtCounter(int *counter) {
    return g_pIoctl ? g_pIoctl->GetWdtCounter(counter) : 0;
}
int ZQ_CALL SetWdtMask(int mask, int setting) {
    return g_pIoctl ? g_pIoctl->SetWdtMask(mask, setting) : 0;
}
int ZQ_CALL GetWdtMask(int mask, int *setting) {
    return g_pIoctl ? g_pIoctl->GetWdtMask(mask, setting) : 0;
}
int ZQ_CALL StartWdt(void) {
    return g_pIoctl ? g_pIoctl->StartWdt() : 0;
}
int ZQ_CALL StopWdt(void) {
    return g_pIoctl ? g_pIoctl->StopWdt() : 0;
}
int ZQ_CALL RestartWdt(void) {
    return g_pIoctl ? g_pIoctl->RestartWdt() : 0;
}
int ZQ_CALL RunningWdt(int *running) {
    return g_pIoctl ? g_pIoctl->RunningWdt(running) : 0;
}
int ZQ_CALL GetWdtTimeout(int *timeout) {
    return g_pIoctl ? g_pIoctl->GetWdtTimeout(timeout) : 0;
}
int ZQ_CALL ClearWdtTimeout(void) {
    return g_pIoctl ? g_pIoctl->ClearWdtTimeout() : 0;
}
int ZQ_CALL GetMonitorSetup(int item, int *set) {
    return g_pIoctl ? g_pIoctl->GetMonitorSetup(item, set) : 0;
}
int ZQ_CALL GetEvent(int item, int *pending) {
    return g_pIoctl ? g_pIoctl->GetEvent(item, pending) : 0;
}
int ZQ_CALL ClearEvent(int item) {
    return g_pIoctl ? g_pIoctl->ClearEvent(item) : 0;
}
}
