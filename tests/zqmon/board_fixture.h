// The library talking to the board model through the fake kernel, for
// gather and the commands.
#pragma once

#include "../board/kernel_board.h"
#include "cmd/cli.h"
#include "fixtures.h"

#include <string>
#include <vector>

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

// zqmon's whole command line against the board: run({"show", "--json"})
// gives the exit status, with the output in c.
class CommandLine : public Board {
protected:
    TextConsole c;

    int run(std::vector<std::string> args) {
        c.out_text.clear();
        c.err_text.clear();
        args.insert(args.begin(), "zqmon");
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        return zqmon::run_cli(int(argv.size()), argv.data(), c);
    }
};

} // namespace fixture
