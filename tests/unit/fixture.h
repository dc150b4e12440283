// A control object with the fake driver opened; each test arranges the
// driver's answer, calls, and checks the request and the decoded values.
#pragma once

#include "fake_kernel.h"
#include "zq_ioctl.h"

#include <gtest/gtest.h>

class OpenDriver : public ::testing::Test {
protected:
    void SetUp() override {
        kernel.reset();
        ASSERT_EQ(io.GetDrvHandle(), 0);
        kernel.opens.clear();
    }

    // The one request the last call sent.
    const fake::Request &only_request() {
        EXPECT_EQ(kernel.requests.size(), 1u);
        return kernel.requests.back();
    }

    fake::Kernel &kernel = fake::Kernel::get();
    CZQ_Ioctl io;
};

// Exposes the protected bit test.
struct ProbeIoctl : CZQ_Ioctl {
    using CZQ_Ioctl::ChkIoctlData;
};
