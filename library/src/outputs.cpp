// Warning outputs, universal inputs, reset mask, IDE error flag and the
// internal buzzer: the monitor's on-off signals. Each operation is one
// request with at most two argument bytes and a one-byte reply.
#include "internal.h"
#include "zq_ioctl.h"

using zq::in_range;
using zq::low_byte;

int CZQ_Ioctl::SetWarningOut(int output, int state) {
    if (!in_range(output, 1, 3) || !in_range(state, 0, 1))
        return 0;
    unsigned char in[2] = {low_byte(output), low_byte(state)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_WARNING_OUT, in, nullptr);
}

int CZQ_Ioctl::GetWarningOut(int output, int *state) {
    if (!zq::accept_getter(state, output, 1, 3))
        return 0;
    unsigned char in[1] = {low_byte(output)};
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_WARNING_OUT, in, state);
}

// DOUT is warning output 1.
int CZQ_Ioctl::SetWarningDOUT(int state) {
    return SetWarningOut(1, state);
}
int CZQ_Ioctl::GetWarningDOUT(int *state) {
    return GetWarningOut(1, state);
}

// The warning outputs have no mask on this monitor; kept for callers of the
// class that name them.
void CZQ_Ioctl::SetWarningOutMask() {}
void CZQ_Ioctl::GetWarningOutMask() {}

int CZQ_Ioctl::GetUniversalIn(int input, int *value) {
    if (!zq::accept_getter(value, input, 1, 2))
        return 0;
    unsigned char in[1] = {low_byte(input)};
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_UNIVERSAL_IN, in, value);
}

int CZQ_Ioctl::ClearUniversalIn(int input) {
    if (!in_range(input, 1, 2))
        return 0;
    unsigned char in[1] = {low_byte(input)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_CLEAR_UNIVERSAL_IN, in, nullptr);
}

int CZQ_Ioctl::SetUniversalInMask(int input, int mask) {
    if (!in_range(input, 1, 2) || !in_range(mask, 0, 1))
        return 0;
    unsigned char in[2] = {low_byte(input), low_byte(mask)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_UNIVERSAL_IN_MASK, in, nullptr);
}

int CZQ_Ioctl::GetUniversalInMask(int input, int *mask) {
    if (!zq::accept_getter(mask, input, 1, 2))
        return 0;
    unsigned char in[1] = {low_byte(input)};
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_UNIVERSAL_IN_MASK, in, mask);
}

int CZQ_Ioctl::SetResetMask(int mask) {
    if (!in_range(mask, 0, 1))
        return 0;
    unsigned char in[1] = {low_byte(mask)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_RESET_MASK, in, nullptr);
}

int CZQ_Ioctl::GetResetMask(int *mask) {
    if (!mask)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_RESET_MASK, nullptr, mask);
}

int CZQ_Ioctl::SetIdeErr(int flag) {
    if (!in_range(flag, 0, 1))
        return 0;
    unsigned char in[1] = {low_byte(flag)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_SET_IDE_ERR, in, nullptr);
}

int CZQ_Ioctl::GetIdeErr(int *flag) {
    if (!flag)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_IDE_ERR, nullptr, flag);
}

// The driver reports both hard IDE error bits in one byte; the caller picks
// one of them.
int CZQ_Ioctl::GetIdeErrHard(int bit, int *value) {
    if (!zq::accept_getter(value, bit, 0, 1))
        return 0;
    unsigned char reply[ZQ_MAX_REPLY_SIZE];
    int result =
        zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_GET_IDE_ERR_HARD, nullptr, reply);
    *value = bit == 0 ? (reply[0] & 1) : ChkIoctlData(reply[0] & 2, 2);
    return result;
}

// Two 16-bit little-endian words, not range-checked: what the two
// parameters mean is the driver's business.
int CZQ_Ioctl::StartInsideBuzzer(int first, int second) {
    unsigned char in[4] = {low_byte(first), low_byte(first >> 8), low_byte(second),
                           low_byte(second >> 8)};
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_START_INSIDE_BUZZER, in, nullptr);
}

int CZQ_Ioctl::StopInsideBuzzer() {
    return zq::request<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_STOP_INSIDE_BUZZER, nullptr, nullptr);
}

int CZQ_Ioctl::ChkInsideBuzzer(int *status) {
    if (!status)
        return 0;
    return zq::read_byte<&CZQ_Ioctl::FileOutput>(*this, ZQ_REQ_CHK_INSIDE_BUZZER, nullptr, status);
}
