// The standard request pattern (see request.h).
#include "request.h"

namespace zq {

int request(CZQ_Ioctl &io, TraceHook trace, zq_request r, const void *in, void *out) {
    const zq_request_info &info = zq_requests[r];
    // Cleared so that a failed request decodes as zeros, never as whatever
    // the stack held.
    unsigned char *reply = static_cast<unsigned char *>(out);
    for (unsigned i = 0; reply && i < info.out_size; ++i)
        reply[i] = 0;
    io.m_hDevice = io.m_hDriver;
    io.m_dwIoControlCode = zq_request_code(r);
    io.m_lpInBuffer = info.in_size ? const_cast<void *>(in) : nullptr;
    io.m_nInBufferSize = info.in_size;
    io.m_lpOutBuffer = info.out_size ? out : nullptr;
    io.m_nOutBufferSize = info.out_size;
    io.m_dwBytesReturned = 0;
    // The hook only reads the name.
    char *name = const_cast<char *>(info.name);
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

int read_byte(CZQ_Ioctl &io, TraceHook trace, zq_request r, const void *in, int *value) {
    unsigned char reply[1];
    int result = request(io, trace, r, in, reply);
    *value = reply[0];
    return result;
}

} // namespace zq
