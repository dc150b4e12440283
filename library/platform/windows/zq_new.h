// Placement new. The DLL links no C++ library; MinGW's <new> declares it
// inline, and the Visual C++ flavour, built without any C++ library
// headers, declares it here the way they do.
#pragma once

#ifdef _MSC_VER
#include <stddef.h>
inline void *operator new(size_t, void *where) noexcept {
    return where;
}
inline void operator delete(void *, void *) noexcept {}
#else
#include <new>
#endif
