// The request channel: one synchronous device I/O control request.
//
// The monitor driver answers ERROR_BUSY while the monitor chip is in the
// middle of a conversion cycle; the request is then simply sent again. The
// pause follows every busy answer, the last one too, so a driver that stays
// busy holds the caller for 1000 attempts of 100 ms. Any other failure is
// final and returns at once.
#include "zq_ioctl.h"

namespace {
const int kMaxAttempts = 1000;
const DWORD kBusyPauseMs = 100;
} // namespace

CZQ_Iocall::CZQ_Iocall()
    : m_lpOverlapped(nullptr), m_dwBytesReturned(0), m_nOutBufferSize(0), m_lpOutBuffer(nullptr),
      m_nInBufferSize(0), m_lpInBuffer(nullptr), m_dwIoControlCode(0),
      m_hDevice(INVALID_HANDLE_VALUE) {}

CZQ_Iocall::CZQ_Iocall(const CZQ_Iocall &) = default;
CZQ_Iocall &CZQ_Iocall::operator=(const CZQ_Iocall &) = default;
CZQ_Iocall::~CZQ_Iocall() {}

int CZQ_Iocall::CommDev() {
    // Overlapped I/O is never used: the caller waits for the reply in place.
    m_lpOverlapped = nullptr;
    BOOL result = 0;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        result =
            DeviceIoControl(m_hDevice, m_dwIoControlCode, m_lpInBuffer, m_nInBufferSize,
                            m_lpOutBuffer, m_nOutBufferSize, &m_dwBytesReturned, m_lpOverlapped);
        if (result)
            break;
        if (GetLastError() != ERROR_BUSY)
            break;
        Sleep(kBusyPauseMs);
    }
    return result;
}
