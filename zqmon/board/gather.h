// One read of the board through the library's flat interface.
#pragma once

#include "core/snapshot.h"

namespace zqmon {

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
