// The record-filling half of the standard request pattern (internal.h). The
// protocol table is read here only.
#include "internal.h"

namespace zq {

char *prepare(CZQ_Ioctl &io, zq_request r, const void *in, void *out) {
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
    return const_cast<char *>(info.name);
}

} // namespace zq
