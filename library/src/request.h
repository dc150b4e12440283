// The standard request pattern every driver operation goes through: clear
// the reply buffer, fill the request record, trace, send through CommDev,
// trace the result.
//
// The pattern works on the object's public request record. The trace hook
// is private to the control object, so each operation names it as the
// pattern's template argument (a member may name it): the pattern needs no
// access of its own, the class exports nothing beyond its interface, and
// the hook is called directly, not through a pointer.
#pragma once

#include "zq_ioctl.h"
#include "zq_requests.h"

namespace zq {

typedef int (CZQ_Ioctl::*TraceHook)(char *name, int result, int phase, int driver_request);

// Clears the reply buffer and fills the record for request r; returns the
// request's trace name. in and out are buffers of the sizes the protocol
// table gives (either may be null when the request has none).
char *prepare(CZQ_Ioctl &io, zq_request r, const void *in, void *out);

// Returns CommDev's result, or 0 when no handle is held.
template <TraceHook trace> int request(CZQ_Ioctl &io, zq_request r, const void *in, void *out) {
    char *name = prepare(io, r, in, out);
    int result = 0;
    (io.*trace)(name, result, 0, 1);
    // No handle (never opened, open failed, or closed): nothing is sent. The
    // invalid handle value is also the current-process pseudo-handle on
    // Windows, so it must not reach DeviceIoControl.
    if (io.m_hDevice != INVALID_HANDLE_VALUE)
        result = io.CommDev();
    (io.*trace)(name, result, 1, 1);
    return result;
}

// A request with a one-byte reply, written zero-extended to *value.
template <TraceHook trace> int read_byte(CZQ_Ioctl &io, zq_request r, const void *in, int *value) {
    unsigned char reply[1];
    int result = request<trace>(io, r, in, reply);
    *value = reply[0];
    return result;
}

} // namespace zq
