// The library talking to the board model through the fake kernel, for
// gather and the commands.
#pragma once

#include "../board/kernel_board.h"
#include "fixtures.h"

namespace fixture {

class Board : public KernelBoard {
protected:
    // Every request of one code fails from now on.
    void fail_code(uint32_t code) { control(ZQ_SIM_FAIL_CODE, code); }

    const zq_sim_state &regs() const { return board.regs; }

    // Library requests of one kind the board has answered.
    uint32_t count(zq_request r) const { return board.stats.requests[r]; }
    uint32_t total() const {
        uint32_t n = 0;
        for (uint32_t c : board.stats.requests)
            n += c;
        return n;
    }
};

} // namespace fixture
