#include "core/snapshot.h"

namespace zqmon {

const Value &event_value(const Snapshot &s, int event) {
    if (event == ZQ_EVENT_WDT)
        return s.wdt.alarm;
    if (event >= ZQ_EVENT_UIN_FIRST)
        return s.input[event - ZQ_EVENT_UIN_FIRST].alarm;
    return s.item[event].alarm; // below the inputs, events are the items of their number
}

} // namespace zqmon
