// Setup bits and event bits of the monitored items. Both readers fetch the
// whole bit set and test one bit; the bit positions are the protocol's
// tables.
#include "internal.h"
#include "zq_ioctl.h"

int CZQ_Ioctl::GetMonitorSetup(int item, int *set) {
    if (!zq::accept_getter(set, item, 0, ZQ_SETUP_ITEMS - 1))
        return 0;
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result =
        zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_MONITOR_SETUP, nullptr, reply);
    const zq_bit &bit = zq_setup_bits[item];
    *set = ChkIoctlData(reply[bit.byte] & bit.mask, bit.mask);
    return result;
}

int CZQ_Ioctl::GetEvent(int item, int *pending) {
    if (!zq::accept_getter(pending, item, 0, ZQ_EVENT_ITEMS - 1))
        return 0;
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_EVENT, nullptr, reply);
    const zq_bit &bit = zq_event_bits[item];
    *pending = ChkIoctlData(reply[bit.byte] & bit.mask, bit.mask);
    return result;
}

// The universal inputs and the watchdog keep their own latched state behind
// their event bits; that is cleared first. Its result is not reported: the
// event clear is sent whatever it returned.
int CZQ_Ioctl::ClearEvent(int item) {
    unsigned char in[4] = {0, 0, 0, 0};
    if (!zq::in_range(item, 0, ZQ_EVENT_ITEMS - 1))
        return 0;
    if (zq::in_range(item, ZQ_EVENT_UIN_FIRST, ZQ_EVENT_UIN_LAST))
        ClearUniversalIn(item - ZQ_EVENT_UIN_FIRST + 1);
    else if (item == ZQ_EVENT_WDT)
        ClearWdtTimeout();
    const zq_bit &bit = zq_event_bits[item];
    in[bit.byte] = bit.mask;
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_CLEAR_EVENT, in, nullptr);
}
