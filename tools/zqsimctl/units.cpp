/*
 * Translates between sensor names or values with units and the register numbers and raw counts
 * behind them. A name is resolved through the families table into a Sensor, whose kind and item
 * then steer the conversions. Text becomes an integer in millionths of a unit, and nearest_raw
 * finds a raw value for it by running the library's own converters over the kind's whole raw
 * range. The opposite path goes from a raw value through reading to format_reading. Nothing here
 * keeps state between calls, and the table is constant.
 */
#include "units.h"

#include "zq_convert.h"
#include "zq_requests.h"

#include <stdio.h>
#include <string.h>

namespace simctl {

namespace {

const int64_t kMillion = 1000000;

// The tachometer's clock: a fan at S rpm gives a count of 1350000 / S.
const int64_t kTachometer = 1350000;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The loop ends at the first terminator, so the last comparison is true only if both texts ended
// together; "m" against "mV" fails there.
bool same_text(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

// The number is the digit written in the name, the item is the library's index; first_number and
// first_item tie the two together.
struct Family {
    const char *prefix;
    Kind kind;
    int first_number, first_item, count;
    bool has_min, has_max;
};

// The order matters: family_of picks rows by the fixed positions 0, 1 and 2.
const Family families[] = {
    {"in", Kind::volt, 0, ZQ_VOLT_FIRST, ZQ_VOLT_COUNT, true, true},
    {"fan", Kind::fan, 1, ZQ_FAN_FIRST, ZQ_FAN_COUNT, true, false},
    {"temp", Kind::temp, 1, ZQ_TEMP_FIRST, ZQ_TEMP_COUNT, false, true},
};

const Family &family_of(Kind k) {
    return families[k == Kind::volt ? 0 : k == Kind::fan ? 1 : 2];
}

int64_t abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// The fan's speed at a count, in millionths of an rpm, before the library
// rounds slow fans down to 0.
int64_t tachometer_speed(int32_t count) {
    // Multiplying before dividing keeps the fraction: a count of 1600 gives 843.75 rpm as
    // 843750000. A count of 0 stands for a stopped fan and must not reach the division.
    return count ? kTachometer * kMillion / count : 0;
}

} // namespace

bool parse_sensor(const char *text, Sensor *out) {
    for (const Family &f : families) {
        size_t n = strlen(f.prefix);
        if (strncmp(text, f.prefix, n) != 0)
            continue;
        const char *p = text + n;
        // A single digit is taken. If the name ends here, the terminator gives a negative number
        // and the range check refuses it before p moves on. For "fan3", 3 - 1 + 6 gives item 8.
        int number = *p - '0';
        if (number < f.first_number || number >= f.first_number + f.count)
            return false;
        ++p;
        Field field = Field::reading;
        if (!strcmp(p, ".min") && f.has_min)
            field = Field::min;
        else if (!strcmp(p, ".max") && f.has_max)
            field = Field::max;
        else if (*p)
            return false;
        *out = Sensor{f.kind, f.first_item + number - f.first_number, field};
        return true;
    }
    return false;
}

void sensor_name(const Sensor &s, char *out, unsigned size) {
    const Family &f = family_of(s.kind);
    const char *suffix = s.field == Field::min ? ".min" : s.field == Field::max ? ".max" : "";
    snprintf(out, size, "%s%d%s", f.prefix, s.item - f.first_item + f.first_number, suffix);
}

bool parse_value(Kind kind, const char *text, int64_t *millionths) {
    const char *p = text;
    bool negative = *p == '-';
    if (negative) {
        if (kind == Kind::fan) // a speed has no sign
            return false;
        ++p;
    }
    int64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool point = false;
    for (; (*p >= '0' && *p <= '9') || (*p == '.' && !point); ++p) {
        if (*p == '.') {
            point = true;
            continue;
        }
        // Twelve digits, leading zeros included, scaled by at most 10^6 stay below 10^18, which
        // fits an int64_t.
        if (++digits > 12)
            return false;
        mantissa = mantissa * 10 + (*p - '0');
        decimals += point;
    }
    // Refuses a trailing point such as "5." but accepts ".5". The digit test comes first, so a
    // lone "." is refused too.
    if (!digits || decimals > 6 || (point && p[-1] == '.'))
        return false;
    // The unit: millivolts keep three decimals of their own.
    int scale_decimals = 6;
    if (*p) {
        if (kind == Kind::volt && same_text(p, "mV"))
            scale_decimals = 3;
        else if (!same_text(p, kind == Kind::volt ? "V" : kind == Kind::fan ? "rpm" : "C"))
            return false;
    }
    if (decimals > scale_decimals)
        return false;
    // Pads to millionths: "1.664" is 1664 with three decimals and gains three zeros, "1664mV" has
    // none and also gains three, so both give 1664000.
    for (int i = decimals; i < scale_decimals; ++i)
        mantissa *= 10;
    *millionths = negative ? -mantissa : mantissa;
    return true;
}

int64_t reading(Kind kind, int item, int32_t raw) {
    int value = 0;
    switch (kind) {
    case Kind::volt: {
        // The library reads a count of 0 as no reading, 0 V on every rail.
        if (raw != 0) {
            CZQ_Volt v;
            v.Calc(item, raw, &value);
        }
        return int64_t(value) * 1000;
    }
    case Kind::fan: {
        CZQ_Fan f;
        f.Calc(raw, &value);
        return int64_t(value) * kMillion;
    }
    case Kind::temp: {
        CZQ_Temp t;
        t.Calc(static_cast<unsigned char>(raw), &value);
        return int64_t(value) * kMillion;
    }
    }
    return 0;
}

int32_t raw_low(Kind kind) {
    return kind == Kind::temp ? -128 : 0;
}

int32_t raw_high(Kind kind) {
    return kind == Kind::volt ? 255 : kind == Kind::fan ? 65535 : 127;
}

bool nearest_raw(Kind kind, int item, int64_t value, int32_t *raw) {
    int32_t best = raw_low(kind);
    int64_t best_distance = -1, best_speed_distance = 0, lowest = 0, highest = 0;
    // Tries each raw value rather than inverting the formula, so the result agrees with the
    // library's rounding.
    for (int32_t r = raw_low(kind); r <= raw_high(kind); ++r) {
        int64_t v = reading(kind, item, r);
        if (best_distance < 0 || v < lowest)
            lowest = v;
        if (best_distance < 0 || v > highest)
            highest = v;
        int64_t distance = abs64(v - value);
        int64_t speed_distance = kind == Kind::fan ? abs64(tachometer_speed(r) - value) : 0;
        // A best_distance of -1 means nothing is chosen yet. Strict comparisons keep the lower raw
        // value on a full tie. For 900 rpm, counts from 500 up all read 0 and tie at distance 900;
        // the tachometer speed then picks 1350000 / 900 = 1500.
        if (best_distance < 0 || distance < best_distance ||
            (distance == best_distance && speed_distance < best_speed_distance)) {
            best = r;
            best_distance = distance;
            best_speed_distance = speed_distance;
        }
    }
    // One step beyond either end: as far as the reading next to the end.
    int64_t next_lowest = highest, next_highest = lowest;
    for (int32_t r = raw_low(kind); r <= raw_high(kind); ++r) {
        int64_t v = reading(kind, item, r);
        if (v > lowest && v < next_lowest)
            next_lowest = v;
        if (v < highest && v > next_highest)
            next_highest = v;
    }
    // With readings from -128 to 127 C the step is 1 C, so -128.5 is accepted and -129 refused. On
    // refusal *raw is left untouched.
    if (value <= lowest - (next_lowest - lowest) || value >= highest + (highest - next_highest))
        return false;
    *raw = best;
    return true;
}

void reading_range(Kind kind, int item, int64_t *lowest, int64_t *highest) {
    *lowest = *highest = reading(kind, item, raw_low(kind));
    for (int32_t r = raw_low(kind); r <= raw_high(kind); ++r) {
        int64_t v = reading(kind, item, r);
        if (v < *lowest)
            *lowest = v;
        if (v > *highest)
            *highest = v;
    }
}

int volt_limit_byte(int item, uint8_t param1, uint8_t param2, Field field) {
    int64_t first = reading(Kind::volt, item, param1), second = reading(Kind::volt, item, param2);
    // For equal bytes the sign of the rail decides, taken from a count of 1 because a count of 0
    // reads 0 V on every rail.
    bool first_is_min = first != second ? first < second : reading(Kind::volt, item, 1) < 0;
    bool want_min = field == Field::min;
    return want_min == first_is_min ? 1 : 2;
}

void format_reading(Kind kind, int64_t millionths, char *out, unsigned size) {
    if (kind == Kind::volt) {
        int64_t mv = millionths / 1000;
        int64_t magnitude = abs64(mv);
        // The sign is printed apart from the magnitude, since -500 mV has a whole part of 0 and
        // would otherwise lose its minus.
        snprintf(out, size, "%s%lld.%03lld V", mv < 0 ? "-" : "", (long long)(magnitude / 1000),
                 (long long)(magnitude % 1000));
        return;
    }
    snprintf(out, size, "%lld %s", (long long)(millionths / kMillion),
             kind == Kind::fan ? "RPM" : "C");
}

} // namespace simctl
