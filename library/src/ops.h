// Shared by the operation families: argument checks and byte packing.
#pragma once

#include "zq_requests.h"

namespace zq {

// Written to every out-parameter of a getter whose item, channel or selector
// is out of range; the operation then sends nothing.
const int kRejected = -999;

inline bool in_range(int value, int low, int high) { return value >= low && value <= high; }

// Arguments travel as single bytes: the low eight bits of an already checked
// argument.
inline unsigned char low_byte(int value) { return static_cast<unsigned char>(value & 0xFF); }

} // namespace zq
