// The watchdog timer. The library only checks ranges and passes bytes; the
// counter's unit, the effect of masks 2 and 3 and the encoding of the running
// and time-out bytes belong to the driver.
#include "internal.h"
#include "zq_ioctl.h"

using zq::in_range;
using zq::low_byte;

int CZQ_Ioctl::SetWdtCounter(int counter) {
    // The monitor does not accept counts below 5.
    if (!in_range(counter, 5, 255))
        return 0;
    unsigned char in[1] = {low_byte(counter)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_WDT_COUNTER, in, nullptr);
}

int CZQ_Ioctl::GetWdtCounter(int *counter) {
    if (!counter)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_WDT_COUNTER, nullptr, counter);
}

int CZQ_Ioctl::SetWdtMask(int mask, int setting) {
    if (!in_range(mask, 2, 3) || !in_range(setting, 0, 1))
        return 0;
    unsigned char in[2] = {low_byte(mask), low_byte(setting)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_WDT_MASK, in, nullptr);
}

int CZQ_Ioctl::GetWdtMask(int mask, int *setting) {
    if (!zq::accept_getter(setting, mask, 2, 3))
        return 0;
    unsigned char in[1] = {low_byte(mask)};
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_WDT_MASK, in, setting);
}

int CZQ_Ioctl::StartWdt() {
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_START_WDT, nullptr, nullptr);
}
int CZQ_Ioctl::StopWdt() {
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_STOP_WDT, nullptr, nullptr);
}
int CZQ_Ioctl::RestartWdt() {
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_RESTART_WDT, nullptr, nullptr);
}

int CZQ_Ioctl::RunningWdt(int *running) {
    if (!running)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_RUNNING_WDT, nullptr, running);
}

int CZQ_Ioctl::GetWdtTimeout(int *timeout) {
    if (!timeout)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_WDT_TIMEOUT, nullptr, timeout);
}

int CZQ_Ioctl::ClearWdtTimeout() {
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_CLEAR_WDT_TIMEOUT, nullptr, nullptr);
}
