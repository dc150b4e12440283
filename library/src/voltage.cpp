// Voltage monitoring: six rails, items 0..5. The driver reports seven
// slots (item 5 first, an unused slot 1, item 4 before item 3); the slot of
// each item is in the protocol table.
#include "internal.h"
#include "zq_convert.h"
#include "zq_ioctl.h"

using zq::kRejected;

namespace {
// A raw 0 means "no reading" and is reported as 0 on every rail, also on
// the negative ones.
int millivolts(CZQ_Volt &volt, int item, unsigned char raw) {
    if (raw == 0)
        return 0;
    int value = 0;
    volt.Calc(item, raw, &value);
    return value;
}
} // namespace

int CZQ_Ioctl::GetVoltParam(int item, int *first, int *second) {
    if (!first || !second)
        return 0;
    if (!zq::in_range(item, ZQ_VOLT_FIRST, ZQ_VOLT_LAST)) {
        *first = kRejected;
        *second = kRejected;
        return 0;
    }
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_VOLT_PARAM, nullptr, reply);
    const unsigned char *pair = reply + 2 * zq_volt_slot[item];
    CZQ_Volt volt;
    *first = millivolts(volt, item, pair[0]);
    *second = millivolts(volt, item, pair[1]);
    return result;
}

int CZQ_Ioctl::GetCurrentVolt(int item, int *reading) {
    if (!zq::accept_getter(reading, item, ZQ_VOLT_FIRST, ZQ_VOLT_LAST))
        return 0;
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result =
        zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_CURRENT_VOLT, nullptr, reply);
    CZQ_Volt volt;
    *reading = millivolts(volt, item, reply[zq_volt_slot[item]]);
    return result;
}
