// Remote lines against a real ser2net bridging a pty whose master is the far
// end of the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include "pty_port.h"
#include "remote_line.h"
#include "scoped_com_port.h"
#include "scripted_rfc2217_server.h"
#include "ser2net_server.h"
#include "serial.h"

namespace serial::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The far end is a pty's master, as for local ports; the port reaches its
// slave through ser2net as COM9.
class RemoteLineTest : public PtyPortTest {
protected:
    void SetUp() override { open(); }
    void open() {
        port = CreateFileA("COM9");
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    }
    std::vector<std::uint8_t> readAll(DWORD count) {
        std::vector<std::uint8_t> got(count);
        DWORD n = 0;
        EXPECT_TRUE(ReadFile(port, got.data(), count, &n)) << LastErrorText();
        got.resize(n);
        return got;
    }

    testsupport::Ser2netServer server{pty.slavePath()};
    testsupport::ScopedComPort com{9, server.url()};
};

std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

TEST_F(RemoteLineTest, BytesCrossBothWaysUnchanged) {
    // Every byte value, telnet's IAC (0xFF) and CR NUL included.
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    all.push_back(0xFF);
    all.push_back('\r');
    all.push_back(0);
    const auto big = Pattern(4096);
    setTimeouts(0, 0, 5000, 0, 5000);
    for (const auto& bytes : {all, big}) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written))
            << LastErrorText();
        EXPECT_EQ(written, bytes.size());
        EXPECT_EQ(farReceives(bytes.size()), bytes);
        farSends(bytes);
        EXPECT_EQ(readAll(static_cast<DWORD>(bytes.size())), bytes);
    }
}

TEST_F(RemoteLineTest, ReadTimeOutsKeepTheirWindowsMeaning) {
    // Total time-out: what came within it, no failure.
    setTimeouts(0, 0, 150);
    farSends({1, 2});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readAll(5), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Immediate: only what is there.
    setTimeouts(MAXDWORD, 0, 0);
    EXPECT_TRUE(readAll(5).empty());
}

TEST_F(RemoteLineTest, PurgeDropsWhatHasCome) {
    farSends({1, 2, 3});
    // Bytes cross the network in their own time: wait for all three.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    COMSTAT stat{};
    while (stat.cbInQue < 3 && std::chrono::steady_clock::now() < until) {
        ASSERT_TRUE(ClearCommError(port, nullptr, &stat)) << LastErrorText();
        std::this_thread::yield();
    }
    ASSERT_EQ(stat.cbInQue, 3u);
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR)) << LastErrorText();
    setTimeouts(MAXDWORD, 0, 0);
    EXPECT_TRUE(readAll(3).empty());
    // The line goes on as before.
    setTimeouts(0, 0, 5000);
    farSends({4});
    EXPECT_EQ(readAll(1), (std::vector<std::uint8_t>{4}));
}

struct SettingsCase {
    const char* mode;
    unsigned long baud;
    int dataBits;
    char parity;
    int stopBits;
};

TEST_F(RemoteLineTest, LineSettingsReachTheFarLineAndReadBack) {
    // Speeds only: a pty keeps 8 data bits without parity whatever it is
    // told, and ser2net confirms what it asked for without reading it back.
    for (const DWORD baud : {19200u, 115200u, 2400u}) {
        SCOPED_TRACE(baud);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = baud;
        ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
        EXPECT_EQ(pty.slaveBaudRate(), baud);
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, baud);
    }
}

// Each of DTR, RTS and break set and cleared, as EscapeCommFunction numbers them.
constexpr DWORD kModemControl[] = {CLRDTR, SETDTR, CLRRTS, SETRTS, SETBREAK, CLRBREAK};
// What a remote line waits at most for a setting's answer.
constexpr auto kConfirmLimit = std::chrono::seconds(1);

