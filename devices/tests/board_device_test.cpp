// The simulated board the board tester's window tests and demo run against:
// its protocol spoken through the serial layer as the program does, and its
// terminal commands on the logic alone.
#include "board_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "pty_runner.h"
#include "serial_client.h"

namespace devices::testing {
namespace {

class BoardOnPty : public ::testing::Test {
protected:
    // Writes the bytes and waits until the board has taken them.
    void write(const Bytes& bytes) {
        program.write(bytes);
        sentSoFar += bytes.size();
        ASSERT_TRUE(runner.waitForReceived(sentSoFar));
    }
    BoardDevice::Port portA() {
        return runner.locked(
            [](SimulatedDevice& d) { return static_cast<BoardDevice&>(d).portA(); });
    }

    PtyRunner runner{std::make_unique<BoardDevice>()};
    SerialClient program{runner.portPath()};
    std::size_t sentSoFar = 0;
};

TEST_F(BoardOnPty, WriteTakesItsDataByteFromALaterChunk) {
    write({0x00});
    write({0x2A});
    EXPECT_EQ(portA().output, 0x2A);
    // The data byte is data even when it looks like a command.
    write({0x00, 0x0B});
    EXPECT_EQ(portA().output, 0x0B);
    EXPECT_EQ(portA().direction, BoardDevice::Direction::Output);
}

TEST_F(BoardOnPty, ReadAnswersPinsForAnInputAndTheLatchForAnOutput) {
    runner.command("a 0x37");
    runner.command("b $FF");
    write({0x00, 0x2A, 0x0B, 0x99, 0x01, 0x03, 0x15, 0x03, 0x0A, 0x01});
    EXPECT_EQ(program.read(4), (Bytes{0x37, 0x00, 0xFF, 0x2A}));
    EXPECT_EQ(runner.command("state"),
              "A: output, written 0x2A (42), pins in 0x37 (55)\n"
              "B: input , written 0x00 (0), pins in 0xFF (255)");
}

struct TerminalCase {
    const char* line;
    std::string reply;
    std::function<bool(const BoardDevice&)> state;  // holds after the command
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

bool PinsRead(const BoardDevice& board, std::uint8_t a, std::uint8_t b) {
    return board.portA().input == a && board.portB().input == b;
}

const char kUsageA[] = "; usage: a VALUE";
const std::string kNotANumber = " is not a number (decimal, or hexadecimal after 0x or $)";

class BoardTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(BoardTerminal, CommandLineGivesItsReplyAndState) {
    BoardDevice board;
    Bytes sent;
    board.setSink([&](const void* data, std::size_t size) {
        sent.insert(sent.end(), static_cast<const std::uint8_t*>(data),
                    static_cast<const std::uint8_t*>(data) + size);
    });
    EXPECT_EQ(board.command(GetParam().line), GetParam().reply);
    EXPECT_TRUE(GetParam().state(board)) << board.state();
    EXPECT_TRUE(sent.empty()) << "the terminal put bytes on the line";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BoardTerminal,
    ::testing::Values(TerminalCase{"a 55", "A: output, written 0x00 (0), pins in 0x37 (55)",
                                   [](const BoardDevice& b) { return PinsRead(b, 55, 0); }},
                      TerminalCase{"b 0x80", "B: output, written 0x00 (0), pins in 0x80 (128)",
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0x80); }},
                      TerminalCase{"B $fF", "B: output, written 0x00 (0), pins in 0xFF (255)",
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0xFF); }},
                      TerminalCase{"a 010", "A: output, written 0x00 (0), pins in 0x0A (10)",
                                   [](const BoardDevice& b) { return PinsRead(b, 10, 0); }},
                      TerminalCase{"a 256", std::string("'256' is out of range 0..255") + kUsageA,
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"a -1", std::string("'-1' is out of range 0..255") + kUsageA,
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"a 0x", "'0x'" + kNotANumber + kUsageA,
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"a 12abc", "'12abc'" + kNotANumber + kUsageA,
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"a", std::string("a number from 0..255 is missing") + kUsageA,
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"a 1 2", "unknown command",
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }},
                      TerminalCase{"state",
                                   "A: output, written 0x00 (0), pins in 0x00 (0)\n"
                                   "B: output, written 0x00 (0), pins in 0x00 (0)",
                                   [](const BoardDevice& b) { return PinsRead(b, 0, 0); }}));

}  // namespace
}  // namespace devices::testing
