// The native build's allocation: the C++ library's, so that the tests'
// allocator sees it and delete pairs with it.
#include "internal.h"

void *zq::allocate(size_t size) {
    return ::operator new(size, std::nothrow);
}
