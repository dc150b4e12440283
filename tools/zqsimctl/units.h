// zqsimctl's sensor names and engineering units: which register a name such
// as in0.min or fan3 stands for, and which raw value the library reads as
// nearest to a value in volts, rpm or degrees. Portable (no Windows calls),
// so the native tests check it against the library's converters.
#pragma once

#include <stdint.h>

namespace simctl {

enum class Kind { volt, fan, temp };
enum class Field { reading, min, max };

// The sensors by zqmon's names: in0..in5 (items 0..5), fan1..fan3 (6..8),
// temp1..temp3 (9..11); a voltage has .min and .max, a fan .min, a
// temperature .max.
struct Sensor {
    Kind kind;
    int item;
    Field field;
};

// False when text is no sensor name, or names a limit the kind has not.
bool parse_sensor(const char *text, Sensor *out);

// The sensor's name back, e.g. "in0.min", into out (16 bytes are enough).
void sensor_name(const Sensor &s, char *out, unsigned size);

// A value in the kind's unit as millionths of it, from "1.664", "1.664V" or
// "1664mV" (volts), "900" or "900rpm" (no sign), "71" or "71C" (degrees
// Celsius). At most six decimals; units in either case. False on anything
// else.
bool parse_value(Kind kind, const char *text, int64_t *millionths);

// The library's reading of a raw value in millionths of the kind's unit:
// millivolts of item's rail (a count of 0 reads 0), rpm, degrees.
int64_t reading(Kind kind, int item, int32_t raw);

// The raw range of each kind: a voltage count 0..255, a fan count
// 0..65535, a temperature -128..127.
int32_t raw_low(Kind kind);
int32_t raw_high(Kind kind);

// The raw value the library reads nearest to value (millionths). Among raw
// values read alike (all fan counts of 500 and up read 0 rpm) the one whose
// tachometer speed (1350000 / count, a count of 0: stopped) is nearest; then
// the lower. False when value lies one step or more beyond the readings the
// kind reaches, a step being the distance from the lowest (highest) reading
// to the next one.
bool nearest_raw(Kind kind, int item, int64_t value, int32_t *raw);

// The lowest and highest readings of any raw value.
void reading_range(Kind kind, int item, int64_t *lowest, int64_t *highest);

// Which of a rail's two parameter bytes (1 or 2) is its min or max: the one
// the library reads lower is the min. Bytes read alike follow the start
// layout, where the first byte is the count 10% above the reading: the max
// of a positive rail, the min (the more negative) of a negative one.
int volt_limit_byte(int item, uint8_t param1, uint8_t param2, Field field);

// "1.664 V", "2800 RPM", "-5 C": a reading of reading() as zqsimctl prints
// it, into out (24 bytes are enough).
void format_reading(Kind kind, int64_t millionths, char *out, unsigned size);

} // namespace simctl
