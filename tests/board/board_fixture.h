// A board on the test's stack, a scripted clock, and requests by name.
#pragma once

#include "zq_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Outcome of one request. The reply holds the whole output buffer, including bytes the board left
// unwritten.
struct Answer {
    zq_board_status status;
    Bytes reply;
    uint32_t returned;
};

class BoardTest : public ::testing::Test {
protected:
    zq_board board;
    // The only clock the board sees: it is passed to init and to every request, and moves only
    // when a test changes it.
    uint64_t now = 5000;

    void SetUp() override {
        std::memset(&board, 0xA5, sizeof board); // init must not rely on zeroed storage
        zq_board_init(&board, now);
    }

    // Fills the reply with 0xEE and the returned size with 0xDEAD beforehand, so a test can tell
    // untouched output from written output. Empty buffers are passed as null.
    Answer raw(uint32_t code, Bytes in, uint32_t out_size) {
        Answer a{ZQ_BOARD_OK, Bytes(out_size, 0xEE), 0xDEAD};
        a.status =
            zq_board_request(&board, code, in.empty() ? nullptr : in.data(), uint32_t(in.size()),
                             out_size ? a.reply.data() : nullptr, out_size, &a.returned, now);
        return a;
    }

    // A library request with the sizes of the protocol table.
    Answer call(zq_request r, Bytes in = {}) {
        // An omitted input becomes zero bytes of the table's size. An input that is given keeps
        // its own length.
        if (in.empty())
            in.resize(zq_requests[r].in_size);
        return raw(zq_request_code(r), in, zq_requests[r].out_size);
    }

    uint8_t byte(zq_request r, Bytes in = {}) {
        Answer a = call(r, in);
        EXPECT_EQ(a.status, ZQ_BOARD_OK) << zq_requests[r].name;
        return a.reply.empty() ? 0 : a.reply[0];
    }

    void ok(zq_request r, Bytes in = {}) {
        EXPECT_EQ(call(r, in).status, ZQ_BOARD_OK) << zq_requests[r].name;
    }

    // The record is 8 bytes: register, index, two zero bytes, then the 32-bit value at offset 4.
    zq_board_status set(uint8_t reg, uint8_t index, int32_t value) {
        uint8_t in[8] = {reg, index, 0, 0};
        std::memcpy(in + 4, &value, 4);
        return raw(ZQ_SIM_SET, Bytes(in, in + 8), 0).status;
    }

    zq_board_status control_u32(uint32_t code, uint32_t n) {
        // Lowest byte first, so 0x1234 is sent as 34 12 00 00.
        Bytes in = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return raw(code, in, 0).status;
    }

    zq_sim_state dump() { return record<zq_sim_state>(ZQ_SIM_DUMP); }
    zq_sim_stats stats() { return record<zq_sim_stats>(ZQ_SIM_STATS); }

    // A fixed binary record the control path answers with.
    template <typename Record> Record record(uint32_t code) {
        Answer a = raw(code, {}, sizeof(Record));
        EXPECT_EQ(a.status, ZQ_BOARD_OK);
        Record r;
        // Copied out because a byte vector's storage is not a Record object.
        std::memcpy(&r, a.reply.data(), sizeof r);
        return r;
    }
};
