// Shared by the operation families: argument checks and byte packing.
#pragma once

#include "zq_requests.h"

namespace zq {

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

} // namespace zq
