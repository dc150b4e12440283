/*
 * Starts the ioctl layer, then opens the driver; the destructor undoes the steps that were
 * reached, in reverse, so EndIoctl also runs after a failed driver open.
 */
#include "session.h"

#include "platform.h"
#include "zq_ioc.h"

namespace zqmon {

const char *const no_driver_message =
    "monitor driver not found (\\\\.\\Zqgauge): is it installed and started?";

bool Session::open() {
    if (!library_ready(error_))
        return false;
    InitIoctl();
    initialised_ = true;
    HANDLE h = INVALID_HANDLE_VALUE;
    opened_ = GetDrvHandle(&h) == 0;
    if (!opened_)
        error_ = no_driver_message;
    return opened_;
}

Session::~Session() {
    if (opened_)
        CloseDrvHandle();
    if (initialised_)
        EndIoctl();
}

} // namespace zqmon
