// The simulated board the window tests and the demo run against, spoken to
// through the serial layer as the program does.
#include "board_device.h"

#include <gtest/gtest.h>

#include "serial.h"
#include "simulated_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using devices::BoardDevice;

class BoardprobeSimulatedBoard : public ::testing::Test {
protected:
    BoardprobeSimulatedBoard()
        : board_(new BoardDevice), runner_(std::unique_ptr<devices::SimulatedDevice>(board_)) {}
    void SetUp() override {
        port_ = serial::CreateFileA(runner_.portPath().c_str());
        ASSERT_NE(port_, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        const serial::COMMTIMEOUTS timeouts{0, 0, 2000, 0, 2000};
        ASSERT_TRUE(serial::SetCommTimeouts(port_, &timeouts));
    }
    void TearDown() override {
        if (port_ != serial::INVALID_HANDLE_VALUE) serial::CloseHandle(port_);
    }
    // Writes the bytes and waits until the board has taken them.
    void write(const Bytes& bytes) {
        serial::DWORD n = 0;
        ASSERT_TRUE(
            serial::WriteFile(port_, bytes.data(), static_cast<serial::DWORD>(bytes.size()), &n));
        sentSoFar_ += bytes.size();
        ASSERT_TRUE(runner_.waitForReceived(sentSoFar_));
    }
    Bytes read(serial::DWORD count) {
        Bytes buffer(count);
        serial::DWORD n = 0;
        EXPECT_TRUE(serial::ReadFile(port_, buffer.data(), count, &n)) << serial::LastErrorText();
        buffer.resize(n);
        return buffer;
    }
    BoardDevice::Port portA() {
        return runner_.locked([this](devices::SimulatedDevice&) { return board_->portA(); });
    }

    BoardDevice* board_;  // owned by the runner
    devices::DeviceRunner runner_;
    serial::HANDLE port_ = serial::INVALID_HANDLE_VALUE;
    std::size_t sentSoFar_ = 0;
};

TEST_F(BoardprobeSimulatedBoard, WriteTakesItsDataByteFromALaterChunk) {
    write({0x00});
    write({0x2A});
    EXPECT_EQ(portA().output, 0x2A);
    // The data byte is data even when it looks like a command.
    write({0x00, 0x0B});
    EXPECT_EQ(portA().output, 0x0B);
    EXPECT_EQ(portA().direction, BoardDevice::Direction::Output);
}

TEST_F(BoardprobeSimulatedBoard, ReadAnswersPinsForAnInputAndTheLatchForAnOutput) {
    EXPECT_EQ(runner_.command("a 0x37"), "A: output, written 0x00 (0), pins in 0x37 (55)");
    runner_.command("b $FF");
    write({0x00, 0x2A, 0x0B, 0x99, 0x01, 0x03, 0x15, 0x03, 0x0A, 0x01});
    EXPECT_EQ(read(4), (Bytes{0x37, 0x00, 0xFF, 0x2A}));
    EXPECT_EQ(runner_.command("state"),
              "A: output, written 0x2A (42), pins in 0x37 (55)\n"
              "B: input , written 0x00 (0), pins in 0xFF (255)");
}

TEST_F(BoardprobeSimulatedBoard, TerminalRefusesWhatIsNoByte) {
    for (const char* line : {"a 256", "a -1", "b 0x", "a"})
        EXPECT_EQ(runner_.command(line).rfind("usage:", 0), 0u) << line;
    EXPECT_EQ(portA().input, 0);
}

}  // namespace
