/*
 * Follows a CZQ_Ioctl through opening, sending requests, closing and being copied, with the fake
 * kernel showing which calls reached it. The invalid handle value marks an object that isn't open:
 * its requests return 0, write zeros to their out-parameters and send nothing. The OpenDriver
 * tests start with a device already opened on the fake's default handle.
 */
#include "fixture.h"

#include <cstring>

namespace {

HANDLE handle_value(intptr_t v) {
    return reinterpret_cast<HANDLE>(v);
}

TEST(DriverHandle, OpensTheDeviceWithTheDriversArguments) {
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    // Differs from the fake's default handle, so the checks below show that both members hold the
    // value the open returned.
    k.open_returns(handle_value(0x88));
    CZQ_Ioctl io;
    EXPECT_EQ(io.GetDrvHandle(), 0);
    ASSERT_EQ(k.opens.size(), 1u);
    const fake::OpenCall &o = k.opens[0];
    EXPECT_EQ(o.name, "\\\\.\\Zqgauge");
    EXPECT_EQ(o.access, GENERIC_READ | GENERIC_WRITE);
    EXPECT_EQ(o.share, static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE));
    EXPECT_TRUE(o.security_null);
    EXPECT_EQ(o.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(o.flags, 0u);
    EXPECT_TRUE(o.template_null);
    EXPECT_EQ(io.m_hDriver, handle_value(0x88));
    EXPECT_EQ(io.m_hDevice, handle_value(0x88));
}

// GetDrvHandle returns 0 for success and 1 for failure, the reverse of the request methods, where
// 0 is the failure.
TEST(DriverHandle, AbsentDeviceReportsOneAndLaterRequestsFail) {
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    k.open_fails(2);
    CZQ_Ioctl io;
    EXPECT_EQ(io.GetDrvHandle(), 1);
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io.m_hDevice, INVALID_HANDLE_VALUE);
    // Nonzero starting values make the zeros below proof that the out-parameters were written.
    int a = 7, b = 7;
    EXPECT_EQ(io.GetDrvVersion(&a, &b), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    // The invalid value is the current-process pseudo-handle on Windows:
    // nothing is sent to it.
    EXPECT_TRUE(k.requests.empty());
}

TEST(DriverHandle, NothingIsSentBeforeTheDeviceIsOpened) {
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    CZQ_Ioctl io;
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);
    int v = 5;
    EXPECT_EQ(io.GetWarningDOUT(&v), 0);
    EXPECT_EQ(v, 0);
    // With no handle held, closing returns 0 without calling CloseHandle.
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    EXPECT_TRUE(k.requests.empty());
    EXPECT_TRUE(k.closes.empty());
}

// Opening again only overwrites the stored value. A caller that wants the first handle closed has
// to call CloseDrvHandle before the second open.
TEST(DriverHandle, SecondOpenReplacesTheHandleWithoutClosingIt) {
    fake::Kernel &k = fake::Kernel::get();
    k.reset();
    k.open_returns(handle_value(0x10));
    CZQ_Ioctl io;
    ASSERT_EQ(io.GetDrvHandle(), 0);
    k.open_returns(handle_value(0x20));
    ASSERT_EQ(io.GetDrvHandle(), 0);
    EXPECT_TRUE(k.closes.empty());
    EXPECT_EQ(io.m_hDriver, handle_value(0x20));
}

TEST_F(OpenDriver, CloseReturnsTheKernelsResultAndForgetsTheHandle) {
    // A value other than 1 shows that the kernel's result is passed on as it is, not turned into a
    // plain true or false.
    kernel.close_returns(5);
    EXPECT_EQ(io.CloseDrvHandle(), 5);
    ASSERT_EQ(kernel.closes.size(), 1u);
    EXPECT_EQ(kernel.closes[0], fake::Kernel::handle());
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io.m_hDevice, INVALID_HANDLE_VALUE);

    // A stale handle is never closed twice nor sent a request.
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    EXPECT_EQ(io.StartWdt(), 0);
    EXPECT_EQ(kernel.closes.size(), 1u);
    EXPECT_TRUE(kernel.requests.empty());

    // It opens again afterwards.
    EXPECT_EQ(io.GetDrvHandle(), 0);
    // Queued only now because the StartWdt above was never sent and would have left the reply in
    // the script.
    kernel.reply(3);
    EXPECT_EQ(io.StartWdt(), 3);
}

