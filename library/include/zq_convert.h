/*
 * Converters from raw monitor register values to engineering units.
 * Stateless; any thread may use them.
 */
#ifndef ZQ_CONVERT_H
#define ZQ_CONVERT_H

#include "zq_platform.h"

/* Raw voltage count (0.016 V a count) of item 0..5 to millivolts, scaled by
 * the item's divider. An item outside 0..5 gives -999. */
class ZQ_CLASS_API CZQ_Volt {
public:
    CZQ_Volt();
    CZQ_Volt(const CZQ_Volt &other);
    CZQ_Volt &operator=(const CZQ_Volt &other);
    virtual ~CZQ_Volt();
    void Calc(int item, int raw, int *millivolts);
};

/* Fan tachometer count to revolutions per minute: 1350000 / count, and 0
 * for a count of 0 or any speed of 2700 or less. */
class ZQ_CLASS_API CZQ_Fan {
public:
    CZQ_Fan();
    CZQ_Fan(const CZQ_Fan &other);
    CZQ_Fan &operator=(const CZQ_Fan &other);
    virtual ~CZQ_Fan();
    void Calc(int count, int *rpm);
};

/* Temperature register, a signed byte of whole degrees Celsius. */
class ZQ_CLASS_API CZQ_Temp {
public:
    CZQ_Temp();
    CZQ_Temp(const CZQ_Temp &other);
    CZQ_Temp &operator=(const CZQ_Temp &other);
    virtual ~CZQ_Temp();
    void Calc(unsigned char raw, int *celsius);
};

#endif
