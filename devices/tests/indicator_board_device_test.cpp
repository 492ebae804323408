// The simulated indicator board: frames counted out of the byte stream, the
// line's rate checked, stalling through the pty, and its terminal commands.
#include "indicator_board_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pty_runner.h"
#include "serial_client.h"

namespace devices::testing {
namespace {

using Board = IndicatorBoardDevice;

class IndicatorBoardOnPty : public ::testing::Test {
protected:
    void write(const Bytes& bytes) {
        program.write(bytes);
        sentSoFar += bytes.size();
        ASSERT_TRUE(runner.waitForReceived(sentSoFar));
    }
    void setRate(serial::DWORD baud) {
        serial::DCB dcb{};
        ASSERT_TRUE(serial::GetCommState(program.handle(), &dcb));
        dcb.BaudRate = baud;
        ASSERT_TRUE(serial::SetCommState(program.handle(), &dcb)) << serial::LastErrorText();
    }
    std::vector<Board::Frame> frames() {
        return runner.locked([](SimulatedDevice& d) { return static_cast<Board&>(d).frames(); });
    }

    PtyRunner runner{std::make_unique<Board>()};
    SerialClient program{runner.portPath()};
    std::size_t sentSoFar = 0;
    std::vector<std::string> logged;
};

TEST_F(IndicatorBoardOnPty, FramesAreElevenBytesWhateverTheChunksAndEachIsLoggedDecoded) {
    runner.setLog([this](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(runner.command("frames all"), "every frame is printed decoded");
    setRate(38400);
    write({0xFF, 0x10, 0x30});
    EXPECT_TRUE(frames().empty());
    write({0x50, 0x90, 0xB0, 0xD0, 0xF0, 0xB8, 0x01, 0x15, 0x07});
    const auto got = frames();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].baudRate, 38400u);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              "frame FF 10 30 50 90 B0 D0 F0 B8 01 15 at 38400 bit/s\n"
              "  address 255\n"
              "  Pin 12=16 Pin 13=48 Pin 14=80 Pin 16=144 Pin 17=176 Pin 18=208 Pin 19=240  "
              "Pin 15=440\n"
              "  Pin 6=on Pin 7=off Pin 8=on Pin 9=off Pin 11=on");
    // The 0x07 began the next frame; sync drops it.
    EXPECT_EQ(runner.command("sync"), "dropped 1 bytes of a cut frame");
    setRate(4800);
    write(Bytes(11, 0xE0));
    ASSERT_EQ(frames().size(), 2u);
    EXPECT_TRUE(frames()[1].garbled());
    EXPECT_EQ(runner.command("rate any"), "the board takes frames at any rate");
    write(Bytes(11, 0xE0));
    EXPECT_FALSE(frames()[2].garbled());
    EXPECT_NE(logged.back().find("(bits 5-7 set: 7)"), std::string::npos) << logged.back();
}

TEST_F(IndicatorBoardOnPty, AStalledBoardTakesNoBytesUntilReleased) {
    EXPECT_EQ(runner.command("stall on"), "stalled: the board takes no bytes");
    // The program's write times out with nothing moved.
    const serial::COMMTIMEOUTS quick{0, 0, 0, 0, 50};
    ASSERT_TRUE(serial::SetCommTimeouts(program.handle(), &quick));
    const std::uint8_t byte = 0x42;
    serial::DWORD written = 1;
    ASSERT_TRUE(serial::WriteFile(program.handle(), &byte, 1, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(runner.command("stall off"), "the board takes bytes again");
    write({0x43});
    EXPECT_EQ(runner.received(), Bytes{0x43});
}

// The line's rate as the pty would report it.
class FakeLine : public SerialLine {
public:
    unsigned long baudRate() override { return 38400; }
    void holdProgramOutput(bool) override {}
};

TEST(IndicatorBoardLog, FramesOneAfterAnotherAreOneLineASecondUnlessEachIsAsked) {
    using std::chrono::milliseconds;
    Board board;
    FakeLine line;
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::string> logged;
    board.setLine(&line);
    board.setClock([&] { return clock; });
    board.setLog([&](const std::string& text) { logged.push_back(text); });
    const auto frame = [&](std::uint8_t value) {
        const Bytes bytes = {0xFF, value, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        board.onBytes(bytes.data(), bytes.size());
    };
    // Five frames a second, as Simbridge sends them, for the seconds given.
    const auto send = [&](int from, int to, std::uint8_t value) {
        for (int ms = from; ms < to; ms += 200) {
            clock = std::chrono::steady_clock::time_point{} + milliseconds(ms);
            board.onTick();
            frame(value);
        }
    };
    const auto at = [&](int ms) {
        clock = std::chrono::steady_clock::time_point{} + milliseconds(ms);
        board.onTick();
    };
    const std::string decodedFirst = "frame FF 01 00 00 00 00 00 00 00 00 00 at 38400 bit/s\n";

    send(0, 1000, 1);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].substr(0, decodedFirst.size()), decodedFirst);
    send(1000, 2000, 2);
    at(2000);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          logged[0],
                          "4 frames in the last second, 5 in all; last FF 01 00 00 00 00 00 00 00 "
                          "00 00 at 38400 bit/s",
                          "5 frames in the last second, 10 in all; last FF 02 00 00 00 00 00 00 "
                          "00 00 00 at 38400 bit/s"}));

    // A quiet second: the next frame, as from a press of a button, is printed whole.
    at(3000);
    EXPECT_EQ(logged.size(), 3u);
    send(3500, 3600, 3);
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[3].rfind("frame FF 03", 0), 0u) << logged[3];

    // Every frame on request, and back.
    send(3600, 3800, 4);
    EXPECT_EQ(board.command("frames all"),
              "every frame is printed decoded (1 since the last line)");
    send(3800, 4200, 5);
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(logged[5].rfind("frame FF 05", 0), 0u) << logged[5];
    EXPECT_EQ(board.command("frames summary"),
              "frames that follow one another are counted, a line a second");
    send(4200, 5200, 6);
    at(5200);
    EXPECT_EQ(logged.size(), 8u);
    EXPECT_EQ(logged.back().rfind("4 frames in the last second, 19 in all; last FF 06", 0), 0u)
        << logged.back();
    EXPECT_EQ(board.frames().size(), 19u);

    EXPECT_EQ(board.command("frames some"), "unknown command");
    EXPECT_NE(board.help().find("frames all "), std::string::npos) << board.help();
    EXPECT_NE(board.help().find("frames summary "), std::string::npos) << board.help();
}

TEST(IndicatorBoardTerminal, CommandsAndTheirReplies) {
    struct Case {
        const char* line;
        std::string reply;
    };
    const Case cases[] = {
        {"rate 4800", "the board listens at 4800 bit/s"},
        {"RATE 0x9600", "the board listens at 38400 bit/s"},
        {"rate fast", ""},
        {"rate", ""},
        {"state", "0 frames, 0 bytes of the next"},
        {"stall maybe", "unknown command"},
        {"sync now", "unknown command"},
    };
    Board board;
    for (const Case& c : cases) {
        const std::string reply = board.command(c.line);
        if (c.reply.empty())
            EXPECT_NE(reply.find("usage: rate BITS_PER_SECOND | rate any"), std::string::npos)
                << c.line << ": " << reply;
        else
            EXPECT_EQ(reply, c.reply) << c.line;
    }
    EXPECT_NE(board.help().find("stall on"), std::string::npos);
}

}  // namespace
}  // namespace devices::testing
