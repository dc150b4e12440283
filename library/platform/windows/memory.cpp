// The memory functions the compiler emits calls to (clearing reply
// buffers, copying request records). The DLL links no C run time, so they
// are here. The volatile stores keep the compiler from turning the loops
// back into calls of themselves.
#include <stddef.h>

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
