// Arbitrary requests against the board model: any code, input bytes and
// sizes, output size, clock. Buffers are heap blocks of exactly the stated
// size, so ASan reports any access outside them. Each request also runs on
// a copy of the board with input and output in one buffer, as the kernel
// passes them, and must end the same way.
#include "zq_board.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

[[noreturn]] void fail_check(const char *what, int line, uint32_t code) {
    fprintf(stderr, "fuzz_board: check failed at line %d, code 0x%08X: %s\n", line, code, what);
    abort();
}
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond))                                                                               \
            fail_check(#cond, __LINE__, code);                                                     \
    } while (0)

struct Shape {
    uint32_t code, in_size, out_size;
    bool library;
};

// The library's requests and the control path, as the protocol states them.
const Shape kShapes[] = {
    {0xA0286800, 0, 2, true},
    {0xA0286840, 0, 2, true},
    {0xA0286880, 0, 14, true},
    {0xA0286884, 0, 7, true},
    {0xA02868C0, 0, 6, true},
    {0xA02868C4, 0, 6, true},
    {0xA0286900, 0, 6, true},
    {0xA0286904, 0, 3, true},
    {0xA028A940, 1, 0, true},
    {0xA0286944, 0, 1, true},
    {0xA028A948, 2, 0, true},
    {0xA028E94C, 1, 1, true},
    {0xA0282950, 0, 0, true},
    {0xA0282954, 0, 0, true},
    {0xA0282958, 0, 0, true},
    {0xA028695C, 0, 1, true},
    {0xA0286960, 0, 1, true},
    {0xA0282964, 0, 0, true},
    {0xA028A980, 2, 0, true},
    {0xA0286984, 1, 1, true},
    {0xA028E9C0, 1, 1, true},
    {0xA028A9C4, 1, 0, true},
    {0xA028A9C8, 2, 0, true},
    {0xA028E9CC, 1, 1, true},
    {0xA028AA00, 1, 0, true},
    {0xA0286A04, 0, 1, true},
    {0xA028AA40, 1, 0, true},
    {0xA0286A44, 0, 1, true},
    {0xA0286A48, 0, 1, true},
    {0xA0286A80, 0, 4, true},
    {0xA028AA84, 4, 0, true},
    {0xA028B000, 4, 0, true},
    {0xA0283004, 0, 0, true},
    {0xA0287008, 0, 1, true},
    {ZQ_SIM_SET, sizeof(zq_sim_set), 0, false},
    {ZQ_SIM_BUSY, 4, 0, false},
    {ZQ_SIM_FAIL, 4, 0, false},
    {ZQ_SIM_FAIL_CODE, 4, 0, false},
    {ZQ_SIM_DUMP, 0, sizeof(zq_sim_state), false},
    {ZQ_SIM_RESET, 0, 0, false},
    {ZQ_SIM_STATS, 0, sizeof(zq_sim_stats), false},
};
const size_t kShapeCount = sizeof kShapes / sizeof kShapes[0];

const Shape *shape_of(uint32_t code) {
    for (const Shape &s : kShapes)
        if (s.code == code)
            return &s;
    return nullptr;
}

// A block of exactly n bytes (n may be 0: any access is then outside it).
std::unique_ptr<uint8_t[]> block(size_t n) {
    return std::unique_ptr<uint8_t[]>(new uint8_t[n]);
}

