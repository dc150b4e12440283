// Converters from raw register values to millivolts, revolutions per
// minute and degrees Celsius.
#include "zq_convert.h"

#include "internal.h"

#include <limits.h>

namespace {
// Rounding to two decimals reaches the next whole number only when the
// fraction's magnitude is 0.995 or more. 0.995 is no double: the nearest one
// lies just below it, so "more than that double" is the same test on every
// double, and the fraction of a double is itself exact.
const double kCarry = 0.995;
} // namespace

int zq_truncate2(double value) {
    // NaN and values beyond the 32-bit range are pinned to 0 and to the
    // nearest bound.
    if (value != value)
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    // Strictly inside the range, so the carry cannot overflow; the
    // conversion is the plain 32-bit one (no run-time helper on i686).
    int whole = static_cast<int>(value);
    double fraction = value - whole;
    if (fraction > kCarry)
        ++whole;
    else if (fraction < -kCarry)
        --whole;
    return whole;
}

CZQ_Volt::CZQ_Volt() {}
CZQ_Volt::CZQ_Volt(const CZQ_Volt &) {}
CZQ_Volt &CZQ_Volt::operator=(const CZQ_Volt &) {
    return *this;
}
CZQ_Volt::~CZQ_Volt() {}

// One count is 16 mV at the monitor's input; each rail reaches it through
// its own divider (or inverting stage for the negative rails).
void CZQ_Volt::Calc(int item, int raw, int *millivolts) {
    // 1.68 is held one step above the nearest double; no raw byte can tell
    // the two apart, but callers of Calc with larger values get the
    // monitor's own figures.
    static const double kFactor[6] = {1.0, 1.6800000000000002, 4.0, -5.0 / 3.0, -4.0, 1.0};
    if (item < 0 || item > 5) {
        *millivolts = -999;
        return;
    }
    *millivolts = zq_truncate2(raw * 0.016 * kFactor[item] * 1000.0);
}

CZQ_Fan::CZQ_Fan() {}
CZQ_Fan::CZQ_Fan(const CZQ_Fan &) {}
CZQ_Fan &CZQ_Fan::operator=(const CZQ_Fan &) {
    return *this;
}
CZQ_Fan::~CZQ_Fan() {}

// The count is the length of one fan revolution in ticks of the monitor's
// tachometer clock, so the speed is inversely proportional to it. At 2700 rpm
// and below (counts of 500 and more) the fan is reported as stopped.
void CZQ_Fan::Calc(int count, int *rpm) {
    if (count == 0) {
        *rpm = 0;
        return;
    }
    double speed = 1350000.0 / count;
    if (speed <= 2700.0)
        speed = 0.0;
    *rpm = zq_truncate2(speed);
}

CZQ_Temp::CZQ_Temp() {}
CZQ_Temp::CZQ_Temp(const CZQ_Temp &) {}
CZQ_Temp &CZQ_Temp::operator=(const CZQ_Temp &) {
    return *this;
}
CZQ_Temp::~CZQ_Temp() {}

void CZQ_Temp::Calc(unsigned char raw, int *celsius) {
    *celsius = static_cast<signed char>(raw);
}