TEST_F(RemoteLineTest, ModemControlThatAPtyServerLeavesUnansweredKeepsSettingsConfirmed) {
    // ser2net serving a pty answers no DTR or RTS command, and every break
    // command with "on": neither is an error, nor waited out, and the
    // settings after them are confirmed with their own values.
    for (const DWORD baud : {19200u, 115200u}) {
        SCOPED_TRACE(baud);
        for (const DWORD function : kModemControl) {
            SCOPED_TRACE(function);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(EscapeCommFunction(port, function)) << LastErrorText();
            EXPECT_LT(std::chrono::steady_clock::now() - start, kConfirmLimit);
        }
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = baud;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
        EXPECT_LT(std::chrono::steady_clock::now() - start, kConfirmLimit);
        EXPECT_EQ(pty.slaveBaudRate(), baud);
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, baud);
    }
    DWORD status = 0xFFFF;
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
}

TEST_F(RemoteLineTest, ADroppedConnectionIsAVanishedDeviceAndTheNextOpenConnects) {
    setTimeouts(0, 0, 5000);
    std::uint8_t byte;
    DWORD n = 0;
    std::thread stopper([&] { server.stop(); });
    // The read in progress ends at the drop, long before its time-out.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReadFile(port, &byte, 1, &n));
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(IsDeviceGone(GetLastError())) << LastErrorText();
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;

    server.start();
    open();
    setTimeouts(0, 0, 5000);
    farSends({42});
    EXPECT_EQ(readAll(1), (std::vector<std::uint8_t>{42}));
}

// What ser2net serving a pty cannot show: a server that confirms a setting
// with another value or not at all, and modem lines that change.
class ScriptedServerTest : public ::testing::Test {
protected:
    using Server = testsupport::ScriptedRfc2217Server;
    void SetUp() override {
        port = CreateFileA("COM9");
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    }
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
    Server server;
    testsupport::ScopedComPort com{9, server.url()};
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(ScriptedServerTest, ASettingConfirmedOtherwiseOrNotAtAllIsRefusedAndTheLineKeepsItsOwn) {
    struct Case {
        const char* what;
        Server::Command command;
        std::uint32_t asked;  // as RFC 2217 numbers it
        std::optional<std::uint32_t> answer;
        std::uint32_t own;  // what the line holds, as RFC 2217 numbers it
        std::function<void(DCB&)> change;
        const char* says;
    };
    const Case cases[] = {
        {"another speed", Server::kSetBaudRate, 19200, 4800, 9600,
         [](DCB& d) { d.BaudRate = 19200; }, "4800 bit/s for 19200"},
        {"no parity for even", Server::kSetParity, 3, 1, 1, [](DCB& d) { d.Parity = EVENPARITY; },
         "parity"},
        {"data bits unanswered", Server::kSetDataSize, 7, std::nullopt, 8,
         [](DCB& d) { d.ByteSize = 7; }, "data bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DCB before{};
        ASSERT_TRUE(GetCommState(port, &before));
        server.answerWith(c.command, c.asked, c.answer);
        DCB asked = before;
        c.change(asked);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SetCommState(port, &asked));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
        EXPECT_THAT(LastErrorText(), HasSubstr(c.says));
        if (!c.answer) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        }
        DCB after{};
        ASSERT_TRUE(GetCommState(port, &after));
        EXPECT_EQ(after.BaudRate, before.BaudRate);
        EXPECT_EQ(after.ByteSize, before.ByteSize);
        EXPECT_EQ(after.Parity, before.Parity);
        // The server holds what the line had.
        EXPECT_EQ(server.holds(c.command), c.own);
    }
    // A setting it confirms goes through as ever.
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 57600;
    EXPECT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
}

