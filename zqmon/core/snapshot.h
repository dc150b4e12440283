// One reading of everything the monitor board reports, gathered once per
// run (or per watch round, board/gather.h) and then judged and printed,
// with no further request to the driver.
//
// Every field carries its own "read" flag: one failed request marks only
// the values it would have given, and the printers show those as N/A (or
// leave them out) while the others still print.
#pragma once

#include "core/items.h"

#include <vector>

namespace zqmon {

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
    Item item[reading_count];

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
    // The library's function of each failed read, in order (for the log
    // and the read-error series): string literals, never freed.
    std::vector<const char *> failed_requests;
    void failed(const char *request) {
        ++requests_failed;
        failed_requests.push_back(request);
    }

    // Every read of the round succeeded.
    bool complete() const { return opened && requests_failed == 0; }
};

// Where the snapshot keeps an event bit (items.h: events).
const Value &event_value(const Snapshot &s, int event);

} // namespace zqmon
