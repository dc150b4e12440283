/*
 * Forwards the loop's steps to the flat library and turns its results into bool: GetDrvHandle
 * succeeds with 0, the watchdog calls with nonzero.
 */
#include "watch_device.h"

#include "zq_ioc.h"

namespace zqmon {

bool LibraryDevice::open() {
    HANDLE h = INVALID_HANDLE_VALUE;
    return GetDrvHandle(&h) == 0;
}

void LibraryDevice::close() {
    CloseDrvHandle();
}

Snapshot LibraryDevice::gather() {
    return zqmon::gather(true);
}

bool LibraryDevice::arm(int seconds) {
    // A refused counter leaves StartWdt uncalled.
    return SetWdtCounter(seconds) != 0 && StartWdt() != 0;
}

bool LibraryDevice::kick() {
    return RestartWdt() != 0;
}

bool LibraryDevice::disarm() {
    return StopWdt() != 0;
}

} // namespace zqmon
