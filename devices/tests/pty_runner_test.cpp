// The pty runner, seen from the program's side through the serial layer, as
// the tools see it.
#include "pty_runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "blocked_thread.h"
#include "serial.h"
#include "serial_client.h"

namespace devices::testing {
namespace {

using namespace std::chrono_literals;

// Answers each byte with itself plus one, and counts its ticks.
class PlusOneDevice : public SimulatedDevice {
public:
    PlusOneDevice() { setCommands({.about = "nothing to see"}); }
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) send({static_cast<std::uint8_t>(data[i] + 1)});
    }
    void onTick() override { ++ticks; }
    std::chrono::milliseconds tickInterval() const override { return 5ms; }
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

TEST_F(PtyRunnerTest, WhatNobodyReadIsDroppedOnceTheLineIsQuiet) {
    // The answers are still on the line when the program lets go.
    program.write({1, 2, 3});
    program.close();
    ASSERT_TRUE(runner.dropUnread());
    EXPECT_TRUE(runner.waitForReceived(3));
    program.open(runner.portPath());
    runner.inject({9});
    EXPECT_EQ(program.read(1), Bytes{9});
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

// Notes when each byte arrives and, once it has them all, answers with as many
// bytes in one piece, noting when it sent them.
class TimingDevice : public SimulatedDevice {
public:
    using Clock = std::chrono::steady_clock;
    explicit TimingDevice(std::size_t expected) : expected_(expected) {}
    void onBytes(const std::uint8_t*, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) arrivals.push_back(Clock::now());
        if (arrivals.size() != expected_) return;
        const Bytes answer(expected_, 0x5A);
        answerSent = Clock::now();
        send(answer.data(), answer.size());
    }
    std::vector<Clock::time_point> arrivals;
    Clock::time_point answerSent;

private:
    std::size_t expected_;
};

struct LineCase {
    serial::DWORD rate;
    serial::BYTE dataBits;
    serial::BYTE parity;
    serial::BYTE stopBits;
    int bitsPerCharacter;  // start bit, data bits, parity, stop bits
    std::size_t count;     // bytes each way, few enough for tens of milliseconds
    Delivery delivery{};
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.rate << " bit/s, " << int{c.dataBits} << " data bits, parity " << int{c.parity}
        << ", stop bits " << int{c.stopBits} << ", USB latency " << c.delivery.usbLatency.count()
        << " ms";
}

void SetLine(serial::HANDLE port, const LineCase& line) {
    serial::DCB dcb{};
    ASSERT_TRUE(serial::GetCommState(port, &dcb)) << serial::LastErrorText();
    dcb.BaudRate = line.rate;
    dcb.ByteSize = line.dataBits;
    dcb.Parity = line.parity;
    dcb.StopBits = line.stopBits;
    ASSERT_TRUE(serial::SetCommState(port, &dcb)) << serial::LastErrorText();
}

class WireTime : public ::testing::TestWithParam<LineCase> {};

// Only lower bounds: a busy machine makes bytes later, never earlier.
TEST_P(WireTime, BytesTakeTheirCharacterTimeBothWays) {
    const LineCase& line = GetParam();
    const auto characterTime =
        std::chrono::nanoseconds(std::chrono::seconds(line.bitsPerCharacter)) / line.rate;
    PtyRunner runner(std::make_unique<TimingDevice>(line.count), devices::WireTime::On,
                     line.delivery);
    SerialClient program(runner.portPath());
    SetLine(program.handle(), line);

    program.write(Bytes(line.count, 0xA5));
    const Bytes answer = program.read(static_cast<serial::DWORD>(line.count));
    const auto answerRead = std::chrono::steady_clock::now();
    EXPECT_EQ(answer, Bytes(line.count, 0x5A));

    const auto [arrivals, answerSent] = runner.locked([](SimulatedDevice& d) {
        auto& timing = static_cast<TimingDevice&>(d);
        return std::make_pair(timing.arrivals, timing.answerSent);
    });
    ASSERT_EQ(arrivals.size(), line.count);
    EXPECT_GE(arrivals.back() - arrivals.front(), characterTime * static_cast<long>(line.count - 1))
        << "the program's bytes reached the device faster than the line carries them";
    // The answer's last byte is whole only a character time after it set out.
    EXPECT_GE(answerRead - answerSent, characterTime * static_cast<long>(line.count))
        << "the device's answer reached the program faster than the line carries it";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WireTime,
    ::testing::Values(LineCase{2400, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 6},
                      // A pty refuses parity and other data bits, but keeps two stop bits.
                      LineCase{9600, 8, serial::NOPARITY, serial::TWOSTOPBITS, 11, 16},
                      LineCase{115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 64},
                      // An adapter's bursts hold bytes back, never bring them early.
                      LineCase{9600, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 16, {16ms}},
                      LineCase{115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 64, {1ms}}));

// Sends its bytes, one character time apart, once it is asked for them.
class ChatterDevice : public SimulatedDevice {
public:
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i < size; ++i) {
            const Bytes chatter(data[i], 0x33);
            send(chatter.data(), chatter.size());
        }
    }
};

