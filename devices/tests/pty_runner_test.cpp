// The pty runner, seen from the program's side through the serial layer, as
// the tools see it.
#include "pty_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "blocked_thread.h"
#include "serial.h"
#include "serial_client.h"

namespace devices::testing {
namespace {

using namespace std::chrono_literals;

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

class PtyRunnerTest : public ::testing::Test {
protected:
    PtyRunner runner{std::make_unique<PlusOneDevice>()};
    SerialClient program{runner.portPath()};
};

TEST_F(PtyRunnerTest, DeviceAnswersWhatTheProgramSends) {
    program.write({0x00, 0x41, 0xFE, 0xFF});
    EXPECT_EQ(program.read(4), (Bytes{0x01, 0x42, 0xFF, 0x00}));
    EXPECT_TRUE(runner.waitForReceived(4));
    EXPECT_EQ(runner.received(), (Bytes{0x00, 0x41, 0xFE, 0xFF}));
    EXPECT_EQ(runner.address(), runner.portPath());
}

TEST_F(PtyRunnerTest, InjectedBytesReachTheProgramUntouched) {
    runner.inject({9, 8, 7});
    EXPECT_EQ(program.read(3), (Bytes{9, 8, 7}));
    EXPECT_TRUE(runner.received().empty());
}

TEST_F(PtyRunnerTest, WaitForReceivedGivesUpAtItsTimeout) {
    program.write({1});
    EXPECT_TRUE(runner.waitForReceived(1));
    EXPECT_FALSE(runner.waitForReceived(2, 100ms));
}

TEST_F(PtyRunnerTest, TicksRunAndStateIsReachableUnderTheLock) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    int ticks = 0;
    while (ticks < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        ticks =
            runner.locked([](SimulatedDevice& d) { return static_cast<PlusOneDevice&>(d).ticks; });
    }
    EXPECT_GE(ticks, 3);
}

TEST_F(PtyRunnerTest, DefaultCommands) {
    EXPECT_EQ(runner.command("help"), "nothing to see");
    EXPECT_EQ(runner.command("jump"), "unknown command");
}

TEST_F(PtyRunnerTest, ProgramCanCloseAndReopenItsPort) {
    program.open(runner.portPath());
    program.write({5});
    EXPECT_EQ(program.read(1), Bytes{6});
}

TEST_F(PtyRunnerTest, UnplugMakesThePortFail) {
    program.write({1});
    EXPECT_EQ(program.read(1), Bytes{2});
    runner.unplug();
    EXPECT_FALSE(runner.running());
    serial::DWORD n = 0;
    char c = 0;
    EXPECT_FALSE(serial::ReadFile(program.handle(), &c, 1, &n));
    EXPECT_EQ(serial::GetLastError(), static_cast<serial::DWORD>(EIO));
    EXPECT_FALSE(serial::WriteFile(program.handle(), &c, 1, &n));
    // The device itself still answers its terminal; its sends go nowhere.
    runner.inject({1});
    EXPECT_EQ(runner.command("help"), "nothing to see");
}

TEST(PtyRunnerUnplugTest, ReadWaitingWhenThePortVanishesFails) {
    PtyRunner runner(std::make_unique<PlusOneDevice>());
    serial::HANDLE port = serial::CreateFileA(runner.portPath().c_str());
    ASSERT_NE(port, serial::INVALID_HANDLE_VALUE);
    const serial::COMMTIMEOUTS wait{0, 0, 0, 0, 0};
    ASSERT_TRUE(serial::SetCommTimeouts(port, &wait));
    const pid_t reader = testsupport::ThisThreadId();
    std::thread unplug([&] {
        if (!testsupport::WaitUntilPolling(reader)) ADD_FAILURE() << "the read never waited";
        runner.unplug();
    });
    char c = 0;
    serial::DWORD n = 0;
    EXPECT_FALSE(serial::ReadFile(port, &c, 1, &n));
    EXPECT_EQ(serial::GetLastError(), static_cast<serial::DWORD>(EIO));
    unplug.join();
    serial::CloseHandle(port);
}

}  // namespace
}  // namespace devices::testing
