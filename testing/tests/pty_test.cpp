// The pty pieces every serial test stands on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "echo_pty.h"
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
