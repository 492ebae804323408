#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <thread>

#include "native_descriptor.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(OpenTest, SecondOpenOfAHeldPortIsRefusedUntilTheFirstCloses) {
    devices::PtyPair pty;
    testsupport::ScopedComPort com(7, pty.slavePath());
    HANDLE first = CreateFileA("COM7");
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << LastErrorText();

    // By device path and by COM name alike; we run as root here, which
    // TIOCEXCL alone would let through.
    for (const std::string& name : {pty.slavePath(), std::string("COM7")}) {
        errno = 0;
        EXPECT_EQ(CreateFileA(name.c_str()), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
        EXPECT_EQ(errno, EBUSY);
        EXPECT_THAT(LastErrorText(), StartsWith(SystemErrorText(EBUSY)));
    }

    // The refused opens left the holder's exclusivity alone, for users
    // other than root; closing gives it up.
    int exclusive = 0;
    ASSERT_EQ(ioctl(NativeDescriptor(first), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    ASSERT_TRUE(CloseHandle(first));
    const int plain = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(plain, 0);
    ASSERT_EQ(ioctl(plain, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    close(plain);

    HANDLE again = CreateFileA("COM7");
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << LastErrorText();
    CloseHandle(again);
}

struct OpenFailure {
    const char* name;
    int code;
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, FailsWithTheSystemsCodeAndText) {
    EXPECT_EQ(CreateFileA(GetParam().name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(GetParam().code));
    EXPECT_EQ(errno, GetParam().code);
    EXPECT_THAT(LastErrorText(), StartsWith(SystemErrorText(GetParam().code)));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OpenFailureTest,
    ::testing::Values(OpenFailure{"/dev/bringup-no-such-port", ENOENT},
                      OpenFailure{"COM249", ENOENT},  // /dev/ttyS248 does not exist
                      OpenFailure{"not-a-port", ENOENT}, OpenFailure{"", ENOENT},
                      OpenFailure{"/dev/null", ENOTTY}));

TEST(OpenTest, MissingDeviceTextIsTheSystemsOwn) {
    CreateFileA("/dev/bringup-no-such-port");
    EXPECT_THAT(LastErrorText(), StartsWith("No such file or directory"));
}

TEST(CloseTest, InvalidOrClosedHandlesFailWithEbadf) {
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));

    devices::PtyPair pty;
    HANDLE h = CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));

    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    char buffer[4];
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_FALSE(WriteFile(h, buffer, sizeof buffer, &n));
    DCB dcb{};
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(NativeDescriptor(h), -1);
}

TEST(LastErrorTest, FailureSetsCodeAndErrnoAndSuccessLeavesThem) {
    devices::PtyPair pty;
    HANDLE h = CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.ByteSize = 4;
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    EXPECT_THAT(LastErrorText(), HasSubstr("4 data bits"));

    // Successful calls do not disturb what the failure left.
    COMMTIMEOUTS t{};
    EXPECT_TRUE(GetCommTimeouts(h, &t));
    EXPECT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));

    // The next failure brings its own text, not the earlier detail.
    EXPECT_FALSE(EscapeCommFunction(h, 99));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(LastErrorText(), SystemErrorText(EBADF));
    CloseHandle(h);
}

TEST(LastErrorTest, IsKeptPerThread) {
    SetLastError(ENOENT);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_FALSE(EscapeCommFunction(nullptr, SETDTR));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    }).join();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
}

}  // namespace
}  // namespace serial::testing