TEST_F(ScriptedServerTest, ModemControlIsSentAndOnlyAnAnswerWithAnotherValueRefusesIt) {
    // SET-CONTROL values of DTR, RTS and break on and off, in the order
    // kModemControl sends them, and the speed set after each case.
    const std::uint32_t sent[] = {9, 8, 12, 11, 5, 6};
    const auto other = [](std::uint32_t v) -> std::optional<std::uint32_t> {
        return v % 3 == 2 ? v + 1 : v - 1;  // on for off, off for on
    };
    struct Case {
        const char* what;
        std::function<std::optional<std::uint32_t>(std::uint32_t)> answer;
        bool taken;
        DWORD baudAfter;
    };
    const Case cases[] = {
        {"answered as set", [](std::uint32_t v) { return std::optional(v); }, true, 115200},
        {"answered with another value", other, false, 57600},
        {"never answered", [](std::uint32_t) { return std::optional<std::uint32_t>(); }, true,
         19200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::uint32_t v : sent) server.answerWith(Server::kSetControl, v, c.answer(v));
        const std::size_t before = server.received(Server::kSetControl).size();
        for (const DWORD function : kModemControl) {
            SCOPED_TRACE(function);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(EscapeCommFunction(port, function), c.taken);
            if (!c.taken) {
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
            }
            EXPECT_LT(std::chrono::steady_clock::now() - start, kConfirmLimit);
        }
        const auto received = server.received(Server::kSetControl);
        EXPECT_EQ(std::vector<std::uint32_t>(received.begin() + before, received.end()),
                  std::vector<std::uint32_t>(std::begin(sent), std::end(sent)));
        // Whatever came of them, the next setting's answer is its own.
        // SetCommState sets DTR and RTS as well: where they were answered,
        // they are answered as set from here.
        for (const std::uint32_t v : sent)
            server.answerWith(Server::kSetControl, v,
                              c.answer(v) ? std::optional(v) : std::nullopt);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = c.baudAfter;
        EXPECT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
        EXPECT_EQ(server.holds(Server::kSetBaudRate), c.baudAfter);
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, c.baudAfter);
    }
}

TEST_F(ScriptedServerTest, ModemLinesFromTheServersReportsDriveTheEvents) {
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD));
    // Asked for the reports once the program waits for line events.
    ASSERT_TRUE(server.waitReceived(Server::kSetModemStateMask, 1));
    struct Step {
        std::uint8_t state;  // RFC 2217 bits: levels high, changes low
        DWORD event, status;
    };
    for (const Step& s : {Step{0x10 | 0x01, EV_CTS, MS_CTS_ON},
                          Step{0x10 | 0x80 | 0x08, EV_RLSD, MS_CTS_ON | MS_RLSD_ON},
                          Step{0x80 | 0x01, EV_CTS, MS_RLSD_ON}}) {
        SCOPED_TRACE(static_cast<int>(s.state));
        server.notifyModemState(s.state);
        CommEvents events;
        ASSERT_TRUE(WaitCommEvent(port, &events, 5000)) << LastErrorText();
        EXPECT_EQ(events.events, s.event);
        EXPECT_EQ(events.modemStatus, s.status);
        DWORD status = 0;
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, s.status);
    }
}

// A server that reports without end takes the line's counts of changes past
// their end: each change is still one event of its own line, the pass no
// jump that shows as a flood of changes or as a change of another line.
class CountsNearTheirEnd : public ScriptedServerTest {
protected:
    void SetUp() override {
        detail::SetCountsStart(std::numeric_limits<int>::max() - 1);
        ScriptedServerTest::SetUp();
    }
    void TearDown() override {
        ScriptedServerTest::TearDown();
        detail::SetCountsStart(0);
    }
};

