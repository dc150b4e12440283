// How replies become out-parameter values.
#include "fixture.h"

#include "zq_convert.h"

#include <functional>

namespace {

using Getter = std::function<int(CZQ_Ioctl &, int *)>;

struct ByteGetter {
    const char *name;
    Getter call;
};

void PrintTo(const ByteGetter &c, std::ostream *os) {
    *os << c.name;
}

// Each lambda fixes the item number where a getter needs one, so getters with and without an item
// share one signature and one test.
const ByteGetter kByteGetters[] = {
    {"GetWarningOut", [](CZQ_Ioctl &io, int *v) { return io.GetWarningOut(3, v); }},
    {"GetWarningDOUT", [](CZQ_Ioctl &io, int *v) { return io.GetWarningDOUT(v); }},
    {"GetUniversalIn", [](CZQ_Ioctl &io, int *v) { return io.GetUniversalIn(1, v); }},
    {"GetUniversalInMask", [](CZQ_Ioctl &io, int *v) { return io.GetUniversalInMask(2, v); }},
    {"GetResetMask", [](CZQ_Ioctl &io, int *v) { return io.GetResetMask(v); }},
    {"GetIdeErr", [](CZQ_Ioctl &io, int *v) { return io.GetIdeErr(v); }},
    {"ChkInsideBuzzer", [](CZQ_Ioctl &io, int *v) { return io.ChkInsideBuzzer(v); }},
    {"GetWdtCounter", [](CZQ_Ioctl &io, int *v) { return io.GetWdtCounter(v); }},
    {"GetWdtMask", [](CZQ_Ioctl &io, int *v) { return io.GetWdtMask(3, v); }},
    {"RunningWdt", [](CZQ_Ioctl &io, int *v) { return io.RunningWdt(v); }},
    {"GetWdtTimeout", [](CZQ_Ioctl &io, int *v) { return io.GetWdtTimeout(v); }},
};

// Uses WithParamInterface instead of TestWithParam because OpenDriver already brings the
// testing::Test base, and a second one would make it ambiguous.
class OneByteReply : public OpenDriver, public ::testing::WithParamInterface<ByteGetter> {};

TEST_P(OneByteReply, IsZeroExtendedAndWrittenAlsoAfterAFailure) {
    // 0x80 and 0xFF are the telling values: sign extension would turn them into -128 and -1.
    // Starting from -1 also shows that the value was written.
    for (int raw : {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFF}) {
        kernel.reply(1, {static_cast<uint8_t>(raw)});
        int v = -1;
        EXPECT_EQ(GetParam().call(io, &v), 1);
        EXPECT_EQ(v, raw);
    }
    // After a failure the getter returns 0 and still overwrites the out-parameter with 0.
    kernel.fail(31);
    int v = -1;
    EXPECT_EQ(GetParam().call(io, &v), 0);
    EXPECT_EQ(v, 0);
}

INSTANTIATE_TEST_SUITE_P(Getters, OneByteReply, ::testing::ValuesIn(kByteGetters),
                         [](const ::testing::TestParamInfo<ByteGetter> &i) {
                             // Becomes part of the test name, so each entry in the table needs a
                             // unique name made of letters and digits.
                             return i.param.name;
                         });

// Item 0 reads bit 0 and item 1 reads bit 1, each as 0 or 1 and not as the mask value 2. 0xFD and
// 0xFC set the six upper bits, which must not affect either answer.
TEST_F(OpenDriver, HardIdeErrorPicksOneOfTheTwoBits) {
    struct {
        uint8_t reply;
        int bit0, bit1;
    } const cases[] = {{0x02, 0, 1}, {0xFD, 1, 0}, {0x03, 1, 1}, {0xFC, 0, 0}};
    for (const auto &c : cases) {
        int v = -1;
        // Each call uses up one queued reply, so the same byte is queued again for the second
        // item.
        kernel.reply(1, {c.reply});
        io.GetIdeErrHard(0, &v);
        EXPECT_EQ(v, c.bit0) << int(c.reply);
        kernel.reply(1, {c.reply});
        io.GetIdeErrHard(1, &v);
        EXPECT_EQ(v, c.bit1) << int(c.reply);
    }
}

// Voltage slots: item 5 first, slot 1 unused, item 4 before item 3.
struct VoltSlot {
    int item;
    int param_first; // offset of the first parameter byte; the second follows
    int reading;
};
// Slot n keeps its parameter pair at bytes 2n and 2n + 1 and its reading at byte n. Item 4, for
// example, is in slot 5: parameters at 10 and 11, reading at 5.
const VoltSlot kVoltSlots[] = {{5, 0, 0}, {0, 4, 2}, {1, 6, 3}, {2, 8, 4}, {4, 10, 5}, {3, 12, 6}};

// Takes the expected value from the converter itself, so the tests that use it check which byte
// was picked, not the arithmetic.
int volt(int item, int raw) {
    CZQ_Volt v;
    int mv = 0;
    v.Calc(item, raw, &mv);
    return mv;
}

TEST_F(OpenDriver, VoltageParametersComeFromTheItemsSlotOnly) {
    for (const VoltSlot &s : kVoltSlots) {
        // The filler 0xEE is 238 counts, which converts to a value far from those for 25 and 20,
        // so reading a neighbouring byte fails the test.
        fake::Bytes reply(14, 0xEE);
        reply[s.param_first] = 25;
        reply[s.param_first + 1] = 20;
        kernel.reply(1, reply);
        int a = 0, b = 0;
        EXPECT_EQ(io.GetVoltParam(s.item, &a, &b), 1);
        EXPECT_EQ(a, volt(s.item, 25)) << s.item;
        EXPECT_EQ(b, volt(s.item, 20)) << s.item;
    }
    // Item 5 is in slot 0, so a two-byte reply is enough: 25 * 16 = 400 and 20 * 16 = 320.
    kernel.reply(1, {25, 20});
    int a = 0, b = 0;
    io.GetVoltParam(5, &a, &b);
    EXPECT_EQ(a, 400);
    EXPECT_EQ(b, 320);
}

TEST_F(OpenDriver, VoltageReadingsComeFromTheItemsSlotOnly) {
    for (const VoltSlot &s : kVoltSlots) {
        fake::Bytes reply(7, 0xEE);
        reply[s.reading] = 10;
        kernel.reply(1, reply);
        int v = 0;
        EXPECT_EQ(io.GetCurrentVolt(s.item, &v), 1);
        EXPECT_EQ(v, volt(s.item, 10)) << s.item;
    }
    // Literal millivolts this time, so this pass checks the whole path from reply byte to result
    // without relying on the converter for its expectations.
    const int raw10[6] = {160, 268, 640, -266, -640, 160};
    for (const VoltSlot &s : kVoltSlots) {
        fake::Bytes reply(7, 0);
        reply[s.reading] = 10;
        kernel.reply(1, reply);
        int v = 0;
        io.GetCurrentVolt(s.item, &v);
        EXPECT_EQ(v, raw10[s.item]) << s.item;
    }
}

TEST_F(OpenDriver, RawZeroVoltageIsZeroOnEveryRailAndThePairsOtherValueStillConverts) {
    for (const VoltSlot &s : kVoltSlots) {
        fake::Bytes reply(14, 0);
        reply[s.param_first + 1] = 10;
        kernel.reply(1, reply);
        // Starting from -1 shows that a raw 0 is written as 0 and not skipped.
        int a = -1, b = -1;
        io.GetVoltParam(s.item, &a, &b);
        EXPECT_EQ(a, 0);
        EXPECT_EQ(b, volt(s.item, 10));
        kernel.reply(1, fake::Bytes(7, 0));
        io.GetCurrentVolt(s.item, &a);
        EXPECT_EQ(a, 0);
    }
}

TEST_F(OpenDriver, FanCountsAreLittleEndianWordsPerItem) {
    for (int item = 6; item <= 8; ++item) {
        // The filler makes the other two words 65535, a count that converts to 0, so a read from
        // the wrong item can't produce 10000.
        fake::Bytes reply(6, 0xFF);
        // Items 6, 7 and 8 start at bytes 0, 2 and 4.
        int at = 2 * (item - 6);
        // Low byte first: 0x0087 is 135, and 1350000 / 135 = 10000. The stored parameter and the
        // current reading share this layout and conversion.
        reply[at] = 0x87;
        reply[at + 1] = 0x00;
        int v = 0;
        kernel.reply(1, reply);
        EXPECT_EQ(io.GetFanParam(item, &v), 1);
        EXPECT_EQ(v, 10000) << item;
        kernel.reply(1, reply);
        EXPECT_EQ(io.GetCurrentFan(item, &v), 1);
        EXPECT_EQ(v, 10000) << item;

        reply[at] = 0x00; // high byte 0x87: count 34560, far too slow
        reply[at + 1] = 0x87;
        kernel.reply(1, reply);
        io.GetCurrentFan(item, &v);
        EXPECT_EQ(v, 0);

        reply[at + 1] = 0x00; // count 0: no conversion, 0
        kernel.reply(1, reply);
        v = -1;
        io.GetCurrentFan(item, &v);
        EXPECT_EQ(v, 0);
    }
}

TEST_F(OpenDriver, TemperaturesAreSignedBytesAtTheirOffsets) {
    // Parameters lie two bytes apart and readings one byte apart: item 10 is at byte 2 of the
    // first reply and byte 1 of the second.
    const int param_at[3] = {0, 2, 4};
    const int reading_at[3] = {0, 1, 2};
    struct {
        uint8_t raw;
        int celsius;
    } const values[] = {{0x28, 40}, {0x7F, 127}, {0x80, -128}, {0xD8, -40}, {0xFF, -1}, {0, 0}};
    // 0xD8 shows the sign rule: 216 - 256 = -40. The filler 0x11 would read as 17, which isn't
    // among the expected values.
    for (int item = 9; item <= 11; ++item) {
        for (const auto &t : values) {
            fake::Bytes param(6, 0x11);
            param[param_at[item - 9]] = t.raw;
            kernel.reply(1, param);
            int v = 0;
            EXPECT_EQ(io.GetTempParam(item, &v), 1);
            EXPECT_EQ(v, t.celsius);

            fake::Bytes reading(3, 0x11);
            reading[reading_at[item - 9]] = t.raw;
            kernel.reply(1, reading);
            EXPECT_EQ(io.GetCurrentTemp(item, &v), 1);
            EXPECT_EQ(v, t.celsius);
        }
    }
}

// Every single bit of the setup and event replies against every item: an
// item reads 1 exactly when its own bit is set.
struct Bit {
    int byte;
    int mask;
};
// Indexed by item number. The bits don't follow item order: item 3 uses 0x40, item 4 uses 0x20 and
// item 5 uses 0x01.
const Bit kSetupBits[12] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40}, {0, 0x20}, {0, 0x01},
                            {1, 0x01}, {1, 0x02}, {1, 0x04}, {1, 0x08}, {1, 0x10}, {1, 0x20}};
