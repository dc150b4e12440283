// One reading of everything the monitor board reports, gathered once per
// run (or per watch round) and then printed by the table, JSON, check and
// exposition printers, none of which touches the driver.
//
// Every field carries its own "read" flag: one failed request marks only
// the values it would have given, and the printers show those as N/A (or
// leave them out) while the others still print.
#pragma once

#include "zq_requests.h"

#include <cstdint>

namespace zqmon {

enum class Kind { volt, fan, temp };

// The twelve monitored items, in the library's item order.
struct ItemInfo {
    const char *sensor; // "in0".."in5", "fan1".."fan3", "temp1".."temp3"
    int item;           // the library's item number
    Kind kind;
    int event;        // event item number, -1 when the item has none (temp3)
    const char *help; // what it is, for --help and the JSON
};

constexpr int item_count = ZQ_TEMP_LAST + 1;
extern const ItemInfo items[item_count];

struct Value {
    bool read = false; // the request that gives it succeeded
    int value = 0;
};

struct Item {
    Value reading;   // millivolts, rpm or degrees Celsius, as the library gives it
    Value low, high; // voltages: min and max (the smaller and the larger parameter)
    Value limit;     // fans and temperatures: the parameter value
    Value monitored; // setup bit, 0 or 1
    Value alarm;     // event bit, 0 or 1 (never read for temp3)
};

struct Snapshot {
    bool opened = false; // the device could be opened
    Value version_major, version_minor;
    Item item[item_count];

    struct {
        Value running, counter, timeout; // counter in seconds, as the board gives it
        Value mask[2];                   // masks 2 and 3
        Value alarm;                     // event ZQ_EVENT_WDT, the latched time-out
    } wdt;
    Value out[3]; // warning outputs 1..3; output 1 is DOUT
    struct {
        Value value, mask, alarm; // alarm: events ZQ_EVENT_UIN_FIRST..LAST
    } input[2];                   // universal inputs 1 and 2
    Value reset_mask, ide_err;
    Value ide_hard[2]; // hard IDE error bits 0 and 1
    Value buzzer;

    int requests_failed = 0; // reads that did not succeed this time

    // Every read of the round succeeded.
    bool complete() const { return opened && requests_failed == 0; }
};

// Reads everything through the flat interface of the library, which the
// caller has initialised (InitIoctl) and opened (GetDrvHandle). Never
// starts, restarts or stops the watchdog.
Snapshot gather(bool opened);

// The parts of gather(), for the commands that show one part; each reads
// only its own fields (and counts its own failures).
void gather_watchdog(Snapshot &s); // wdt: running, counter, timeout, masks, event
void gather_events(Snapshot &s);   // every event bit: item alarms, inputs, wdt
void gather_outputs(Snapshot &s);  // out[], buzzer
void gather_masks(Snapshot &s);    // input masks, wdt masks, reset mask

} // namespace zqmon
