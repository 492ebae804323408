// The ppdev backend where no parallel port is needed: devices that are missing
// or are something else fail with the system's reason, and the mode numbers
// translate to and from the kernel's IEEE 1284 modes.
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lpt.h"
#include "ppdev_port.h"

namespace {

// One failing open: a name for the test label, the path, and the errno and reason OpenPpdev must
// report.
struct OpenCase {
    const char* name;
    std::string path;
    int code;
    std::string reason;
};

// Prints the case's name in gtest failure messages instead of the struct's raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class PpdevOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(PpdevOpen, FailsWithTheDeviceAndTheSystemsReason) {
    const OpenCase& c = GetParam();
    lpt::OpenError error;
    EXPECT_EQ(lpt::OpenPpdev(c.path, error), nullptr);
    EXPECT_EQ(error.device, c.path);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.reason, c.reason);
}

// A missing path fails at open with ENOENT. /dev/null opens, but its claim is refused with ENOTTY.
// A directory opened read-write fails with EISDIR. The reason texts are the system's strerror
// messages.
INSTANTIATE_TEST_SUITE_P(
    Devices, PpdevOpen,
    ::testing::Values(OpenCase{"Missing", "/dev/parport97", ENOENT, "No such file or directory"},
                      OpenCase{"NotAParallelPort", "/dev/null", ENOTTY,
                               "not a parallel port (Inappropriate ioctl for device)"},
                      OpenCase{"Directory", "/tmp", EISDIR, "Is a directory"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// A path set through BRINGUP_LPT1 goes through PortDeviceName and OpenPortDevice to ppdev. The
// reason must stay in openError after the failed open.
TEST(PpdevThroughThePort, KeepsTheReasonForTheErrorDisplay) {
    setenv("BRINGUP_LPT1", "/dev/zero", 1);
    lpt::ParallelPort port;
    port.openDriver();
    unsetenv("BRINGUP_LPT1");
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(lpt::DescribeOpenError(port.openError()),
              "/dev/zero: not a parallel port (Inappropriate ioctl for device)");
    // After the failed open, selectPort leaves the port closed, so it reads zero and false.
    port.selectPort(1);
    EXPECT_EQ(port.baseAddress(), 0);
    EXPECT_FALSE(port.getPin(12));
}

TEST(PpdevClaim, AClaimStillWaitingAtTheBoundIsGivenUpAndOneThatReturnsIsLeftAlone) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Nobody writes: the read waits as a claim on a port another program holds.
    auto readOne = [&] {
        char c = 0;
        return static_cast<int>(::read(pipeFds[0], &c, 1));
    };
    bool timedOut = false;
    // With a 50 ms bound the watcher signals the blocked read. The read returns -1 with EINTR, and
    // because timedOut is now set, CallWithin gives up instead of repeating the read.
    EXPECT_EQ(lpt::detail::CallWithin(readOne, std::chrono::milliseconds(50), timedOut), -1);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(errno, EINTR);

    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    // With one byte waiting, the read returns at once, so the watcher ends without signalling and
    // timedOut stays false.
    EXPECT_EQ(lpt::detail::CallWithin(readOne, lpt::detail::kClaimBound, timedOut), 1);
    EXPECT_FALSE(timedOut);
    // The wake signal is no longer handled here: nothing is left behind.
    struct sigaction now {};
    ::sigaction(SIGRTMIN + 4, nullptr, &now);
    // This holds only if the signal had the default action before, since CallWithin puts back
    // whatever action it found.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST(PpdevModes, KernelModesReadAsTheProgramsModeNumbers) {
    struct Case {
        int kernel;
        int mode;
    };
    // ADDR and DEVICEID flags are stripped before matching. BYTE together with COMPAT equals
    // neither plain mode, so it reads as unknown, as does an unknown bit.
    const Case cases[] = {
        {IEEE1284_MODE_COMPAT, lpt::kModeSpp},
        {IEEE1284_MODE_NIBBLE, lpt::kModeSpp},
        {IEEE1284_MODE_BYTE, lpt::kModePs2},
        {IEEE1284_MODE_EPP, lpt::kModeEpp},
        {IEEE1284_MODE_EPPSL, lpt::kModeEpp},
        {IEEE1284_MODE_EPP | IEEE1284_ADDR, lpt::kModeEpp},
        {IEEE1284_MODE_ECP, lpt::kModeEcp},
        {IEEE1284_MODE_ECPRLE, lpt::kModeEcp},
        {IEEE1284_MODE_BECP, lpt::kModeEcp},
        {IEEE1284_MODE_NIBBLE | IEEE1284_DEVICEID, lpt::kModeSpp},
        {IEEE1284_MODE_BYTE | IEEE1284_MODE_COMPAT, lpt::kModeUnknown},
        {1 << 20, lpt::kModeUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lpt::detail::ModeFromKernel(c.kernel), c.mode) << "kernel mode " << c.kernel;
}

TEST(PpdevModes, EveryModeSetReadsBackAsItselfExceptTheFifoOne) {
    // Each program mode from kModeSpp to kModeEcp must have a kernel mode. Fast Centronics maps to
    // COMPAT, so it reads back as SPP.
    for (int mode = lpt::kModeSpp; mode <= lpt::kModeEcp; ++mode) {
        const int kernel = lpt::detail::KernelModeFor(mode);
        ASSERT_GE(kernel, 0) << mode;
        const int expected = mode == lpt::kModeFastCentronics ? lpt::kModeSpp : mode;
        EXPECT_EQ(lpt::detail::ModeFromKernel(kernel), expected) << mode;
    }
    // 0 and 6 are mode numbers with no kernel mode, so both give -1.
    EXPECT_EQ(lpt::detail::KernelModeFor(0), -1);
    EXPECT_EQ(lpt::detail::KernelModeFor(6), -1);
}

}  // namespace