// The first nine items sit where they do in the setup reply; from item 9 on the layouts differ,
// with the events going on in bytes 2 and 3.
const Bit kEventBits[14] = {{0, 0x04}, {0, 0x08}, {0, 0x10}, {0, 0x40}, {0, 0x20},
                            {0, 0x01}, {1, 0x01}, {1, 0x02}, {1, 0x04}, {2, 0x01},
                            {2, 0x02}, {3, 0x01}, {3, 0x02}, {3, 0x80}};

// Tries each bit of a reply of the given size against each item, once with only that bit set and
// once with only that bit clear. The getter comes in as a member pointer, so setup and events
// share the loop. Both getters must return the request's result and write 0 or 1.
void check_bits(fake::Kernel &kernel, CZQ_Ioctl &io, size_t size, const Bit *bits, int items,
                int (CZQ_Ioctl::*get)(int, int *)) {
    for (size_t byte = 0; byte < size; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            for (int item = 0; item < items; ++item) {
                fake::Bytes reply(size, 0);
                reply[byte] = static_cast<uint8_t>(1 << bit);
                kernel.reply(1, reply);
                int v = -1;
                EXPECT_EQ((io.*get)(item, &v), 1);
                // True only when byte and mask both match. For setup item 3 that is byte 0, bit 6,
                // since 1 << 6 is 0x40.
                int expected = bits[item].byte == int(byte) && bits[item].mask == (1 << bit);
                EXPECT_EQ(v, expected) << "item " << item << " byte " << byte << " bit " << bit;
                // All other bits set: the item's own bit alone decides.
                for (uint8_t &b : reply)
                    b = static_cast<uint8_t>(~b);
                kernel.reply(1, reply);
                (io.*get)(item, &v);
                // In the inverted reply only the tested bit is clear, so the item that owns it
                // must now read 0 and the others 1.
                EXPECT_EQ(v, 1 - expected);
            }
        }
    }
}

