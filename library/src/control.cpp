// The control object: the driver handle, the driver version and the
// standard request pattern every monitor operation goes through.
#include "zq_ioctl.h"

#include "zq_requests.h"

#include <string.h>

CZQ_Ioctl::CZQ_Ioctl() : m_hDriver(INVALID_HANDLE_VALUE) {}
CZQ_Ioctl::CZQ_Ioctl(const CZQ_Ioctl &) = default;
CZQ_Ioctl &CZQ_Ioctl::operator=(const CZQ_Ioctl &) = default;

// The handle is not closed here: copies share it, and only CloseDrvHandle
// closes it.
CZQ_Ioctl::~CZQ_Ioctl() {}

int CZQ_Ioctl::GetDrvHandle() {
    FileOutput("GetDrvHandle", 0, 0, 0);
    // A second open replaces the handle without closing the old one: a copy
    // of this object may still be using it.
    m_hDriver = CreateFileA(ZQ_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    m_hDevice = m_hDriver;
    FileOutput("GetDrvHandle", 0, 1, 0);
    return m_hDriver == INVALID_HANDLE_VALUE ? 1 : 0;
}

int CZQ_Ioctl::CloseDrvHandle() {
    // Windows reuses handle values, so a handle closed once must never be
    // closed or used again: it may by then name another object. A refused
    // close means the value was no longer ours (the caller closed it behind
    // our back), so it is forgotten all the same.
    if (m_hDriver == INVALID_HANDLE_VALUE)
        return 0;
    FileOutput("CloseDrvHandle", 0, 0, 0);
    int result = CloseHandle(m_hDriver);
    FileOutput("CloseDrvHandle", result, 1, 0);
    m_hDriver = INVALID_HANDLE_VALUE;
    m_hDevice = INVALID_HANDLE_VALUE;
    return result;
}

int CZQ_Ioctl::GetDrvVersion(int *major, int *minor) {
    if (!major || !minor)
        return 0;
    unsigned char reply[2];
    int result = Request(ZQ_REQ_GET_DRV_VERSION, nullptr, reply);
    *major = reply[0];
    *minor = reply[1];
    return result;
}

int CZQ_Ioctl::ChkIoctlData(unsigned char value, unsigned char expected) {
    return value == expected ? 1 : 0;
}

int CZQ_Ioctl::FileOutput(const char *, int, int, int) {
    return 1;
}

void CZQ_Ioctl::SetNowTime(char *) {}

int CZQ_Ioctl::Request(int request, const void *in, void *out) {
    const zq_request_info &info = zq_requests[request];
    // Cleared so that a failed request decodes as zeros, never as whatever
    // the stack held.
    if (out)
        memset(out, 0, info.out_size);
    m_hDevice = m_hDriver;
    m_dwIoControlCode = zq_request_code(static_cast<zq_request>(request));
    m_lpInBuffer = info.in_size ? const_cast<void *>(in) : nullptr;
    m_nInBufferSize = info.in_size;
    m_lpOutBuffer = info.out_size ? out : nullptr;
    m_nOutBufferSize = info.out_size;
    m_dwBytesReturned = 0;
    int result = 0;
    FileOutput(info.name, result, 0, 1);
    // No handle (never opened, open failed, or closed): nothing is sent. The
    // invalid handle value is also the current-process pseudo-handle on
    // Windows, so it must not reach DeviceIoControl.
    if (m_hDevice != INVALID_HANDLE_VALUE)
        result = CommDev();
    FileOutput(info.name, result, 1, 1);
    return result;
}

int CZQ_Ioctl::ReadByte(int request, const void *in, int *value) {
    unsigned char reply[1];
    int result = Request(request, in, reply);
    *value = reply[0];
    return result;
}
