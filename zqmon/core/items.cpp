/*
 * Keeps the constant tables of readings, events and flags, looks rows up by name or number, and
 * turns raw values into thousandths or text. Item numbers run through the readings first and then
 * the flags, so a number from reading_count up is reduced by reading_count to index the flags.
 * Events have their own numbering, which event_of reaches from an item. Conversions take their
 * scale from kind_info, and format_value leaves rounding and digits to fixed.
 */
#include "core/items.h"

namespace zqmon {

namespace {

// An item's kind and event bit follow from its number: the library counts
// the voltages, then the fans, then the temperatures, and the event items
// up to the first universal input are the readings of the same number.
constexpr ReadingInfo reading(int n, const char *name, const char *help) {
    return {name, n,
            n <= ZQ_VOLT_LAST  ? Kind::volt
            : n <= ZQ_FAN_LAST ? Kind::fan
                               : Kind::temp,
            n < ZQ_EVENT_UIN_FIRST ? n : -1, help};
}

} // namespace

// A row's position is the item number used by event_of, item_name and item_help, so moving a row
// changes what a number means.
const ReadingInfo readings[reading_count] = {
    reading(ZQ_VOLT_FIRST, "in0", "voltage 1"),
    reading(ZQ_VOLT_FIRST + 1, "in1", "voltage 2"),
    reading(ZQ_VOLT_FIRST + 2, "in2", "voltage 3"),
    reading(ZQ_VOLT_FIRST + 3, "in3", "voltage 4"),
    reading(ZQ_VOLT_FIRST + 4, "in4", "voltage 5"),
    reading(ZQ_VOLT_LAST, "in5", "voltage 6"),
    reading(ZQ_FAN_FIRST, "fan1", "fan 1"),
    reading(ZQ_FAN_FIRST + 1, "fan2", "fan 2"),
    reading(ZQ_FAN_LAST, "fan3", "fan 3"),
    reading(ZQ_TEMP_FIRST, "temp1", "temperature 1"),
    reading(ZQ_TEMP_FIRST + 1, "temp2", "temperature 2"),
    reading(ZQ_TEMP_LAST, "temp3", "temperature 3"),
};

namespace {
// Indexed by Kind's value, so the rows must keep the enumerators' order. The degree sign is split
// from the C because C is a hex digit and would be read as part of the escape.
const KindInfo kinds[] = {
    {"voltage", "V", "V", "millivolts", 1000, 3, 2, ""},
    {"fan", "RPM", "RPM", "rpm", 1, 0, 0, ""},
    {"temperature",
     "\xC2\xB0"
     "C",
     "C", "celsius", 1, 0, 0, ""},
};

// The names of a table's rows, comma separated; the row of a name.
template <typename Row, int n, typename Name> std::string listed(const Row (&table)[n], Name name) {
    std::string s;
    for (const Row &r : table)
        s += (s.empty() ? "" : ", ") + std::string(name(r));
    return s;
}
template <typename Row, int n, typename Name>
const Row *found(const Row (&table)[n], const std::string &wanted, Name name) {
    for (const Row &r : table)
        if (wanted == name(r))
            return &r;
    return nullptr;
}

const char *name_of_reading(const ReadingInfo &i) {
    return i.name;
}
const char *name_of(const EventInfo &e) {
    return e.name;
}

} // namespace

const KindInfo &kind_info(Kind kind) {
    return kinds[static_cast<int>(kind)];
}

std::int64_t to_milli(Kind kind, int raw) {
    // Widened before the multiplication, which could overflow an int. Voltages have scale 1000 and
    // pass unchanged; a fan's 1500 becomes 1500000.
    return std::int64_t(raw) * (1000 / kind_info(kind).scale);
}

const ReadingInfo *find_reading(const std::string &name) {
    return found(readings, name, name_of_reading);
}

std::string reading_names() {
    return listed(readings, name_of_reading);
}

// The numbers are event bits, not item numbers: temp3 has no row, and wdt follows the universal
// inputs here but precedes them among the flags.
const EventInfo events[event_count] = {
    {"in0", 0},
    {"in1", 1},
    {"in2", 2},
    {"in3", 3},
    {"in4", 4},
    {"in5", 5},
    {"fan1", 6},
    {"fan2", 7},
    {"fan3", 8},
    {"temp1", 9},
    {"temp2", 10},
    {"uin1", ZQ_EVENT_UIN_FIRST},
    {"uin2", ZQ_EVENT_UIN_LAST},
    {"wdt", ZQ_EVENT_WDT},
};

const EventInfo *find_event(const std::string &name) {
    return found(events, name, name_of);
}

std::string event_names() {
    return listed(events, name_of);
}

int event_of(int item) {
    // Expects an item from 0 to item_count - 1, so a -1 from find_item has to be tested before the
    // call. The IDE flag has no event and gives -1.
    if (item < reading_count)
        return readings[item].event;
    switch (item - reading_count) {
    case flag_wdt:
        return ZQ_EVENT_WDT;
    case flag_uin1:
        return ZQ_EVENT_UIN_FIRST;
    case flag_uin2:
        return ZQ_EVENT_UIN_FIRST + 1;
    default:
        return -1;
    }
}

namespace {
const char *const flag_names[flag_count] = {"wdt", "uin1", "uin2", "ide"};
const char *const flag_help[flag_count] = {"watchdog", "universal input 1", "universal input 2",
                                           "IDE error"};
} // namespace

const char *item_name(int item) {
    return item < reading_count ? readings[item].name : flag_names[item - reading_count];
}

const char *item_help(int item) {
    return item < reading_count ? readings[item].help : flag_help[item - reading_count];
}

int find_item(const std::string &name) {
    for (int i = 0; i < item_count; ++i)
        if (name == item_name(i))
            return i;
    return -1;
}

std::string item_names() {
    std::string s;
    for (int i = 0; i < item_count; ++i)
        s += (i ? ", " : "") + std::string(item_name(i));
    return s;
}

std::string fixed(long long value, int scale, int decimals, bool trim) {
    // The magnitude unsigned, so that the most negative value has one too.
    unsigned long long mag = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                       : static_cast<unsigned long long>(value);
    // decimals must not exceed scale. With scale 3 and decimals 2, dropped is 10 and shown is 100,
    // so 12345 becomes 1235 and prints as 12.35.
    unsigned long long dropped = 1, shown = 1;
    for (int i = decimals; i < scale; ++i)
        dropped *= 10;
    for (int i = 0; i < decimals; ++i)
        shown *= 10;
    // Halves round away from zero, since the sign is already off. When scale equals decimals,
    // dropped is 1 and the remainder 0, so nothing is rounded.
    mag = mag / dropped + (mag % dropped * 2 >= dropped ? 1 : 0);
    std::string text = std::to_string(mag / shown);
    if (decimals > 0) {
        std::string fraction = std::to_string(mag % shown);
        // Restores the leading zeros that to_string loses: 1205 % 100 gives "5", padded to "05"
        // for 12.05. Trimming can empty the fraction, and then the point is left out too.
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        while (trim && !fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        if (!fraction.empty())
            text += "." + fraction;
    }
    // Tests the rounded magnitude: at scale 3 with two decimals, -4 prints as 0.00 without a
    // minus, while -5 prints as -0.01.
    return (value < 0 && mag != 0 ? "-" : "") + text;
}

std::string format_value(Kind kind, int raw, bool sign) {
    const KindInfo &k = kind_info(kind);
    std::string text = fixed(raw, k.scale_digits, k.decimals);
    // With sign set, zero gets a plus as well, and so does a negative value that rounded to zero.
    return (sign && text[0] != '-' ? "+" : "") + text;
}

} // namespace zqmon
