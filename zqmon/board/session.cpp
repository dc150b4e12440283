/*
 * Puts the library's flat calls behind one object that tracks two levels, library initialised and
 * driver opened, so that repeated starts and opens do nothing and teardown runs in reverse order.
 */
#include "board/session.h"

#include "board/gather.h"

#include "zq_ioc.h"

namespace zqmon {

const char *const no_driver_message =
    "monitor driver not found (\\\\.\\Zqgauge): is it installed and started?";

bool Session::start() {
    if (initialised_)
        return true;
    if (!library_ready(error_))
        return false;
    InitIoctl();
    initialised_ = true;
    return true;
}

bool Session::open() {
    if (!start())
        return false;
    if (opened_)
        return true;
    HANDLE h = INVALID_HANDLE_VALUE;
    // GetDrvHandle reports success as 0, unlike the calls further down, where nonzero is success.
    opened_ = GetDrvHandle(&h) == 0;
    if (!opened_)
        error_ = no_driver_message;
    return opened_;
}

void Session::close() {
    if (opened_)
        CloseDrvHandle();
    opened_ = false;
}

// The driver closes before the library ends, and a level that was not reached is not undone.
Session::~Session() {
    close();
    if (initialised_)
        EndIoctl();
}

Snapshot Session::gather() {
    return zqmon::gather(opened_);
}

// The && stops at a refused count, so StartWdt does not run after SetWdtCounter fails.
bool Session::arm(int seconds) {
    return SetWdtCounter(seconds) != 0 && StartWdt() != 0;
}

bool Session::kick() {
    return RestartWdt() != 0;
}

bool Session::disarm() {
    return StopWdt() != 0;
}

bool Session::set_output(int output, bool on) {
    return SetWarningOut(output, on ? 1 : 0) != 0;
}

bool Session::start_buzzer(int first, int second) {
    return StartInsideBuzzer(first, second) != 0;
}

bool Session::stop_buzzer() {
    return StopInsideBuzzer() != 0;
}

bool Session::clear_event(int event) {
    return ClearEvent(event) != 0;
}

} // namespace zqmon