TEST_F(OpenDriver, SetupBitsFollowTheMonitorsLayout) {
    // Bits 1 and 7 of byte 0 belong to no item, so the sweep expects every item to ignore them.
    check_bits(kernel, io, 2, kSetupBits, 12, &CZQ_Ioctl::GetMonitorSetup);
}

TEST_F(OpenDriver, EventBitsFollowTheMonitorsLayout) {
    check_bits(kernel, io, 4, kEventBits, 14, &CZQ_Ioctl::GetEvent);
}

TEST_F(OpenDriver, FailedBitReadsGiveZero) {
    int v = -1;
    kernel.fail(31);
    // The highest item of each getter is used here, and its bit lies in the last byte of the
    // reply.
    EXPECT_EQ(io.GetEvent(13, &v), 0);
    EXPECT_EQ(v, 0);
    kernel.fail(31);
    v = -1;
    EXPECT_EQ(io.GetMonitorSetup(11, &v), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(OpenDriver, ClearEventClearsEachItemsOwnBit) {
    for (int item = 0; item < 14; ++item) {
        // Dropping the earlier records makes the count below cover this item alone.
        kernel.requests.clear();
        // Two successes are queued because items 11 to 13 send two requests. Lower items leave one
        // behind, which does no harm here as the queued outcomes are all alike.
        kernel.reply(1);
        kernel.reply(1);
        io.ClearEvent(item);
        fake::Bytes expected(4, 0);
        expected[kEventBits[item].byte] = static_cast<uint8_t>(kEventBits[item].mask);
        ASSERT_FALSE(kernel.requests.empty());
        // The event clear is the last request in both cases, so back() finds it whether or not a
        // source clear went first.
        EXPECT_EQ(kernel.requests.back().code, 0xA028AA84u);
        EXPECT_EQ(kernel.requests.back().in, expected) << item;
        EXPECT_EQ(kernel.requests.size(), item >= 11 ? 2u : 1u);
    }
}

// Inputs and the watchdog are cleared at their source before their event;
// the first request's result is not reported.
TEST_F(OpenDriver, ClearEventForInputsAndWatchdogClearsTheSourceFirst) {
    // For items 11 and 12 the source clear sends one byte holding the same mask as byte 3 of the
    // event clear; item 13 sends its first request without input.
    struct {
        int item;
        DWORD first_code;
        fake::Bytes first_in;
        fake::Bytes event_in;
    } const cases[] = {
        {11, 0xA028A9C4, {0x01}, {0, 0, 0, 0x01}},
        {12, 0xA028A9C4, {0x02}, {0, 0, 0, 0x02}},
        {13, 0xA0282964, {}, {0, 0, 0, 0x80}},
    };
    for (const auto &c : cases) {
        kernel.requests.clear();
        kernel.fail(31);    // the source clear fails
        kernel.reply(0x33); // the event clear succeeds
        // 0x33 is the second outcome in the script, so getting it back shows that the failed first
        // request neither stops the event clear nor changes the result.
        EXPECT_EQ(io.ClearEvent(c.item), 0x33) << c.item;
        ASSERT_EQ(kernel.requests.size(), 2u);
        EXPECT_EQ(kernel.requests[0].code, c.first_code);
        EXPECT_EQ(kernel.requests[0].in, c.first_in);
        EXPECT_EQ(kernel.requests[1].code, 0xA028AA84u);
        EXPECT_EQ(kernel.requests[1].in, c.event_in);

        kernel.requests.clear();
        // The reverse order: the source clear succeeds with 0x44 and the event clear fails, so
        // ClearEvent must return 0.
        kernel.reply(0x44);
        kernel.fail(31);
        EXPECT_EQ(io.ClearEvent(c.item), 0) << c.item;
    }
}

} // namespace