TEST_F(OpenDriver, RefusedCloseReportsTheFailureAndStillForgetsTheHandle) {
    // The caller closed the library's handle itself, so the kernel refuses;
    // the value may already name another object.
    kernel.close_returns(0);
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    ASSERT_EQ(kernel.closes.size(), 1u);
    EXPECT_EQ(kernel.closes[0], fake::Kernel::handle());
    EXPECT_EQ(io.m_hDriver, INVALID_HANDLE_VALUE);
    EXPECT_EQ(io.m_hDevice, INVALID_HANDLE_VALUE);

    int v = 5;
    EXPECT_EQ(io.GetWarningDOUT(&v), 0);
    EXPECT_EQ(v, 0);
    // Returns 0 because no handle is held any more; the unchanged close count below tells this
    // apart from a second refusal.
    EXPECT_EQ(io.CloseDrvHandle(), 0);
    EXPECT_TRUE(kernel.requests.empty());
    EXPECT_EQ(kernel.closes.size(), 1u);
}

TEST_F(OpenDriver, VersionDecodesTwoUnsignedBytes) {
    // The first byte is the major version and the second the minor. The second reply has the top
    // bit set in both bytes, so sign extension would show up as -1 and -128 instead of 255 and
    // 128.
    kernel.reply(9, {0x05, 0x02});
    kernel.reply(1, {0xFF, 0x80});
    int major = 0, minor = 0;
    EXPECT_EQ(io.GetDrvVersion(&major, &minor), 9);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(io.GetDrvVersion(&major, &minor), 1);
    EXPECT_EQ(major, 255);
    EXPECT_EQ(minor, 128);

    // The request has no input at all, a null pointer with size 0, and asks for exactly two bytes
    // back.
    const fake::Request &r = kernel.requests[0];
    EXPECT_EQ(r.handle, fake::Kernel::handle());
    EXPECT_EQ(r.code, 0xA0286800u);
    EXPECT_TRUE(r.in_null);
    EXPECT_EQ(r.in_size, 0u);
    EXPECT_FALSE(r.out_null);
    EXPECT_EQ(r.out_size, 2u);
}

TEST_F(OpenDriver, FailedRequestDecodesZerosNotLeftovers) {
    // Run a request that leaves bytes on the stack where the next reply
    // buffer will be, then fail the next one.
    kernel.reply(1, {0xAA, 0xBB});
    int major = 0, minor = 0;
    io.GetDrvVersion(&major, &minor);
    // The fake writes nothing to the output on failure, so the zeros must come from the library
    // clearing its reply buffer beforehand. Error 31 isn't the busy error, so there is no retry.
    kernel.fail(31);
    EXPECT_EQ(io.GetDrvVersion(&major, &minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

// Copies share the handle value without owning it, so closing stays an explicit CloseDrvHandle
// call and no destructor does it.
TEST_F(OpenDriver, CopySendsOverTheSameHandleAndNeitherClosesIt) {
    {
        CZQ_Ioctl copy(io);
        CZQ_Ioctl assigned;
        CZQ_Ioctl &ret = (assigned = io);
        EXPECT_EQ(&ret, &assigned);
        EXPECT_EQ(copy.m_hDriver, io.m_hDriver);
        EXPECT_EQ(assigned.m_hDriver, io.m_hDriver);
        copy.StartWdt();
        assigned.StopWdt();
    }
    ASSERT_EQ(kernel.requests.size(), 2u);
    EXPECT_EQ(kernel.requests[0].handle, fake::Kernel::handle());
    EXPECT_EQ(kernel.requests[1].handle, fake::Kernel::handle());
    EXPECT_TRUE(kernel.closes.empty());
    // Destroying the original does not close it either.
    {
        CZQ_Ioctl *owned = new CZQ_Ioctl(io);
        // Deleting through the base pointer is only defined if CZQ_Iocall has a virtual
        // destructor.
        CZQ_Iocall *base = owned;
        delete base;
    }
    EXPECT_TRUE(kernel.closes.empty());
}

TEST(ChkIoctlData, ComparesTheLowBytes) {
    ProbeIoctl p;
    EXPECT_EQ(p.ChkIoctlData(0x40, 0x40), 1);
    EXPECT_EQ(p.ChkIoctlData(0x00, 0x40), 0);
    // The cast drops the high bits before the call, so 0x140 arrives as 0x40 and matches.
    EXPECT_EQ(p.ChkIoctlData(static_cast<unsigned char>(0x140), 0x40), 1);
    EXPECT_EQ(p.ChkIoctlData(0xFF, 0xFE), 0);
}

} // namespace
