// The converter classes called as a program calls them, and the rails'
// arithmetic in double precision, for the conversion tests.
#pragma once

#include "zq_convert.h"

// What CZQ_Volt::Calc writes for one rail's raw count.
inline int volt(int item, int raw) {
    CZQ_Volt v;
    int mv = 12345;
    v.Calc(item, raw, &mv);
    return mv;
}

// What CZQ_Fan::Calc writes for one fan count.
inline int fan(int count) {
    CZQ_Fan f;
    int rpm = 12345;
    f.Calc(count, &rpm);
    return rpm;
}

// The monitor's figures: 16 mV a count, then the rail's divider.
inline double volt_product(int item, int raw) {
    const double factor[6] = {1.0, 1.6800000000000002, 4.0, -1.6666666666666667, -4.0, 1.0};
    return raw * 0.016 * factor[item] * 1000.0;
}
