/*
 * Checks that the free functions of zq_ioc.h hand their calls to one shared library object and
 * return its result unchanged. InitIoctl creates the object, GetDrvHandle opens the device on it,
 * the other calls go through it, and EndIoctl removes it; the tests follow that order or break it
 * on purpose. One table of calls drives both parameterized tests, and separate tests cover
 * opening, failed opening and repeated sessions. The library object and the fake kernel outlive a
 * single test, so the fixtures reset the kernel before and end the object after.
 */
#include "fake_kernel.h"
#include "zq_ioc.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One forwarder with its arguments already bound. A code of 0 marks a function that sends no
// request and is recognised by the recorded close instead.
struct FlatCase {
    const char *name;
    std::function<int()> call;
    DWORD code; // the request it forwards to
};

void PrintTo(const FlatCase &c, std::ostream *os) {
    *os << c.name;
}

// The table's lambdas capture nothing, so their out-parameters need static storage. No test reads
// these values back.
int v1, v2;

// Arguments must lie in the accepted ranges, because a rejected one returns 0 and sends nothing.
// SetWarningOut and SetWarningDOUT share a code, so this table cannot tell them apart; the byte
// comparison in requests_test.cpp does.
const FlatCase kFlat[] = {
    {"CloseDrvHandle", [] { return CloseDrvHandle(); }, 0},
    {"GetDrvVersion", [] { return GetDrvVersion(&v1, &v2); }, 0xA0286800},
    {"SetWarningOut", [] { return SetWarningOut(2, 1); }, 0xA028A980},
    {"GetWarningOut", [] { return GetWarningOut(2, &v1); }, 0xA0286984},
    {"SetWarningDOUT", [] { return SetWarningDOUT(1); }, 0xA028A980},
    {"GetWarningDOUT", [] { return GetWarningDOUT(&v1); }, 0xA0286984},
    {"GetUniversalIn", [] { return GetUniversalIn(1, &v1); }, 0xA028E9C0},
    {"ClearUniversalIn", [] { return ClearUniversalIn(2); }, 0xA028A9C4},
    {"SetUniversalInMask", [] { return SetUniversalInMask(1, 1); }, 0xA028A9C8},
    {"GetUniversalInMask", [] { return GetUniversalInMask(1, &v1); }, 0xA028E9CC},
    {"SetResetMask", [] { return SetResetMask(1); }, 0xA028AA00},
    {"GetResetMask", [] { return GetResetMask(&v1); }, 0xA0286A04},
    {"SetIdeErr", [] { return SetIdeErr(0); }, 0xA028AA40},
    {"GetIdeErr", [] { return GetIdeErr(&v1); }, 0xA0286A44},
    {"GetIdeErrHard", [] { return GetIdeErrHard(1, &v1); }, 0xA0286A48},
    {"StartInsideBuzzer", [] { return StartInsideBuzzer(1, 2); }, 0xA028B000},
    {"StopInsideBuzzer", [] { return StopInsideBuzzer(); }, 0xA0283004},
    {"ChkInsideBuzzer", [] { return ChkInsideBuzzer(&v1); }, 0xA0287008},
    {"GetVoltParam", [] { return GetVoltParam(0, &v1, &v2); }, 0xA0286880},
    {"GetCurrentVolt", [] { return GetCurrentVolt(0, &v1); }, 0xA0286884},
    {"GetFanParam", [] { return GetFanParam(6, &v1); }, 0xA02868C0},
    {"GetCurrentFan", [] { return GetCurrentFan(6, &v1); }, 0xA02868C4},
    {"GetTempParam", [] { return GetTempParam(9, &v1); }, 0xA0286900},
    {"GetCurrentTemp", [] { return GetCurrentTemp(9, &v1); }, 0xA0286904},
    {"SetWdtCounter", [] { return SetWdtCounter(10); }, 0xA028A940},
    {"GetWdtCounter", [] { return GetWdtCounter(&v1); }, 0xA0286944},
    {"SetWdtMask", [] { return SetWdtMask(2, 1); }, 0xA028A948},
    {"GetWdtMask", [] { return GetWdtMask(3, &v1); }, 0xA028E94C},
    {"StartWdt", [] { return StartWdt(); }, 0xA0282950},
    {"StopWdt", [] { return StopWdt(); }, 0xA0282954},
    {"RestartWdt", [] { return RestartWdt(); }, 0xA0282958},
    {"RunningWdt", [] { return RunningWdt(&v1); }, 0xA028695C},
    {"GetWdtTimeout", [] { return GetWdtTimeout(&v1); }, 0xA0286960},
    {"ClearWdtTimeout", [] { return ClearWdtTimeout(); }, 0xA0282964},
    {"GetMonitorSetup", [] { return GetMonitorSetup(3, &v1); }, 0xA0286840},
    {"GetEvent", [] { return GetEvent(3, &v1); }, 0xA0286A80},
    {"ClearEvent", [] { return ClearEvent(3); }, 0xA028AA84},
};

class Flat : public ::testing::TestWithParam<FlatCase> {
protected:
    void SetUp() override { kernel.reset(); }
    // InitIoctl keeps an object that already exists, so one left behind would answer the next
    // test's calls made before its own InitIoctl.
    void TearDown() override { EndIoctl(); }
    fake::Kernel &kernel = fake::Kernel::get();
};