// Returns as soon as anything has come, with all that has.
Bytes ReadWhatHasCome(serial::HANDLE port) {
    const serial::COMMTIMEOUTS timeouts{serial::MAXDWORD, serial::MAXDWORD, 2000, 0, 2000};
    EXPECT_TRUE(serial::SetCommTimeouts(port, &timeouts)) << serial::LastErrorText();
    Bytes buffer(256);
    serial::DWORD n = 0;
    EXPECT_TRUE(serial::ReadFile(port, buffer.data(), 256, &n)) << serial::LastErrorText();
    buffer.resize(n);
    return buffer;
}

TEST(UsbAdapterTest, HandsTheDevicesBytesOverInBursts) {
    PtyRunner runner(std::make_unique<ChatterDevice>(), devices::WireTime::On, {16ms});
    SerialClient program(runner.portPath());
    // 24 bytes at 9600 bit/s take 25 ms on the line: a UART hands them over one by
    // one, an adapter whose bursts come at least 12 ms apart in a few pieces.
    SetLine(program.handle(), LineCase{9600, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 24});
    program.write({24});
    std::size_t got = 0;
    int pieces = 0;
    while (got < 24) {
        const Bytes piece = ReadWhatHasCome(program.handle());
        ASSERT_FALSE(piece.empty()) << "after " << got << " bytes";
        got += piece.size();
        ++pieces;
    }
    EXPECT_EQ(got, 24u);
    EXPECT_LE(pieces, 8) << "the bytes came one by one, not in bursts";
}

TEST(UsbAdapterTest, WhatTheAdapterHoldsArrivesAfterThePortsPurge) {
    // A second between bursts: the purge nearly always comes while the byte
    // is held; the rare try where the burst came first is tried again.
    PtyRunner runner(std::make_unique<ChatterDevice>(), devices::WireTime::Off, {1000ms});
    SerialClient program(runner.portPath());
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::uint8_t stale = static_cast<std::uint8_t>(0xA0 + attempt);
        runner.inject({stale});
        ASSERT_TRUE(serial::PurgeComm(program.handle(), serial::PURGE_RXCLEAR))
            << serial::LastErrorText();
        if (runner.adapterHolds() == 0) {
            program.read(1);  // came before the purge, or was purged
            continue;
        }
        EXPECT_EQ(program.read(1), Bytes{stale}) << "the purge dropped what the adapter held";
        return;
    }
    FAIL() << "every burst came before the purge";
}

TEST(PtyRunnerUnplugTest, UnplugCutsAnAnswerOnTheLine) {
    PtyRunner runner(std::make_unique<PlusOneDevice>());
    SerialClient program(runner.portPath());
    // At 300 bit/s the answer would take ten seconds to arrive whole.
    SetLine(program.handle(), LineCase{300, 8, serial::NOPARITY, serial::ONESTOPBIT, 10, 300});
    runner.inject(Bytes(300, 0x77));
    EXPECT_EQ(program.read(1), Bytes{0x77});
    runner.unplug();
    serial::DWORD got = 1, n = 0;
    std::uint8_t c = 0;
    while (serial::ReadFile(program.handle(), &c, 1, &n) && n == 1) ++got;
    EXPECT_LT(got, 300u);
}

}  // namespace
}  // namespace devices::testing
