// Fans (items 6..8, 16-bit counts, low byte first) and temperatures (items
// 9..11, signed bytes of whole degrees Celsius).
#include "ops.h"
#include "zq_convert.h"
#include "zq_ioctl.h"

namespace {
const int kFirstFan = 6;
const int kFirstTemp = 9;

int fan_rpm(const unsigned char *reply, int item) {
    const unsigned char *word = reply + 2 * (item - kFirstFan);
    int count = word[0] | (word[1] << 8);
    if (count == 0)
        return 0;
    CZQ_Fan fan;
    int rpm = 0;
    fan.Calc(count, &rpm);
    return rpm;
}

int celsius(unsigned char raw) {
    CZQ_Temp temp;
    int value = 0;
    temp.Calc(raw, &value);
    return value;
}
} // namespace

int CZQ_Ioctl::GetFanParam(int item, int *rpm) {
    if (!zq::accept_getter(rpm, item, 6, 8))
        return 0;
    unsigned char reply[6];
    int result = Request(ZQ_REQ_GET_FAN_PARAM, nullptr, reply);
    *rpm = fan_rpm(reply, item);
    return result;
}

int CZQ_Ioctl::GetCurrentFan(int item, int *rpm) {
    if (!zq::accept_getter(rpm, item, 6, 8))
        return 0;
    unsigned char reply[6];
    int result = Request(ZQ_REQ_GET_CURRENT_FAN, nullptr, reply);
    *rpm = fan_rpm(reply, item);
    return result;
}

// The parameter reply has a two-byte slot per sensor of which only the first
// byte is the value; the reading reply has one byte per sensor.
int CZQ_Ioctl::GetTempParam(int item, int *value) {
    if (!zq::accept_getter(value, item, 9, 11))
        return 0;
    unsigned char reply[6];
    int result = Request(ZQ_REQ_GET_TEMP_PARAM, nullptr, reply);
    *value = celsius(reply[zq_temp_param_offset[item - kFirstTemp]]);
    return result;
}

int CZQ_Ioctl::GetCurrentTemp(int item, int *value) {
    if (!zq::accept_getter(value, item, 9, 11))
        return 0;
    unsigned char reply[3];
    int result = Request(ZQ_REQ_GET_CURRENT_TEMP, nullptr, reply);
    *value = celsius(reply[zq_temp_reading_offset[item - kFirstTemp]]);
    return result;
}