TEST_F(CountsNearTheirEnd, EachChangePastTheEndIsOneEvent) {
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD));
    ASSERT_TRUE(server.waitReceived(Server::kSetModemStateMask, 1));
    struct Step {
        std::uint8_t state;  // RFC 2217 bits: levels high, changes low
        DWORD event, cts, dsr, rlsd;
    };
    // CTS passes the end at its second change, DSR at its second, DCD never.
    for (const Step& s :
         {Step{0x10 | 0x01, EV_CTS, 1, 0, 0}, Step{0x01, EV_CTS, 1, 0, 0},
          Step{0x20 | 0x02, EV_DSR, 0, 1, 0}, Step{0x10 | 0x03, EV_CTS | EV_DSR, 1, 1, 0},
          Step{0x10 | 0x01, EV_CTS, 1, 0, 0}, Step{0x10 | 0x80 | 0x08, EV_RLSD, 0, 0, 1}}) {
        SCOPED_TRACE(static_cast<int>(s.state));
        server.notifyModemState(s.state);
        CommEvents events;
        ASSERT_TRUE(WaitCommEvent(port, &events, 5000)) << LastErrorText();
        EXPECT_EQ(events.events, s.event);
        EXPECT_EQ(events.ctsChanges, s.cts);
        EXPECT_EQ(events.dsrChanges, s.dsr);
        EXPECT_EQ(events.rlsdChanges, s.rlsd);
    }
}

// Found by fuzzing: a data size of 200 confirmed, or reported at the open,
// once showed as the port's own.
TEST_F(ScriptedServerTest, AnAnswerNoLineCanHoldConfirmsNothing) {
    DCB dcb{};
    // What the server holds is then unknown, so the next change sends every setting.
    const auto nextChangeSendsAll = [&](DWORD baud) {
        server.answerWith(Server::kSetDataSize, 8, 8);
        const std::size_t sent = server.received(Server::kSetDataSize).size();
        ASSERT_TRUE(GetCommState(port, &dcb));
        EXPECT_EQ(dcb.ByteSize, 8);
        dcb.BaudRate = baud;
        EXPECT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
        EXPECT_EQ(server.received(Server::kSetDataSize).size(), sent + 1);
        EXPECT_EQ(server.holds(Server::kSetDataSize), 8u);
    };

    // Asked for 7 data bits, the server says 200; the way back to 8 goes unanswered.
    server.answerWith(Server::kSetDataSize, 7, 200);
    server.answerWith(Server::kSetDataSize, 8, std::nullopt);
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.ByteSize = 7;
    EXPECT_FALSE(SetCommState(port, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EINVAL));
    nextChangeSendsAll(19200);

    // At the open: the answers to the break, speed and data size queries.
    CloseHandle(port);
    const std::vector<std::uint8_t> sizeIs200{255, 250, 44, 102, 200, 255, 240};
    server.replyInTurn({{}, {}, {Server::Reply::How::Bytes, 0, sizeIs200}});
    port = CreateFileA(server.url().c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    nextChangeSendsAll(38400);
}

// Found by fuzzing: an answer that came after the port had given up on it
// was taken for the next command's, so the port believed in a speed the
// server no longer held, and did not send it again.
TEST_F(ScriptedServerTest, ALateAnswerIsPairedWithItsOwnCommand) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    const DWORD before = dcb.BaudRate;
    // 1200 is confirmed only when the way back to the old speed is sent.
    server.replyInTurn({{Server::Reply::How::Later, 0, {}}});
    dcb.BaudRate = 1200;
    EXPECT_FALSE(SetCommState(port, &dcb));
    ASSERT_TRUE(GetCommState(port, &dcb));
    EXPECT_EQ(dcb.BaudRate, before);
    EXPECT_EQ(server.holds(Server::kSetBaudRate), before);

    dcb.BaudRate = 1200;
    EXPECT_TRUE(SetCommState(port, &dcb)) << LastErrorText();
    EXPECT_EQ(server.holds(Server::kSetBaudRate), 1200u);
}

