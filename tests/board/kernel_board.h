// The simulated board behind the fake kernel: the library's requests reach
// it as they reach the real driver, and the test sets its registers and
// faults through the board's own control requests.
#pragma once

#include "fake_kernel.h"
#include "zq_board.h"

#include <gtest/gtest.h>

#include <cstring>

// What the kernel shell turns each board status into, seen from user mode.
inline DWORD board_win32_error(zq_board_status s) {
    switch (s) {
    case ZQ_BOARD_OK:
        return 0;
    case ZQ_BOARD_INVALID_PARAMETER:
        return 87;
    case ZQ_BOARD_INVALID_REQUEST:
        return ERROR_INVALID_FUNCTION;
    case ZQ_BOARD_BUSY:
        return ERROR_BUSY;
    case ZQ_BOARD_FAILED:
        return 1117; // ERROR_IO_DEVICE
    }
    return ERROR_INVALID_FUNCTION;
}

class KernelBoard : public ::testing::Test {
protected:
    zq_board board;
    uint64_t now = 1000;
    fake::Kernel &kernel = fake::Kernel::get();

    void SetUp() override {
        zq_board_init(&board, now);
        kernel.reset();
        kernel.dispatch_to([this](const fake::Request &r, uint8_t *out, DWORD *error) -> BOOL {
            uint32_t returned = 0;
            zq_board_status s =
                zq_board_request(&board, r.code, r.in_null ? nullptr : r.in.data(), r.in_size,
                                 r.out_null ? nullptr : out, r.out_size, &returned, now);
            *error = board_win32_error(s);
            return s == ZQ_BOARD_OK;
        });
    }

    // A register of the board, as zqsimctl set writes it.
    void set(uint8_t reg, uint8_t index, int32_t value) {
        uint8_t in[8] = {reg, index, 0, 0};
        std::memcpy(in + 4, &value, 4);
        uint32_t returned;
        ASSERT_EQ(zq_board_request(&board, ZQ_SIM_SET, in, 8, nullptr, 0, &returned, now),
                  ZQ_BOARD_OK);
    }

    // A control request of the board that takes one 32-bit number.
    void control(uint32_t code, uint32_t n) {
        uint8_t in[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        uint32_t returned;
        ASSERT_EQ(zq_board_request(&board, code, in, 4, nullptr, 0, &returned, now), ZQ_BOARD_OK);
    }
};
