/*
 * Runs CZQ_Iocall::CommDev against scripted kernel answers and counts the attempts and pauses it
 * makes. Each retry case queues its busy answers first and the deciding outcome after them, then
 * checks the result, the recorded requests and the recorded sleeps. A separate test checks that
 * copying a call record carries its fields over.
 */
#include "fake_kernel.h"
#include "zq_ioctl.h"

#include <gtest/gtest.h>

namespace {

struct RetryCase {
    const char *name;
    int busy_answers; // ERROR_BUSY failures before the final outcome
    bool busy_forever;
    // Only result and error are used: a nonzero result is queued as a success without reply bytes,
    // zero as a failure with that error.
    fake::Outcome final; // what the attempt after the busy ones answers
    int result;
    size_t attempts;
    size_t pauses;
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const RetryCase &c, std::ostream *os) {
    *os << c.name;
}

class CommDevRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(CommDevRetry, RetriesOnlyWhileBusyAndPausesAfterEveryBusyAnswer) {
    const RetryCase &c = GetParam();
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    k.busy(c.busy_answers);
    // The endless case queues no final outcome, because the fake would never get to it.
    if (c.busy_forever)
        k.busy_forever();
    else if (c.final.result)
        k.reply(c.final.result);
    else
        k.fail(c.final.error);

    unsigned char in[2] = {1, 2};
    unsigned char out[3] = {};
    int dummy = 0;
    CZQ_Iocall call;
    call.m_hDevice = fake::Kernel::handle();
    call.m_dwIoControlCode = 0xA0286800;
    call.m_lpInBuffer = in;
    call.m_nInBufferSize = 2;
    call.m_lpOutBuffer = out;
    call.m_nOutBufferSize = 3;
    // Starts out non-null on purpose, so the later null checks show that CommDev clears it before
    // sending. The address only has to differ from null.
    call.m_lpOverlapped = reinterpret_cast<LPOVERLAPPED>(&dummy);

    EXPECT_EQ(call.CommDev(), c.result);
    EXPECT_EQ(k.requests.size(), c.attempts);
    EXPECT_EQ(k.sleeps.size(), c.pauses);
    // The fake's Sleep only records the duration, so even the 1000-pause cases finish at once.
    for (DWORD ms : k.sleeps)
        EXPECT_EQ(ms, 100u);
    // Every attempt is the same synchronous request.
    for (const fake::Request &r : k.requests) {
        EXPECT_EQ(r.code, 0xA0286800u);
        EXPECT_EQ(r.in, (fake::Bytes{1, 2}));
        EXPECT_EQ(r.out_size, 3u);
        EXPECT_TRUE(r.bytes_returned_given);
        EXPECT_TRUE(r.overlapped_null);
    }
    EXPECT_EQ(call.m_lpOverlapped, nullptr);
    EXPECT_EQ(call.m_lpInBuffer, in);
    EXPECT_EQ(call.m_nOutBufferSize, 3u);
}

// The limit is 1000 attempts, and a pause follows every busy answer, including the last. With 999
// busy answers the 1000th attempt succeeds after 999 pauses; with 1000 the queued success is never
// requested, and the result is 0 after 1000 pauses. An error other than busy ends the loop without
// a pause of its own.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CommDevRetry,
    ::testing::Values(
        RetryCase{"first_attempt_succeeds", 0, false, {7, {}, 0}, 7, 1, 0},
        RetryCase{"busy_twice_then_success", 2, false, {7, {}, 0}, 7, 3, 2},
        RetryCase{"busy_999_times_then_success", 999, false, {3, {}, 0}, 3, 1000, 999},
        RetryCase{"busy_forever", 0, true, {}, 0, 1000, 1000},
        RetryCase{
            "busy_1000_times_then_success_is_too_late", 1000, false, {7, {}, 0}, 0, 1000, 1000},
        RetryCase{"other_error_is_final", 0, false, {0, {}, 1}, 0, 1, 0},
        RetryCase{"busy_then_other_error", 1, false, {0, {}, 31}, 0, 2, 1}),
    [](const ::testing::TestParamInfo<RetryCase> &info) { return info.param.name; });

// The buffer pointers themselves are compared, so a copy refers to the same caller-owned memory as
// its source.
TEST(CommDev, CopyAndAssignmentCopyTheWholeRecord) {
    CZQ_Iocall a;
    int buf = 0;
    a.m_hDevice = fake::Kernel::handle();
    a.m_dwIoControlCode = 0xA028A980;
    a.m_lpInBuffer = &buf;
    a.m_nInBufferSize = 2;
    a.m_lpOutBuffer = &buf;
    a.m_nOutBufferSize = 1;
    a.m_dwBytesReturned = 9;
    CZQ_Iocall b(a);
    CZQ_Iocall c;
    CZQ_Iocall &ret = (c = a);
    EXPECT_EQ(&ret, &c);
    for (const CZQ_Iocall *x : {&b, &c}) {
        EXPECT_EQ(x->m_hDevice, a.m_hDevice);
        EXPECT_EQ(x->m_dwIoControlCode, a.m_dwIoControlCode);
        EXPECT_EQ(x->m_lpInBuffer, a.m_lpInBuffer);
        EXPECT_EQ(x->m_nInBufferSize, a.m_nInBufferSize);
        EXPECT_EQ(x->m_lpOutBuffer, a.m_lpOutBuffer);
        EXPECT_EQ(x->m_nOutBufferSize, a.m_nOutBufferSize);
        EXPECT_EQ(x->m_dwBytesReturned, a.m_dwBytesReturned);
    }
}

} // namespace