// A purge reaches the server, and bytes the server sent before it took the
// purge are dropped however late they come: what was in the connection or
// in its buffers when the program purged is no answer to what it sends next.
TEST(RemotePurgeTest, APurgeReachesTheServerAndDropsWhatItSentBefore) {
    using Server = testsupport::ScriptedRfc2217Server;
    devices::PtyPair device;
    Server server(device.slavePath());
    HANDLE port = CreateFileA(server.url().c_str());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << LastErrorText();
    const COMMTIMEOUTS t{0, 0, 5000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    const std::vector<std::uint8_t> stale{'o', 'l', 'd', 0xFF, '\r', 0};
    const std::vector<std::uint8_t> fresh{'n', 'e', 'w'};
    struct Case {
        const char* what;
        DWORD flags;
        std::uint32_t value;  // PURGE-DATA's: 1 the server's input, 2 its output, 3 both
        bool dropsInput;
    };
    for (const Case& c :
         {Case{"input", PURGE_RXCLEAR, 1, true}, Case{"output", PURGE_TXCLEAR, 2, false},
          Case{"both", PURGE_RXCLEAR | PURGE_TXCLEAR, 3, true}}) {
        SCOPED_TRACE(c.what);
        const std::size_t purges = server.received(Server::kPurgeData).size();
        server.sendBeforeNextReply(stale);
        ASSERT_TRUE(PurgeComm(port, c.flags)) << LastErrorText();
        // A purge of the input has waited for the server; one of the output
        // only goes out before the program's next write.
        if (!c.dropsInput) {
            ASSERT_TRUE(server.waitReceived(Server::kPurgeData, purges + 1));
        }
        const auto sent = server.received(Server::kPurgeData);
        ASSERT_EQ(sent.size(), purges + 1);
        EXPECT_EQ(sent.back(), c.value);

        // What the device sends next follows whatever came before it.
        ASSERT_EQ(write(device.masterFd(), fresh.data(), fresh.size()),
                  static_cast<ssize_t>(fresh.size()));
        std::vector<std::uint8_t> expected = c.dropsInput ? std::vector<std::uint8_t>{} : stale;
        expected.insert(expected.end(), fresh.begin(), fresh.end());
        std::vector<std::uint8_t> got(expected.size());
        DWORD n = 0;
        ASSERT_TRUE(ReadFile(port, got.data(), static_cast<DWORD>(got.size()), &n))
            << LastErrorText();
        got.resize(n);
        EXPECT_EQ(got, expected);
    }

    // A server that leaves the query unanswered holds the purge up for the
    // confirm limit, not for good.
    server.replyInTurn({{}, {Server::Reply::How::None, 0, {}}});
    EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR)) << LastErrorText();
    CloseHandle(port);
}

TEST(RemoteOpenTest, FailuresSayWhy) {
    devices::PtyPair pty;
    testsupport::Ser2netServer server(pty.slavePath());
    const int closed = testsupport::FreeLoopbackPort();
    struct Case {
        std::string url;
        DWORD code;
        const char* says;
    };
    for (const Case& c :
         {Case{"rfc2217://no-such-host.invalid:2217", EHOSTUNREACH, "cannot be resolved"},
          Case{"rfc2217://127.0.0.1:" + std::to_string(closed), ECONNREFUSED, "127.0.0.1"},
          Case{"rfc2217://127.0.0.1:" + std::to_string(server.rawPort()), EPROTONOSUPPORT,
               "does not offer RFC 2217"},
          Case{"rfc2217://127.0.0.1:" + std::to_string(server.telnetPort()), EPROTONOSUPPORT,
               "does not offer RFC 2217"},
          Case{"rfc2217://nohostport", EINVAL, "rfc2217://HOST:PORT"}}) {
        SCOPED_TRACE(c.url);
        testsupport::ScopedComPort com(9, c.url);
        EXPECT_EQ(CreateFileA("COM9"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_THAT(LastErrorText(), StartsWith(SystemErrorText(c.code)));
        EXPECT_THAT(LastErrorText(), HasSubstr(c.says));
    }
}

TEST(RemotePortListTest, MappedRemoteNamesAreListed) {
    testsupport::ScopedComPort com(31, "rfc2217://127.0.0.1:1");
    std::error_code error;
    const auto ports = ListSerialPorts(error);
    EXPECT_NE(std::find(ports.begin(), ports.end(), "COM31"), ports.end());
}

}  // namespace
}  // namespace serial::testing
