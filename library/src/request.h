// The standard request pattern every driver operation goes through: clear
// the reply buffer, fill the request record, trace, send through CommDev,
// trace the result.
//
// The pattern works on the object's public request record. The trace hook
// is private to the control object, so each operation hands its hook in
// (a member may name it): the pattern needs no access of its own and the
// class exports nothing beyond its interface.
#pragma once

#include "zq_ioctl.h"
#include "zq_requests.h"

namespace zq {

typedef int (CZQ_Ioctl::*TraceHook)(char *name, int result, int phase, int driver_request);

// in and out are the request's buffers of the sizes the protocol table
// gives (either may be null when the request has none). Returns CommDev's
// result, or 0 when no handle is held.
int request(CZQ_Ioctl &io, TraceHook trace, zq_request r, const void *in, void *out);

// A request with a one-byte reply, written zero-extended to *value.
int read_byte(CZQ_Ioctl &io, TraceHook trace, zq_request r, const void *in, int *value);

} // namespace zq
