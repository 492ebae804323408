// The pty pieces every serial test stands on.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "blocked_thread.h"
#include "echo_pty.h"
#include "far_end.h"
#include "pty_pair.h"
#include "scoped_com_port.h"
#include "serial.h"

namespace testsupport {
namespace {

TEST(ScopedComPort, PointsComNAtThePathAndRestores) {
    setenv("BRINGUP_COM9", "/dev/before", 1);
    {
        ScopedComPort com(9, "/dev/pts/99");
        EXPECT_EQ(serial::ResolvePortName("COM9"), "/dev/pts/99");
    }
    EXPECT_EQ(serial::ResolvePortName("COM9"), "/dev/before");
    unsetenv("BRINGUP_COM9");
    { ScopedComPort com(9, "/dev/pts/99"); }
    EXPECT_EQ(std::getenv("BRINGUP_COM9"), nullptr);
}

TEST(EchoPty, SendsBackWhatTheProgramWrites) {
    EchoPty echo;
    serial::HANDLE port = serial::CreateFileA(echo.slavePath().c_str());
    ASSERT_NE(port, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
    const serial::COMMTIMEOUTS timeouts{0, 0, 2000, 0, 2000};
    ASSERT_TRUE(serial::SetCommTimeouts(port, &timeouts));
    const std::string sent(5000, 'e');
    serial::DWORD n = 0;
    ASSERT_TRUE(serial::WriteFile(port, sent.data(), static_cast<serial::DWORD>(sent.size()), &n));
    std::string back(sent.size(), '\0');
    ASSERT_TRUE(serial::ReadFile(port, back.data(), static_cast<serial::DWORD>(back.size()), &n));
    EXPECT_EQ(n, sent.size());
    EXPECT_EQ(back, sent);
    serial::CloseHandle(port);
}

// The program's side of a pty, written to as a program writes its port.
class FarEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = serial::CreateFileA(pty.slavePath().c_str());
        ASSERT_NE(port, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
    }
    void TearDown() override {
        if (port != serial::INVALID_HANDLE_VALUE) serial::CloseHandle(port);
    }
    void programWrites(const std::string& bytes) {
        serial::DWORD n = 0;
        ASSERT_TRUE(
            serial::WriteFile(port, bytes.data(), static_cast<serial::DWORD>(bytes.size()), &n));
        ASSERT_EQ(n, bytes.size());
    }
    static std::vector<std::uint8_t> Of(const std::string& bytes) {
        return {bytes.begin(), bytes.end()};
    }

    devices::PtyPair pty;
    serial::HANDLE port = serial::INVALID_HANDLE_VALUE;
};

TEST_F(FarEndTest, WaitsForTheCountAndTakesASurplusAlong) {
    programWrites("ab");
    // The rest comes while the far end waits for it.
    const pid_t reader = ThisThreadId();
    std::thread program([&] {
        if (!WaitUntilPolling(reader)) ADD_FAILURE() << "the far end never waited";
        programWrites("cd");
    });
    EXPECT_EQ(FarEndReceives(pty.masterFd(), 4), Of("abcd"));
    program.join();

    // One write reaches the far end whole: what came with the count is shown.
    programWrites("efgh");
    EXPECT_EQ(FarEndReceives(pty.masterFd(), 2), Of("efgh"));
}

TEST_F(FarEndTest, TooFewBytesFailNamingHowManyCame) {
    programWrites("ab");
    std::vector<std::uint8_t> got;
    EXPECT_NONFATAL_FAILURE(got = FarEndReceives(pty.masterFd(), 5, std::chrono::milliseconds(50)),
                            "the far end received 2 of 5 bytes within 50 ms");
    EXPECT_EQ(got, Of("ab"));
}

TEST(PtyPair, ClosedMasterHangsUpTheSlave) {
    devices::PtyPair pty;
    const int slave = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    pty.closeMaster();
    EXPECT_EQ(pty.masterFd(), -1);
    pollfd p{slave, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    close(slave);
}

}  // namespace
}  // namespace testsupport
