// The library's internals, shared by its sources and by no caller: the
// allocation of the control object, the argument checks and byte packing of
// the operation families, the standard request pattern, and the converters'
// truncation (which the unit tests also call).
#pragma once

#include "zq_ioctl.h"
#include "zq_requests.h"

#include <stddef.h>

// Placement new. The DLL links no C++ library; MinGW's <new> and the native
// build's declare it inline, and the Visual C++ flavour, built without any
// C++ library headers, declares it here the way they do.
#ifdef _MSC_VER
inline void *operator new(size_t, void *where) noexcept {
    return where;
}
inline void operator delete(void *, void *) noexcept {}
#else
#include <new>
#endif

// The two-decimal truncation of the voltage and fan converters: the value
// rounded to two decimals, then cut to its integer part toward zero, so a
// fraction of .995 or more carries into the next whole number.
int zq_truncate2(double value);

namespace zq {

// ---- allocation

// The library's one allocation: the control object of InitIoctl. Memory
// from allocate() is given back with delete, through the object's virtual
// destructor, so the platform pairs it with the global operator delete.
// Null when there is no memory.
void *allocate(size_t size);

// ---- argument checks and byte packing

// Written to every out-parameter of a getter whose item, channel or selector
// is out of range; the operation then sends nothing.
const int kRejected = -999;

inline bool in_range(int value, int low, int high) {
    return value >= low && value <= high;
}

// Arguments travel as single bytes: the low eight bits of an already checked
// argument.
inline unsigned char low_byte(int value) {
    return static_cast<unsigned char>(value & 0xFF);
}

// The checks every getter makes before it sends anything: a null
// out-parameter is refused (a caller's mistake must not crash its host), and
// an out-of-range selector marks the out-parameter. False: return 0 at once.
inline bool accept_getter(int *out, int selector, int low, int high) {
    if (!out)
        return false;
    if (!in_range(selector, low, high)) {
        *out = kRejected;
        return false;
    }
    return true;
}

// ---- the standard request pattern

// Every driver operation goes through it: clear the reply buffer, fill the
// request record, trace, send through CommDev, trace the result.
//
// The pattern works on the object's public request record. The trace hook
// is private to the control object, so each operation names it as the
// pattern's template argument (a member may name it): the pattern needs no
// access of its own, the class exports nothing beyond its interface, and
// the hook is called directly, not through a pointer.
typedef int (CZQ_Ioctl::*TraceHook)(char *name, int result, int phase, int driver_request);

// Clears the reply buffer and fills the record for request r; returns the
// request's trace name. in and out are buffers of at least the sizes the
// protocol table gives (either may be null when the request has none):
// reply buffers are ZQ_MAX_REPLY_SIZE bytes, which holds any reply, and
// only the request's own reply size of them is cleared and written.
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
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = request<trace>(io, r, in, reply);
    *value = reply[0];
    return result;
}

} // namespace zq
