// Fans (items 6..8, 16-bit counts, low byte first) and temperatures (items
// 9..11, signed bytes of whole degrees Celsius). The parameter and the
// reading of each share one layout, so each pair shares one decoder.
#include "internal.h"
#include "zq_convert.h"
#include "zq_ioctl.h"

namespace {

template <zq::TraceHook trace> int read_fan(CZQ_Ioctl &io, zq_request r, int item, int *rpm) {
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = zq::request<trace>(io, r, nullptr, reply);
    const unsigned char *word = reply + 2 * (item - ZQ_FAN_FIRST);
    int count = word[0] | (word[1] << 8);
    *rpm = 0;
    if (count != 0) {
        CZQ_Fan fan;
        fan.Calc(count, rpm);
    }
    return result;
}

// The parameter reply has a two-byte slot per sensor of which only the first
// byte is the value; the reading reply has one byte per sensor.
template <zq::TraceHook trace>
int read_temp(CZQ_Ioctl &io, zq_request r, const unsigned char *offsets, int item, int *celsius) {
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = zq::request<trace>(io, r, nullptr, reply);
    CZQ_Temp temp;
    temp.Calc(reply[offsets[item - ZQ_TEMP_FIRST]], celsius);
    return result;
}

} // namespace

int CZQ_Ioctl::GetFanParam(int item, int *rpm) {
    if (!zq::accept_getter(rpm, item, ZQ_FAN_FIRST, ZQ_FAN_LAST))
        return 0;
    return read_fan<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_FAN_PARAM, item, rpm);
}

int CZQ_Ioctl::GetCurrentFan(int item, int *rpm) {
    if (!zq::accept_getter(rpm, item, ZQ_FAN_FIRST, ZQ_FAN_LAST))
        return 0;
    return read_fan<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_CURRENT_FAN, item, rpm);
}

int CZQ_Ioctl::GetTempParam(int item, int *celsius) {
    if (!zq::accept_getter(celsius, item, ZQ_TEMP_FIRST, ZQ_TEMP_LAST))
        return 0;
    return read_temp<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_TEMP_PARAM, zq_temp_param_offset,
                                             item, celsius);
}

int CZQ_Ioctl::GetCurrentTemp(int item, int *celsius) {
    if (!zq::accept_getter(celsius, item, ZQ_TEMP_FIRST, ZQ_TEMP_LAST))
        return 0;
    return read_temp<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_CURRENT_TEMP, zq_temp_reading_offset,
                                             item, celsius);
}
