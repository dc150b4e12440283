// The freestanding run time of ZQ_IOC.dll: the pieces a C and C++ run time
// would bring, which the DLL links none of (KERNEL32 is its one import).

#include "internal.h"
#include "zq_platform.h"

#include <stddef.h>

// ---- entry point

// Library entry, and the DLL's entry point itself: there is no C run time
// to start. The library registers with no host class library and creates
// nothing at load: the control object comes from InitIoctl.
extern "C" int __stdcall DllMain(void *, unsigned long, void *) {
    return 1;
}

// ---- _fltused

// The Visual C++ toolchain marks every object that uses floating point
// with a reference to _fltused, which its C run time defines; the DLL links
// none, and the converters use doubles.
#ifdef _MSC_VER
extern "C" int _fltused = 0;
#endif

// ---- heap

// The DLL's heap: no C run time, so new and delete are the kernel's heap
// functions.
//
// The control object of InitIoctl comes from the process heap. Objects that
// a caller creates and deletes through an exported virtual destructor come
// from the caller's run time, but the deleting destructor that frees them
// is this DLL's. Visual C++'s run time (since 2012) allocates from the
// process heap too; msvcrt.dll, which MinGW programs use, keeps a heap of
// its own. So delete gives a block back to whichever of the process's heaps
// holds it, the process heap first; a block that no heap claims (a debug
// run time's, with its header in front) is left alone rather than freed
// into the wrong heap.
namespace {

const DWORD kMaxHeaps = 64;

void release(void *block) {
    if (!block)
        return;
    HANDLE process = GetProcessHeap();
    if (HeapValidate(process, 0, block)) {
        HeapFree(process, 0, block);
        return;
    }
    HANDLE heaps[kMaxHeaps];
    DWORD count = GetProcessHeaps(kMaxHeaps, heaps);
    if (count > kMaxHeaps)
        count = kMaxHeaps;
    for (DWORD i = 0; i < count; ++i)
        if (heaps[i] != process && HeapValidate(heaps[i], 0, block)) {
            HeapFree(heaps[i], 0, block);
            return;
        }
}

} // namespace

void *zq::allocate(size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void operator delete(void *block) noexcept {
    release(block);
}

void operator delete(void *block, size_t) noexcept {
    release(block);
}

// ---- memory functions

// The memory functions the compiler emits calls to (clearing reply
// buffers, copying request records). The DLL links no C run time, so they
// are here. The volatile stores keep the compiler from turning the loops
// back into calls of themselves.
extern "C" {

void *memset(void *dest, int value, size_t count) {
    volatile unsigned char *d = static_cast<unsigned char *>(dest);
    while (count--)
        *d++ = static_cast<unsigned char>(value);
    return dest;
}

void *memcpy(void *dest, const void *src, size_t count) {
    volatile unsigned char *d = static_cast<unsigned char *>(dest);
    const unsigned char *s = static_cast<const unsigned char *>(src);
    while (count--)
        *d++ = *s++;
    return dest;
}

} // extern "C"
