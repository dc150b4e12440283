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
#include "heap.h"
#include "zq_platform.h"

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
