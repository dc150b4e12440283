// The control object: the driver handle, the driver version and the
// standard request pattern every monitor operation goes through.
#include "internal.h"

CZQ_Ioctl::CZQ_Ioctl() : m_hDriver(INVALID_HANDLE_VALUE) {}
CZQ_Ioctl::CZQ_Ioctl(const CZQ_Ioctl &) = default;
CZQ_Ioctl &CZQ_Ioctl::operator=(const CZQ_Ioctl &) = default;

// The handle is not closed here: copies share it, and only CloseDrvHandle
// closes it.
CZQ_Ioctl::~CZQ_Ioctl() {}

int CZQ_Ioctl::GetDrvHandle() {
    FileOutput(const_cast<char *>("GetDrvHandle"), 0, 0, 0);
    // A second open replaces the handle without closing the old one: a copy
    // of this object may still be using it.
    m_hDriver = CreateFileA(ZQ_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    m_hDevice = m_hDriver;
    FileOutput(const_cast<char *>("GetDrvHandle"), 0, 1, 0);
    return m_hDriver == INVALID_HANDLE_VALUE ? 1 : 0;
}

int CZQ_Ioctl::CloseDrvHandle() {
    // Windows reuses handle values, so a handle closed once must never be
    // closed or used again: it may by then name another object. A refused
    // close means the value was no longer ours (the caller closed it behind
    // our back), so it is forgotten all the same.
    if (m_hDriver == INVALID_HANDLE_VALUE)
        return 0;
    FileOutput(const_cast<char *>("CloseDrvHandle"), 0, 0, 0);
    int result = CloseHandle(m_hDriver);
    FileOutput(const_cast<char *>("CloseDrvHandle"), result, 1, 0);
    m_hDriver = INVALID_HANDLE_VALUE;
    m_hDevice = INVALID_HANDLE_VALUE;
    return result;
}

int CZQ_Ioctl::GetDrvVersion(int *major, int *minor) {
    if (!major || !minor)
        return 0;
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result = zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_DRV_VERSION, nullptr, reply);
    *major = reply[0];
    *minor = reply[1];
    return result;
}

int CZQ_Ioctl::ChkIoctlData(unsigned char value, unsigned char expected) {
    return value == expected ? 1 : 0;
}

int CZQ_Ioctl::FileOutput(char *, int, int, int) {
    return 1;
}

void CZQ_Ioctl::SetNowTime(char *) {}
