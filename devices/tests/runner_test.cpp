// The device runner over a real pty, seen from the program's side through the
// serial layer, as the tools see it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "blocked_thread.h"
#include "serial.h"
#include "simulated_device.h"

namespace devices {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Answers each byte with itself plus one, and counts its ticks.
class PlusOneDevice : public SimulatedDevice {
public:
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) send({static_cast<std::uint8_t>(data[i] + 1)});
    }
    void onTick() override { ++ticks; }
    std::chrono::milliseconds tickInterval() const override { return 5ms; }
    std::string help() const override { return "nothing to see"; }
    int ticks = 0;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = serial::CreateFileA(runner.portPath().c_str());
        ASSERT_NE(port, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        const serial::COMMTIMEOUTS t{0, 0, 2000, 0, 2000};
        ASSERT_TRUE(serial::SetCommTimeouts(port, &t));
    }
    void TearDown() override {
        if (port != serial::INVALID_HANDLE_VALUE) serial::CloseHandle(port);
    }

    void write(const Bytes& bytes) {
        serial::DWORD n = 0;
        ASSERT_TRUE(
            serial::WriteFile(port, bytes.data(), static_cast<serial::DWORD>(bytes.size()), &n));
        ASSERT_EQ(n, bytes.size());
    }
    Bytes read(serial::DWORD count) {
        Bytes buffer(count);
        serial::DWORD n = 0;
        EXPECT_TRUE(serial::ReadFile(port, buffer.data(), count, &n)) << serial::LastErrorText();
        buffer.resize(n);
        return buffer;
    }

    DeviceRunner runner{std::make_unique<PlusOneDevice>()};
    serial::HANDLE port = serial::INVALID_HANDLE_VALUE;
};

TEST_F(RunnerTest, DeviceAnswersWhatTheProgramSends) {
    write({0x00, 0x41, 0xFE, 0xFF});
    EXPECT_EQ(read(4), (Bytes{0x01, 0x42, 0xFF, 0x00}));
    EXPECT_TRUE(runner.waitForReceived(4));
    EXPECT_EQ(runner.received(), (Bytes{0x00, 0x41, 0xFE, 0xFF}));
}

TEST_F(RunnerTest, InjectedBytesReachTheProgramUntouched) {
    runner.inject({9, 8, 7});
    EXPECT_EQ(read(3), (Bytes{9, 8, 7}));
    EXPECT_TRUE(runner.received().empty());
}

TEST_F(RunnerTest, WaitForReceivedGivesUpAtItsTimeout) {
    write({1});
    EXPECT_TRUE(runner.waitForReceived(1));
    EXPECT_FALSE(runner.waitForReceived(2, 100ms));
}

TEST_F(RunnerTest, TicksRunAndStateIsReachableUnderTheLock) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    int ticks = 0;
    while (ticks < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        ticks =
            runner.locked([](SimulatedDevice& d) { return static_cast<PlusOneDevice&>(d).ticks; });
    }
    EXPECT_GE(ticks, 3);
}

TEST_F(RunnerTest, DefaultCommands) {
    EXPECT_EQ(runner.command("help"), "nothing to see");
    EXPECT_EQ(runner.command("jump"), "unknown command");
}

TEST_F(RunnerTest, ProgramCanCloseAndReopenItsPort) {
    ASSERT_TRUE(serial::CloseHandle(port));
    port = serial::CreateFileA(runner.portPath().c_str());
    ASSERT_NE(port, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
    const serial::COMMTIMEOUTS t{0, 0, 2000, 0, 2000};
    ASSERT_TRUE(serial::SetCommTimeouts(port, &t));
    write({5});
    EXPECT_EQ(read(1), Bytes{6});
}

TEST_F(RunnerTest, UnplugMakesThePortFail) {
    write({1});
    EXPECT_EQ(read(1), Bytes{2});
    runner.unplug();
    serial::DWORD n = 0;
    char c = 0;
    EXPECT_FALSE(serial::ReadFile(port, &c, 1, &n));
    EXPECT_EQ(serial::GetLastError(), static_cast<serial::DWORD>(EIO));
    EXPECT_FALSE(serial::WriteFile(port, &c, 1, &n));
    // The device itself still answers its terminal; its sends go nowhere.
    runner.inject({1});
    EXPECT_EQ(runner.command("help"), "nothing to see");
}

TEST(RunnerUnplugTest, ReadWaitingWhenThePortVanishesFails) {
    DeviceRunner runner(std::make_unique<PlusOneDevice>());
    serial::HANDLE port = serial::CreateFileA(runner.portPath().c_str());
    ASSERT_NE(port, serial::INVALID_HANDLE_VALUE);
    const serial::COMMTIMEOUTS wait{0, 0, 0, 0, 0};
    ASSERT_TRUE(serial::SetCommTimeouts(port, &wait));
    const pid_t reader = devices::ThisThreadId();
    std::thread unplug([&] {
        if (!devices::WaitUntilPolling(reader)) ADD_FAILURE() << "the read never waited";
        runner.unplug();
    });
    char c = 0;
    serial::DWORD n = 0;
    EXPECT_FALSE(serial::ReadFile(port, &c, 1, &n));
    EXPECT_EQ(serial::GetLastError(), static_cast<serial::DWORD>(EIO));
    unplug.join();
    serial::CloseHandle(port);
}

TEST(ScopedComPortTest, PointsComNAtThePathAndRestores) {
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

}  // namespace
}  // namespace devices
