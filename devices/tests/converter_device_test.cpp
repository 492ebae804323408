// The simulated RS-232 / RS-485 converter: its check byte, its answers and
// stored parameters on the logic alone, its framing and resync, the rate it
// listens at (also over a real pty), and its terminal commands.
#include "converter_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pty_runner.h"
#include "serial_client.h"

namespace devices::testing {
namespace {

Bytes Packet(std::uint8_t address, std::uint8_t command, std::uint8_t data) {
    const auto p = ConverterDevice::MakePacket(address, command, data);
    return Bytes(p.begin(), p.end());
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The program's line speed as the pty would report it.
class FakeLine : public SerialLine {
public:
    unsigned long baudRate() override { return rate; }
    void holdProgramOutput(bool) override {}
    unsigned long rate = ConverterDevice::kDefaultRate;
};

// A converter with its sends, log, line and clock in reach.
struct Wired {
    Wired() {
        converter.setClock([this] { return clock; });
        converter.setSink([this](const void* data, std::size_t size) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            writes.emplace_back(p, p + size);
        });
        converter.setLog([this](const std::string& line) { logged.push_back(line); });
        converter.setLine(&line);
    }
    void feed(const Bytes& bytes) { converter.onBytes(bytes.data(), bytes.size()); }
    void request(std::uint8_t address, std::uint8_t command, std::uint8_t data) {
        feed(Packet(address, command, data));
    }
    Bytes sent() const {
        Bytes all;
        for (const Bytes& w : writes) all.insert(all.end(), w.begin(), w.end());
        return all;
    }
    bool logHas(const std::string& text) const {
        for (const auto& line : logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::string log() const {
        std::string all;
        for (const auto& line : logged) all += line + "\n";
        return all;
    }
    void advance(std::chrono::milliseconds by) {
        clock += by;
        converter.onTick();
    }
    // The line has been quiet long enough to end a run of garbled bytes.
    void quiet() { advance(ConverterDevice::kGarbledQuiet); }

    FakeLine line;
    std::chrono::steady_clock::time_point clock{};
    ConverterDevice converter;
    std::vector<Bytes> writes;
    std::vector<std::string> logged;
};

TEST(ConverterCrc, GivesTheWorkedValues) {
    struct Case {
        std::uint8_t address, command, data, crc;
    };
    const Case cases[] = {{37, 0, 0, 115}, {0, 0, 0, 210},  {255, 0, 0, 0},
                          {37, 12, 0, 62}, {37, 2, 38, 28}, {1, 11, 115, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(ConverterDevice::Crc(c.address, c.command, c.data), c.crc)
            << int{c.address} << "," << int{c.command} << "," << int{c.data};
}

TEST(ConverterRequests, IdentifyAndReadsAnswerWithTheAskedCommandAndTheDefaults) {
    struct Case {
        std::uint8_t command, value;
    };
    const Case cases[] = {{0, 0},  {12, 9}, {14, 1}, {16, 8}, {18, 0},
                          {22, 9}, {24, 1}, {26, 8}, {28, 0}};
    for (const Case& c : cases) {
        Wired w;
        w.request(37, c.command, 0);
        EXPECT_EQ(w.writes, std::vector<Bytes>{Packet(37, c.command, c.value)})
            << "command " << int{c.command};
        EXPECT_EQ(w.converter.answers(), 1);
    }
}

TEST(ConverterRequests, SetsStoreTheirByteSilentlyExceptAnRs232CodeWithoutARate) {
    struct Case {
        std::uint8_t set, data, read, stored;
        unsigned long rs232Rate;
    };
    const Case cases[] = {
        {11, 19, 12, 19, 19200},  {11, 115, 12, 115, 115200}, {11, 7, 12, 9, 9600},
        {11, 0, 12, 9, 9600},     {13, 2, 14, 2, 9600},       {15, 7, 16, 7, 9600},
        {17, 2, 18, 2, 9600},     {21, 7, 22, 7, 9600},       {21, 57, 22, 57, 9600},
        {23, 200, 24, 200, 9600}, {25, 5, 26, 5, 9600},       {27, 9, 28, 9, 9600},
    };
    for (const Case& c : cases) {
        Wired w;
        w.request(37, c.set, c.data);
        EXPECT_TRUE(w.writes.empty()) << "set " << int{c.set};
        EXPECT_EQ(w.converter.parameter(c.read), c.stored) << "set " << int{c.set};
        EXPECT_EQ(w.converter.rs232Rate(), c.rs232Rate) << "set " << int{c.set};
        // The program follows the converter to its new rate before it reads.
        w.line.rate = w.converter.rs232Rate();
        w.request(37, c.read, 0);
        EXPECT_EQ(w.sent(), Packet(37, c.read, c.stored)) << "set " << int{c.set};
    }
    Wired w;
    w.request(37, 11, 7);
    EXPECT_TRUE(w.logHas("no rate has this code, ignored")) << w.log();
}

TEST(ConverterRequests, ANewAddressTakesOverFromTheOld) {
    Wired w;
    w.request(37, 2, 5);
    EXPECT_EQ(w.converter.address(), 5);
    w.request(37, 0, 0);
    EXPECT_TRUE(w.writes.empty());
    w.request(5, 0, 0);
    w.request(5, 12, 0);
    EXPECT_EQ(w.sent(), Joined({Packet(5, 0, 0), Packet(5, 12, 9)}));
}

TEST(ConverterRequests, SilentTakesPacketsAndAnswersNothing) {
    Wired w;
    w.converter.setSilent(true);
    w.request(37, 2, 5);
    w.request(5, 23, 2);
    w.request(5, 0, 0);
    w.request(5, 24, 0);
    EXPECT_TRUE(w.writes.empty());
    EXPECT_EQ(w.converter.answers(), 0);
    EXPECT_EQ(w.converter.address(), 5);
    EXPECT_EQ(w.converter.parameter(24), 2);
    EXPECT_TRUE(w.logHas("identify, silent: no answer")) << w.log();
    w.converter.setSilent(false);
    w.request(5, 24, 0);
    EXPECT_EQ(w.sent(), Packet(5, 24, 2));
}

TEST(ConverterLine, HearsTheProgramOnlyAtItsRs232Rate) {
    struct Case {
        bool hasLine;
        unsigned long lineRate;
        bool heard;
    };
    const Case cases[] = {
        {true, 9600, true}, {true, 19200, false}, {true, 0, true}, {false, 19200, true}};
    for (const Case& c : cases) {
        Wired w;
        w.line.rate = c.lineRate;
        if (!c.hasLine) w.converter.setLine(nullptr);
        w.request(37, 2, 5);
        w.request(5, 0, 0);
        SCOPED_TRACE(std::to_string(c.lineRate) + (c.hasLine ? "" : " without a line"));
        EXPECT_EQ(w.converter.address(), c.heard ? 5 : 37);
        EXPECT_EQ(w.sent(), c.heard ? Packet(5, 0, 0) : Bytes{});
        if (!c.heard) {
            w.quiet();
            EXPECT_TRUE(w.logHas("garbled, dropped")) << w.log();
        }
    }
}

TEST(ConverterLine, BytesAtAnotherRateAreDroppedWithThePacketTheyCut) {
    Wired w;
    w.feed({37, 0, 0});
    w.line.rate = 19200;
    w.feed({0x42});
    w.line.rate = 9600;
    // Had the first three bytes stayed, they would make a second identify.
    w.feed({115, 37, 0, 0, 115});
    EXPECT_EQ(w.sent(), Packet(37, 0, 0));

    // A new RS-232 rate applies at once, even to the rest of the same read.
    Wired moved;
    moved.feed(Joined({Packet(37, 11, 19), Packet(37, 0, 0)}));
    EXPECT_TRUE(moved.writes.empty());
    moved.line.rate = 19200;
    moved.request(37, 12, 0);
    EXPECT_EQ(moved.sent(), Packet(37, 12, 19));
}

TEST(ConverterLine, ARunOfGarbledBytesIsOneLineWithItsCountAndPace) {
    using std::chrono::milliseconds;
    const std::string at19200 =
        "132 bytes over 1.0 s (132 a second) at 19200 bit/s while the RS-232 side runs at "
        "9600 bit/s: garbled, dropped";
    struct Case {
        const char* what;
        std::function<void(Wired&)> end;  // after eleven reads of 12 bytes, 100 ms apart
        std::vector<std::string> lines;   // the log, whole
        bool answered;                    // an identify at the right rate ended the run
    };
    const Case cases[] = {
        {"a packet at the right rate",
         [](Wired& w) {
             w.line.rate = 9600;
             w.request(37, 0, 0);
         },
         {at19200, "25 00 00 73  identify, answered 25 00 00 73"},
         true},
        {"a quiet line",
         [](Wired& w) {
             w.advance(ConverterDevice::kGarbledQuiet - milliseconds(1));
             EXPECT_TRUE(w.logged.empty()) << w.log();
             w.advance(milliseconds(1));
         },
         {at19200},
         false},
        {"bytes at another wrong rate",
         [](Wired& w) {
             w.line.rate = 4800;
             w.feed({37, 0, 0, 115, 37});
             w.quiet();
         },
         {at19200,
          "5 bytes at once at 4800 bit/s while the RS-232 side runs at 9600 bit/s: garbled, "
          "dropped"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wired w;
        w.line.rate = 19200;
        for (int i = 0; i < 11; ++i) {
            if (i > 0) w.advance(milliseconds(100));
            w.feed(Bytes(12, 0x55));
        }
        EXPECT_TRUE(w.logged.empty()) << w.log();
        c.end(w);
        EXPECT_EQ(w.logged, c.lines);
        EXPECT_EQ(w.sent(), c.answered ? Packet(37, 0, 0) : Bytes{});
        // Nothing more comes of the run.
        w.quiet();
        EXPECT_EQ(w.logged.size(), c.lines.size()) << w.log();
    }

    // The start of a packet at the right rate, cut by bytes at a wrong one.
    Wired cut;
    cut.feed({37, 0});
    cut.line.rate = 19200;
    cut.feed({0x42});
    cut.quiet();
    EXPECT_EQ(cut.log(),
              "1 byte at once at 19200 bit/s while the RS-232 side runs at 9600 bit/s: garbled, "
              "dropped with the 2 bytes of the packet they cut\n");
}

TEST(ConverterFraming, IgnoresForeignAndBrokenPacketsAndResyncs) {
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        Bytes sent;
        std::string logged;  // a line of the log holds this
    };
    const Bytes identify = Packet(37, 0, 0);
    const Case cases[] = {
        {"wrong crc", {{37, 0, 0, 114}}, {}, "skipped 1 byte where no valid packet starts: 25"},
        {"another address", {Packet(38, 2, 5), identify}, identify, "for address 38"},
        {"unknown command", {Packet(37, 5, 0)}, {}, "unknown command 5: ignored"},
        {"a stray byte first", {Joined({{0x99}, identify})}, identify, "skipped 1 byte"},
        {"a broken packet first",
         {{37, 0, 0, 114}, identify},
         identify,
         "25 00 00 73  identify, answered 25 00 00 73"},
        {"split across reads", {{37}, {0, 0}, {115}}, identify, "identify"},
        {"two in one read",
         {Joined({identify, Packet(37, 16, 0)})},
         Joined({identify, Packet(37, 16, 8)}),
         "read RS-232 data bits: 8"},
        {"its own garbage", {{0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF}}, {}, "DE AD BE EF"},
    };
    for (const Case& c : cases) {
        Wired w;
        for (const Bytes& chunk : c.chunks) w.feed(chunk);
        EXPECT_EQ(w.sent(), c.sent) << c.name;
        EXPECT_TRUE(w.logHas(c.logged)) << c.name << ":\n" << w.log();
    }
}

TEST(ConverterAnswers, ASplitAnswerLeavesInTwoWritesTwoTicksApartAndKeepsTheOrder) {
    Wired w;
    w.converter.splitNextAnswer();
    w.request(37, 0, 0);
    w.request(37, 14, 0);
    EXPECT_EQ(w.writes, std::vector<Bytes>{Bytes({37, 0})});
    // One tick may follow at once: the rest waits for the next.
    w.converter.onTick();
    EXPECT_EQ(w.writes.size(), 1u);
    w.converter.onTick();
    ASSERT_EQ(w.writes.size(), 2u);
    EXPECT_EQ(w.writes[1], Joined({{0, 115}, Packet(37, 14, 1)}));
    // Only the next answer is split.
    w.request(37, 0, 0);
    EXPECT_EQ(w.writes.back(), Packet(37, 0, 0));
    EXPECT_EQ(w.converter.answers(), 3);
}

TEST(ConverterAnswers, GarbageHoldsNoValidPacketAtAnyOffset) {
    Wired w;
    w.converter.sendGarbage(11);
    const Bytes g = w.sent();
    ASSERT_EQ(g.size(), 11u);
    for (std::size_t i = 0; i + 4 <= g.size(); ++i)
        EXPECT_NE(ConverterDevice::Crc(g[i], g[i + 1], g[i + 2]), g[i + 3]) << "offset " << i;
}

struct TerminalCase {
    const char* line;
    std::string reply;
    Bytes sent;
    std::function<bool(const ConverterDevice&)> holds;  // after the command; none to skip
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

const std::string kNotANumber = " is not a number (decimal, or hexadecimal after 0x or $)";
const std::string kRateUsage = "; usage: rate 2400|4800|9600|14400|19200|38400|57600|115200";

bool AtRate(const ConverterDevice& c, unsigned long rate, std::uint8_t code) {
    return c.rs232Rate() == rate && c.parameter(12) == code;
}

class ConverterTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ConverterTerminal, CommandLineGivesItsReplyBytesAndState) {
    Wired w;
    EXPECT_EQ(w.converter.command(GetParam().line), GetParam().reply);
    EXPECT_EQ(w.sent(), GetParam().sent);
    if (GetParam().holds) {
        EXPECT_TRUE(GetParam().holds(w.converter)) << w.converter.state();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConverterTerminal,
    ::testing::Values(
        TerminalCase{"address 5",
                     "address 5",
                     {},
                     [](const ConverterDevice& c) { return c.address() == 5; }},
        TerminalCase{"ADDRESS $ff",
                     "address 255",
                     {},
                     [](const ConverterDevice& c) { return c.address() == 255; }},
        TerminalCase{"address 256",
                     "'256' is out of range 0..255; usage: address N",
                     {},
                     [](const ConverterDevice& c) { return c.address() == 37; }},
        TerminalCase{"address",
                     "a number from 0..255 is missing; usage: address N",
                     {},
                     [](const ConverterDevice& c) { return c.address() == 37; }},
        TerminalCase{"address 1 2", "unknown command", {}, nullptr},
        TerminalCase{"rate 19200",
                     "RS-232 side at 19200 bit/s (baud code 19)",
                     {},
                     [](const ConverterDevice& c) { return AtRate(c, 19200, 19); }},
        TerminalCase{"rate 0x1C200",
                     "RS-232 side at 115200 bit/s (baud code 115)",
                     {},
                     [](const ConverterDevice& c) { return AtRate(c, 115200, 115); }},
        TerminalCase{"rate 3000",
                     "3000 bit/s has no baud code" + kRateUsage,
                     {},
                     [](const ConverterDevice& c) { return AtRate(c, 9600, 9); }},
        TerminalCase{"rate 1200",
                     "'1200' is out of range 2400..115200" + kRateUsage,
                     {},
                     [](const ConverterDevice& c) { return AtRate(c, 9600, 9); }},
        TerminalCase{"rate fast",
                     "'fast'" + kNotANumber + kRateUsage,
                     {},
                     [](const ConverterDevice& c) { return AtRate(c, 9600, 9); }},
        TerminalCase{"silent on",
                     "silent: packets are taken, nothing is answered",
                     {},
                     [](const ConverterDevice& c) { return c.silent(); }},
        TerminalCase{"silent off",
                     "answers again",
                     {},
                     [](const ConverterDevice& c) { return !c.silent(); }},
        TerminalCase{"silent maybe",
                     "unknown command",
                     {},
                     [](const ConverterDevice& c) { return !c.silent(); }},
        TerminalCase{"split", "the next answer goes out in two parts, a tick apart", {}, nullptr},
        TerminalCase{
            "garbage", "sent 4 bytes that form no packet", {0xDE, 0xAD, 0xBE, 0xEF}, nullptr},
        TerminalCase{"garbage 5",
                     "sent 5 bytes that form no packet",
                     {0xDE, 0xAD, 0xBE, 0xEF, 0xDE},
                     nullptr},
        TerminalCase{"garbage 0", "'0' is out of range 1..4096; usage: garbage [N]", {}, nullptr},
        TerminalCase{"state",
                     "address 37, RS-232 at 9600 bit/s, silent off, 0 answers\n"
                     "RS-232: baud code 9 (9600 bit/s), stop bits 1, data bits 8, parity 0 (none)\n"
                     "RS-485: baud code 9 (9600 bit/s), stop bits 1, data bits 8, parity 0 (none)",
                     {},
                     nullptr}));

TEST(ConverterTerminal, StateShowsStoredBytesThatMeanNoSetting) {
    Wired w;
    w.request(37, 21, 7);
    w.request(37, 27, 9);
    EXPECT_EQ(w.converter.state(),
              "address 37, RS-232 at 9600 bit/s, silent off, 0 answers\n"
              "RS-232: baud code 9 (9600 bit/s), stop bits 1, data bits 8, parity 0 (none)\n"
              "RS-485: baud code 7 (no rate), stop bits 1, data bits 8, parity 9 (unknown)");
    const std::string help = w.converter.help();
    for (const char* word : {"address N", "rate N", "silent on", "split", "garbage [N]", "state"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

class ConverterOnPty : public ::testing::Test {
protected:
    void setRate(serial::DWORD baud) {
        serial::DCB dcb{};
        ASSERT_TRUE(serial::GetCommState(program.handle(), &dcb));
        dcb.BaudRate = baud;
        ASSERT_TRUE(serial::SetCommState(program.handle(), &dcb)) << serial::LastErrorText();
    }

    PtyRunner runner{std::make_unique<ConverterDevice>()};
    SerialClient program{runner.portPath()};
};

TEST_F(ConverterOnPty, AnswersOnlyWhileTheProgramRunsAtItsRate) {
    setRate(9600);
    program.write(Packet(37, 0, 0));
    EXPECT_EQ(program.read(4), Packet(37, 0, 0));

    setRate(19200);
    program.write(Packet(37, 0, 0));
    ASSERT_TRUE(runner.waitForReceived(8));
    setRate(9600);
    program.write(Packet(37, 14, 0));
    // An answer to the identify at 19200 would have come first.
    EXPECT_EQ(program.read(4), Packet(37, 14, 1));
    EXPECT_EQ(runner.locked(
                  [](SimulatedDevice& d) { return static_cast<ConverterDevice&>(d).answers(); }),
              2);
}

}  // namespace
}  // namespace devices::testing