// Register values that no request can push out of their range.
void check_state(zq_board *b, uint64_t now) {
    uint32_t code = ZQ_SIM_DUMP;
    auto out = block(sizeof(zq_sim_state));
    uint32_t returned = 1;
    CHECK(zq_board_request(b, code, nullptr, 0, out.get(), sizeof(zq_sim_state), &returned, now) ==
          ZQ_BOARD_OK);
    CHECK(returned == sizeof(zq_sim_state));
    zq_sim_state s;
    memcpy(&s, out.get(), sizeof s);
    CHECK(s.reserved == 0);
    CHECK(s.wdt_running <= 1 && s.wdt_timeout <= 1 && s.buzzer_sounding <= 1);
    CHECK(s.wdt_counter >= 1);
    CHECK(s.wdt_remaining_ms <= 255000u);
    CHECK(s.wdt_mask[0] <= 1 && s.wdt_mask[1] <= 1);
    CHECK(s.uin_mask[0] <= 1 && s.uin_mask[1] <= 1);
    CHECK(s.reset_mask <= 1 && s.ide_err <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    uint64_t now = fdp.ConsumeIntegral<uint32_t>();
    zq_board board;
    zq_board_init(&board, now);

    for (int steps = 0; steps < 64 && fdp.remaining_bytes() > 0; ++steps) {
        // The clock moves forward by any amount, now and then backward.
        uint32_t delta = fdp.ConsumeIntegral<uint32_t>();
        now = fdp.ConsumeIntegralInRange(0, 7) == 0 ? now - (delta % (now + 1)) : now + delta;

        uint32_t code;
        const Shape *pick = &kShapes[fdp.ConsumeIntegralInRange<size_t>(0, kShapeCount - 1)];
        switch (fdp.ConsumeIntegralInRange(0, 4)) {
        case 0:
            code = fdp.ConsumeIntegral<uint32_t>();
            break;
        case 1: // a known code with its access, method or function bits changed
            code = pick->code ^ (1u << fdp.ConsumeIntegralInRange(0, 31));
            break;
        default:
            code = pick->code;
            break;
        }
        const Shape *known = shape_of(code);
        bool exact = known && fdp.ConsumeIntegralInRange(0, 3) != 0;
        uint32_t in_size = exact ? known->in_size : fdp.ConsumeIntegralInRange<uint32_t>(0, 96);
        uint32_t out_size = exact ? known->out_size : fdp.ConsumeIntegralInRange<uint32_t>(0, 96);
        std::vector<uint8_t> bytes = fdp.ConsumeBytes<uint8_t>(in_size);
        bytes.resize(in_size + 1, 0); // never empty: data() is then never null
        bool null_in = in_size && fdp.ConsumeIntegralInRange(0, 15) == 0;
        bool null_out = out_size && fdp.ConsumeIntegralInRange(0, 15) == 0;

        // The same request on a copy, one buffer for input and output.
        zq_board shared_board = board;
        size_t shared_size = in_size > out_size ? in_size : out_size;
        auto shared = block(shared_size);
        memcpy(shared.get(), bytes.data(), in_size);
        uint32_t shared_returned = 0xDEAD;
        zq_board_status shared_status =
            zq_board_request(&shared_board, code, null_in ? nullptr : shared.get(), in_size,
                             null_out ? nullptr : shared.get(), out_size, &shared_returned, now);

        auto in = block(in_size);
        memcpy(in.get(), bytes.data(), in_size);
        auto out = block(out_size);
        memset(out.get(), 0xEE, out_size);
        uint32_t returned = 0xDEAD;
        zq_board_status status =
            zq_board_request(&board, code, null_in ? nullptr : in.get(), in_size,
                             null_out ? nullptr : out.get(), out_size, &returned, now);

        CHECK(status >= ZQ_BOARD_OK && status <= ZQ_BOARD_FAILED);
        CHECK(memcmp(in.get(), bytes.data(), in_size) == 0);
        if (!known) {
            CHECK(status == ZQ_BOARD_INVALID_REQUEST);
        } else if (in_size != known->in_size || out_size != known->out_size || null_in ||
                   null_out) {
            CHECK(status == ZQ_BOARD_INVALID_PARAMETER);
        } else if (!known->library) {
            // Faults act on the library's requests only.
            CHECK(status == ZQ_BOARD_OK || status == ZQ_BOARD_INVALID_PARAMETER);
        } else {
            CHECK(status != ZQ_BOARD_INVALID_REQUEST);
        }
        if (status == ZQ_BOARD_OK)
            CHECK(returned == known->out_size);
        else
            CHECK(returned == 0);

        CHECK(shared_status == status);
        CHECK(shared_returned == returned);
        CHECK(memcmp(shared.get(), out.get(), returned) == 0);
        CHECK(memcmp(&shared_board.regs, &board.regs, sizeof board.regs) == 0);
        CHECK(memcmp(&shared_board.stats, &board.stats, sizeof board.stats) == 0);

        check_state(&board, now);
    }
    return 0;
}
