// The monitor board as the watch loop and the rules use it: through the
// library (board/session.h), or a fake in the tests.
#pragma once

#include "core/snapshot.h"

namespace zqmon {

// The watchdog's counter in seconds, as the board takes it (SetWdtCounter).
constexpr int wdt_seconds_min = 5, wdt_seconds_max = 255;

class Device {
public:
    virtual ~Device() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual Snapshot gather() = 0;     // only while open
    virtual bool arm(int seconds) = 0; // SetWdtCounter, then StartWdt
    virtual bool kick() = 0;           // RestartWdt
    virtual bool disarm() = 0;         // StopWdt
    // For the rules (rules/engine.h): the warning outputs 1..3, the buzzer,
    // the latched event bits (event item numbers 0..13). Their states are
    // read back through gather(), each round.
    virtual bool set_output(int, bool) { return false; }  // SetWarningOut
    virtual bool start_buzzer(int, int) { return false; } // StartInsideBuzzer
    virtual bool stop_buzzer() { return false; }          // StopInsideBuzzer
    virtual bool clear_event(int) { return false; }       // ClearEvent
};

} // namespace zqmon
