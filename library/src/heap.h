// The library's one allocation: the control object of InitIoctl. Memory
// from allocate() is given back with delete, through the object's virtual
// destructor, so the platform pairs it with the global operator delete.
#pragma once

#include "zq_new.h"

#include <stddef.h>

namespace zq {

// Null when there is no memory.
void *allocate(size_t size);

} // namespace zq