TEST_P(Flat, ForwardsToTheLibraryObjectAndReturnsItsResultUnchanged) {
    const FlatCase &c = GetParam();
    InitIoctl();
    HANDLE h = nullptr;
    ASSERT_EQ(GetDrvHandle(&h), 0);
    // Both answers are set because a row either closes or sends. The value 7 is neither 0 nor 1,
    // so a forwarder that reduced the result to true or false would fail.
    kernel.close_returns(7);
    kernel.reply(7);
    EXPECT_EQ(c.call(), 7);
    if (c.code) {
        ASSERT_EQ(kernel.requests.size(), 1u);
        EXPECT_EQ(kernel.requests[0].code, c.code);
        EXPECT_EQ(kernel.requests[0].handle, fake::Kernel::handle());
    } else {
        EXPECT_EQ(kernel.closes.size(), 1u);
    }
}

TEST_P(Flat, WithoutALibraryObjectReturnsZeroAndSendsNothing) {
    const FlatCase &c = GetParam();
    EXPECT_EQ(c.call(), 0); // before InitIoctl
    InitIoctl();
    HANDLE h = nullptr;
    ASSERT_EQ(GetDrvHandle(&h), 0);
    EndIoctl();
    kernel.requests.clear();
    EXPECT_EQ(c.call(), 0); // after EndIoctl
    EXPECT_TRUE(kernel.requests.empty());
    // The list of closes is not cleared above, so this also covers EndIoctl: ending a session with
    // an open handle records no close.
    EXPECT_TRUE(kernel.closes.empty());
}

INSTANTIATE_TEST_SUITE_P(AllForwarders, Flat, ::testing::ValuesIn(kFlat),
                         [](const ::testing::TestParamInfo<FlatCase> &i) { return i.param.name; });

class FlatLifecycle : public ::testing::Test {
protected:
    void SetUp() override { kernel.reset(); }
    void TearDown() override { EndIoctl(); }
    fake::Kernel &kernel = fake::Kernel::get();
};

TEST_F(FlatLifecycle, GetDrvHandleWritesTheHandleOrTheInvalidValue) {
    HANDLE h = nullptr;
    EXPECT_EQ(GetDrvHandle(&h), 1); // no object yet
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(kernel.opens.empty());

    InitIoctl();
    kernel.open_returns(reinterpret_cast<HANDLE>(0x44));
    EXPECT_EQ(GetDrvHandle(&h), 0);
    EXPECT_EQ(h, reinterpret_cast<HANDLE>(0x44));

    // The failed open must overwrite h, which still holds 0x44 from the success before it.
    kernel.open_fails(2);
    EXPECT_EQ(GetDrvHandle(&h), 1);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
}

// Not a getter: a null address only means the handle is not wanted.
TEST_F(FlatLifecycle, GetDrvHandleWithoutAnAddressStillOpensTheDevice) {
    InitIoctl();
    kernel.open_returns(reinterpret_cast<HANDLE>(0x66));
    EXPECT_EQ(GetDrvHandle(nullptr), 0);
    ASSERT_EQ(kernel.opens.size(), 1u);
    kernel.reply(1, {1});
    int v = 0;
    EXPECT_EQ(GetWarningDOUT(&v), 1);
    // The handle was never given to the caller, so seeing it here proves that the object stored
    // it.
    EXPECT_EQ(kernel.requests.back().handle, reinterpret_cast<HANDLE>(0x66));

    kernel.open_fails(2);
    EXPECT_EQ(GetDrvHandle(nullptr), 1);
    // Each call opens the device anew, even with a handle already held, and a failed attempt is
    // counted too.
    EXPECT_EQ(kernel.opens.size(), 2u);
}

TEST_F(FlatLifecycle, RangeRejectionPassesThrough) {
    InitIoctl();
    HANDLE h;
    GetDrvHandle(&h);
    int a = 0, b = 0;
    // Items 0 to 5 are valid, so 6 is the first one refused.
    EXPECT_EQ(GetVoltParam(6, &a, &b), 0);
    EXPECT_EQ(a, -999);
    EXPECT_EQ(b, -999);
    EXPECT_TRUE(kernel.requests.empty());
}

TEST_F(FlatLifecycle, ASecondSessionOpensTheDeviceOnAFreshObject) {
    HANDLE h;
    InitIoctl();
    ASSERT_EQ(GetDrvHandle(&h), 0);
    EXPECT_NE(CloseDrvHandle(), 0);
    EndIoctl();
    EndIoctl(); // a second one does nothing

    InitIoctl();
    kernel.open_returns(reinterpret_cast<HANDLE>(0x55));
    EXPECT_EQ(GetDrvHandle(&h), 0);
    kernel.reply(1, {1});
    int v = 0;
    EXPECT_EQ(GetWarningDOUT(&v), 1);
    EXPECT_EQ(kernel.requests.back().handle, reinterpret_cast<HANDLE>(0x55));
    EXPECT_EQ(kernel.opens.size(), 2u);
}

TEST_F(FlatLifecycle, SecondInitKeepsTheObjectAndItsHandle) {
    HANDLE h;
    InitIoctl();
    ASSERT_EQ(GetDrvHandle(&h), 0);
    InitIoctl();
    // GetDrvHandle is not called again, so a replaced object would have no open handle to send
    // this with.
    kernel.reply(4);
    EXPECT_EQ(SetWarningDOUT(1), 4);
    EXPECT_EQ(kernel.requests.back().handle, fake::Kernel::handle());
}

TEST_F(FlatLifecycle, EndBeforeInitDoesNothing) {
    EndIoctl();
    EXPECT_TRUE(kernel.opens.empty());
    EXPECT_TRUE(kernel.closes.empty());
}

} // namespace
