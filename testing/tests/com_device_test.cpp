#include "com_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "serial.h"
#include "stick_device.h"

namespace testsupport {
namespace {

class ComDeviceTest : public ::testing::TestWithParam<Transport> {};

TEST_P(ComDeviceTest, ComNReachesTheDeviceUntilPointedElsewhere) {
    setenv("BRINGUP_COM5", "/dev/before", 1);
    {
        ComDevice<devices::StickDevice> stick(5, devices::WireTime::On, GetParam());
        EXPECT_EQ(stick.comName(), "COM5");
        EXPECT_EQ(stick.transport(), GetParam());
        // COMn names the pty, or the server in front of it; asking for a
        // server the transport has not is a mistake of the test.
        switch (GetParam()) {
            case Transport::Pty:
                EXPECT_EQ(stick.address(), stick.portPath());
                EXPECT_THROW(stick.ser2net(), std::logic_error);
                EXPECT_THROW(stick.scriptedServer(), std::logic_error);
                break;
            case Transport::Ser2net:
                EXPECT_EQ(stick.address(), stick.ser2net().url());
                EXPECT_THROW(stick.scriptedServer(), std::logic_error);
                break;
            case Transport::ScriptedRfc2217:
                EXPECT_EQ(stick.address(), stick.scriptedServer().url());
                EXPECT_THROW(stick.ser2net(), std::logic_error);
                break;
        }
        EXPECT_EQ(serial::ResolvePortName("COM5"), stick.address());
        stick.onDevice([](devices::StickDevice& s) { s.setNextAddress(7); });
        EXPECT_EQ(stick.onDevice([](devices::StickDevice& s) { return s.nextAddress(); }), 7);

        stick.pointComAt("/dev/missing");
        EXPECT_EQ(serial::ResolvePortName("COM5"), "/dev/missing");
        stick.pointComBack();
        EXPECT_EQ(serial::ResolvePortName("COM5"), stick.address());

        // The program on the far side: a byte goes in, the record comes back.
        serial::HANDLE port = serial::CreateFileA("COM5");
        ASSERT_NE(port, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        const serial::COMMTIMEOUTS timeouts{0, 0, 2000, 0, 2000};
        ASSERT_TRUE(serial::SetCommTimeouts(port, &timeouts));
        const std::uint8_t out = 0x42;
        std::uint8_t record[2] = {};
        serial::DWORD n = 0;
        ASSERT_TRUE(serial::WriteFile(port, &out, 1, &n));
        ASSERT_TRUE(serial::ReadFile(port, record, 2, &n));
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(record[0], 0x42);
        EXPECT_EQ(record[1], 7);
        serial::CloseHandle(port);
    }
    EXPECT_EQ(serial::ResolvePortName("COM5"), "/dev/before");
    unsetenv("BRINGUP_COM5");
}

INSTANTIATE_TEST_SUITE_P(Over, ComDeviceTest,
                         ::testing::Values(Transport::Pty, Transport::Ser2net,
                                           Transport::ScriptedRfc2217),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace testsupport
