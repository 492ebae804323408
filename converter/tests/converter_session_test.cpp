// The receiver and the procedures without a window: bytes arrive in whatever
// pieces the test chooses, and every packet sent is recorded.
#include "converter_session.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "app_shell.h"
#include "int_conversion.h"
#include "serial.h"

namespace linkset {
namespace {

// The port and the view in one: the fields hold text as the user typed it, and
// are read as the window reads them.
class FakeHost : public ConverterPort, public ConverterView {
public:
    ConverterSession session{*this, *this};

    bool isConnected = true;
    std::deque<std::uint8_t> input;
    // Bytes that come in while a receive event waits for the rest of a packet.
    std::deque<std::uint8_t> duringWait;
    std::chrono::nanoseconds character =
        serial::CharacterTime(115200, 8, serial::NOPARITY, serial::TWOSTOPBITS);
    struct ReadMore {
        int max, withinMs;
    };
    std::vector<ReadMore> readMores;
    // Sends, waits and paints in the order they came: "send", "wait 50", "paint".
    QStringList calls;
    std::vector<Packet> sent;
    std::function<bool()> onPump = [] { return true; };
    QString addressText = QStringLiteral("37"), newAddressText = QStringLiteral("37"),
            pauseText = QStringLiteral("0");
    int baud = 12;
    QString log;
    int waitedMs = 0;
    unsigned enabledButtons = sbAddressFind | sbBaudRateFind | sbAll;
    std::vector<unsigned long> portRates;

    bool connected() const override { return isConnected; }
    void send(const Packet& packet) override {
        sent.push_back(packet);
        calls << QStringLiteral("send");
    }
    int read(std::uint8_t* buffer, int max) override {
        int got = 0;
        for (; got < max && !input.empty(); ++got) {
            buffer[got] = input.front();
            input.pop_front();
        }
        return got;
    }
    int readMore(std::uint8_t* buffer, int max, int withinMs) override {
        readMores.push_back({max, withinMs});
        input.insert(input.end(), duringWait.begin(), duringWait.end());
        duringWait.clear();
        return read(buffer, max);
    }
    std::chrono::nanoseconds characterTime() const override { return character; }
    void setBaudRate(unsigned long rate) override { portRates.push_back(rate); }
    bool pump() override { return onPump(); }
    void wait(int ms) override {
        waitedMs += ms;
        calls << QStringLiteral("wait %1").arg(ms);
    }
    void paint() override { calls << QStringLiteral("paint"); }

    int address() const override { return ui::StrToInt(addressText); }
    void setAddress(int value) override {
        if (QString::number(value) == addressText) return;
        addressText = QString::number(value);
        session.InitConverter();  // the field's change event
    }
    int newAddress() const override { return ui::StrToInt(newAddressText); }
    int pause() const override { return ui::StrToInt(pauseText); }
    int baudPosition() const override { return baud; }
    void selectBaudPosition(int position) override { baud = position; }
    void showParameter(std::uint8_t, int) override {}
    void appendLog(const QString& text) override { log += text; }
    void setAddressProgress(int) override {}
    void setBaudProgress(int) override {}
    void setSearchButtonsEnabled(unsigned buttons, bool enabled) override {
        enabledButtons = enabled ? enabledButtons | buttons : enabledButtons & ~buttons;
    }

    // Puts the bytes in the input queue and raises one receive event for them.
    void receive(const std::vector<std::uint8_t>& bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
        session.RxChar(static_cast<int>(input.size()));
    }
};

std::vector<std::uint8_t> Bytes(const Packet& packet) { return {packet.begin(), packet.end()}; }

// Random bytes in random pieces, with real packets among them, in every mode:
// nothing is lost. Each event logs its bytes on one line, and the error lines
// after it name a subsequence of them that leaves whole packets behind.
TEST(ReceiverPropertyTest, EveryByteIsLoggedAndEitherTakenInAPacketOrReported) {
    std::mt19937 random(20261216);
    for (int run = 0; run < 200; ++run) {
        FakeHost host;
        host.session.setReceiveMode(static_cast<ReceiveMode>(random() % 6));
        const bool idle = host.session.receiveMode() == rmIdle;
        std::vector<std::uint8_t> stream;
        while (stream.size() < 600) {
            switch (random() % 3) {
                case 0:
                    stream.push_back(static_cast<std::uint8_t>(random()));
                    break;
                case 1: {
                    const auto packet = Bytes(BuildPacket(random() % 2 ? 37 : random() % 256,
                                                          random() % 2 ? 0 : random() % 30, 0));
                    stream.insert(stream.end(), packet.begin(), packet.end());
                    break;
                }
                default: {
                    const auto packet = Bytes(BuildPacket(37, 12 + 2 * (random() % 4), random()));
                    stream.insert(stream.end(), packet.begin(), packet.end());
                }
            }
        }
        std::vector<std::uint8_t> logged;
        for (std::size_t at = 0; at < stream.size();) {
            // Pieces up to past the receive buffer, so an event takes several rounds.
            const std::size_t piece = std::min<std::size_t>(1 + random() % 300, stream.size() - at);
            host.log.clear();
            host.receive({stream.begin() + at, stream.begin() + at + piece});
            at += piece;
            ASSERT_TRUE(host.input.empty()) << "bytes left unhandled after the event";

            // Rounds: "\n<bytes> \n" followed by " Ошибочный символ - N\n" lines.
            const QStringList lines = host.log.split(u'\n');
            std::vector<std::uint8_t> round;
            std::vector<std::uint8_t> reported;
            auto checkRound = [&] {
                if (round.empty()) return;
                std::size_t r = 0;
                for (std::uint8_t byte : round) {
                    if (r < reported.size() && reported[r] == byte) ++r;
                }
                EXPECT_EQ(r, reported.size()) << "reported bytes are not the round's, in order";
                EXPECT_EQ((round.size() - reported.size()) % 4, 0u) << "a partial packet was taken";
                if (idle) {
                    EXPECT_EQ(reported.size(), round.size());
                }
                logged.insert(logged.end(), round.begin(), round.end());
            };
            for (const QString& line : lines) {
                if (line.isEmpty()) continue;
                if (line.startsWith(QStringLiteral(" Ошибочный символ - "))) {
                    reported.push_back(static_cast<std::uint8_t>(line.mid(20).toInt()));
                    continue;
                }
                checkRound();
                round.clear();
                reported.clear();
                ASSERT_TRUE(line.endsWith(u' ')) << line.toStdString();
                for (const QString& number : line.split(u' ', Qt::SkipEmptyParts)) {
                    round.push_back(static_cast<std::uint8_t>(number.toInt()));
                }
                EXPECT_LE(round.size(),
                          static_cast<std::size_t>(ConverterSession::kReceiveBufferSize));
            }
            checkRound();
        }
        EXPECT_EQ(logged, stream) << "run " << run;
    }
}

TEST(ProcedureTest, AFieldWithoutAnIntegerStopsTheSearchAndLeavesTheReceiverIdle) {
    FakeHost host;
    host.pauseText = QStringLiteral("2x");
    host.session.setReceiveMode(rmReadBack);
    try {
        host.session.AutoSetup();
        ADD_FAILURE() << "no error";
    } catch (const ui::Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("'2x' is not a valid integer value"));
    }
    EXPECT_EQ(host.session.receiveMode(), rmIdle);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_EQ(host.enabledButtons, sbAddressFind | sbBaudRateFind | sbAll);

    // Mid-search: the address field is read for every request of the baud search.
    host.pauseText = QStringLiteral("0");
    host.onPump = [&] {
        host.addressText = QStringLiteral("");
        return true;
    };
    EXPECT_THROW(host.session.BaudRateFind(), ui::Error);
    EXPECT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.session.receiveMode(), rmIdle);
    EXPECT_EQ(host.enabledButtons, sbAddressFind | sbBaudRateFind | sbAll);
}

TEST(ProcedureTest, ASearchWhosePortWentAwayStopsSendingAndLeavesItsButtonsOff) {
    FakeHost host;
    int pumps = 0;
    host.onPump = [&] {
        if (++pumps == 3) host.isConnected = false;
        return host.isConnected;
    };
    host.session.AutoSetup();
    EXPECT_EQ(host.sent.size(), 3u);
    EXPECT_EQ(host.session.receiveMode(), rmIdle);
    EXPECT_EQ(host.enabledButtons, 0u);
}

TEST(ProcedureTest, StopEndsTheAddressLoopAfterItsRequestAndTheRateLoopAfterItsPause) {
    FakeHost host;
    host.pauseText = QStringLiteral("7");
    host.session.RequestStop();  // before the start: no effect
    int pumps = 0;
    host.onPump = [&] {
        // The third rate (9600), its tenth address.
        if (++pumps == 2 * 257 + 10) host.session.RequestStop();
        return true;
    };
    host.session.AutoSetup();
    EXPECT_EQ(host.sent.size(), 2u * 256 + 10);
    EXPECT_EQ(host.portRates, (std::vector<unsigned long>{2400, 4800, 9600}));
    EXPECT_EQ(host.baud, -1);  // nothing answered: no selection
    EXPECT_FALSE(host.session.stopRequested());
    EXPECT_EQ(host.waitedMs, (2 * 256 + 10 + 3) * 7 + 3 * 50);
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An answer that a slow line hands over in two pieces is one packet when its
// rest comes while the event waits for it; one whose rest comes later still
// goes through the checks in pieces, and every byte is an error.
TEST(ReceiverTest, APacketsRestThatComesWithinTheWaitBelongsToTheSameEvent) {
    const std::vector<std::uint8_t> answer = Bytes(BuildPacket(37, cmdIdentify, 0));
    const std::vector<std::uint8_t> other = Bytes(BuildPacket(37, cmdRead485BaudRate, 9));
    const auto line = [](const std::vector<std::uint8_t>& bytes) {
        QString text = QStringLiteral("\n");
        for (std::uint8_t b : bytes) text += QString::number(b) + u' ';
        return text + u'\n';
    };
    const auto errors = [](const std::vector<std::uint8_t>& bytes) {
        QString text;
        for (std::uint8_t b : bytes) text += QStringLiteral(" Ошибочный символ - %1\n").arg(b);
        return text;
    };
    std::vector<Packet> readBack;
    for (std::uint8_t command : kReadBackCommands) readBack.push_back(BuildPacket(37, command, 0));
    const std::vector<std::uint8_t> head2(answer.begin(), answer.begin() + 2),
        tail2(answer.begin() + 2, answer.end()), head1(answer.begin(), answer.begin() + 1),
        tail3(answer.begin() + 1, answer.end());
    const std::vector<std::uint8_t> twoAndAHalf = Concat({answer, other, head2});

    const struct {
        const char* what;
        std::vector<std::uint8_t> first, duringWait, later;  // later: a second event
        int asked;                                           // bytes the wait asked for
        QString log;
        ReceiveMode mode;
        std::size_t reads;  // read requests sent
    } cases[] = {
        {"two, then two", head2, tail2, {}, 2, line(answer), rmReadBack, 8},
        {"one, then three", head1, tail3, {}, 3, line(answer), rmReadBack, 8},
        {"two and a half packets, then the rest",
         twoAndAHalf,
         tail2,
         {},
         2,
         line(Concat({twoAndAHalf, tail2})),
         rmReadBack,
         8},
        {"the rest too late",
         head2,
         {},
         tail2,
         2,
         line(head2) + errors(head2) + line(tail2) + errors(tail2),
         rmIdentify,
         0},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.session.setReceiveMode(rmIdentify);
        host.duringWait.assign(c.duringWait.begin(), c.duringWait.end());
        host.receive(c.first);
        if (!c.later.empty()) host.receive(c.later);
        ASSERT_FALSE(host.readMores.empty()) << c.what;
        EXPECT_EQ(host.readMores.front().max, c.asked) << c.what;
        EXPECT_EQ(host.log, c.log) << c.what;
        EXPECT_EQ(host.session.receiveMode(), c.mode) << c.what;
        EXPECT_EQ(host.sent, std::vector<Packet>(readBack.begin(), readBack.begin() + c.reads))
            << c.what;

        // The receive event those bytes raised finds nothing left to do.
        host.log.clear();
        host.session.RxChar(2);
        EXPECT_EQ(host.log, QString()) << c.what;
    }
}

// Four characters at the line's rate, never more than the bound: a slow
// line must not hold the window.
TEST(ReceiverTest, TheWaitForAPacketsRestIsFourCharactersAtMostFiftyMilliseconds) {
    const struct {
        serial::DWORD rate;
        int withinMs;
    } cases[] = {{115200, 1}, {2400, 19}, {1200, 37}, {600, 50}, {110, 50}};
    for (const auto& c : cases) {
        FakeHost host;
        host.character = serial::CharacterTime(c.rate, 8, serial::NOPARITY, serial::TWOSTOPBITS);
        host.receive({37, 0});
        host.receive({1, 2, 3});
        ASSERT_EQ(host.readMores.size(), 2u) << c.rate;
        for (const auto& asked : host.readMores) EXPECT_EQ(asked.withinMs, c.withinMs) << c.rate;
    }
    // Whole packets need no wait.
    FakeHost host;
    host.receive(Bytes(BuildPacket(1, 2, 3)));
    EXPECT_TRUE(host.readMores.empty());
}

TEST(ProcedureTest, AWaitLongerThanASliceLetsTheWindowPaintBetweenSlices) {
    const struct {
        const char* pause;
        QStringList calls;  // of InitConverter
    } cases[] = {
        {"0", {"send"}},
        {"50", {"wait 50", "send", "wait 50"}},
        {"120",
         {"wait 50", "paint", "wait 50", "paint", "wait 20", "send", "wait 50", "paint", "wait 50",
          "paint", "wait 20"}},
        {"101",
         {"wait 50", "paint", "wait 50", "paint", "wait 1", "send", "wait 50", "paint", "wait 50",
          "paint", "wait 1"}},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.pauseText = QString::fromLatin1(c.pause);
        host.session.InitConverter();
        EXPECT_EQ(host.calls, c.calls) << c.pause;
    }
}

// STOP ends any search at its next pump, and the search ends as it would at
// its last step: idle, its buttons back. A STOP before the start does nothing.
TEST(ProcedureTest, StopEndsTheAddressSearchAndTheBaudRateSearch) {
    const struct {
        const char* what;
        void (ConverterSession::*search)();
        bool stopBefore;
        int stopAtPump;  // 0: never
        std::size_t identifies;
    } cases[] = {
        {"address search", &ConverterSession::AddressFind, false, 10, 10},
        {"address search, STOP before", &ConverterSession::AddressFind, true, 0, 256},
        {"baud-rate search", &ConverterSession::BaudRateFind, false, 3, 3},
        {"baud-rate search, STOP before", &ConverterSession::BaudRateFind, true, 0, 9},
    };
    for (const auto& c : cases) {
        FakeHost host;
        if (c.stopBefore) host.session.RequestStop();
        int pumps = 0;
        host.onPump = [&] {
            if (++pumps == c.stopAtPump) host.session.RequestStop();
            return true;
        };
        (host.session.*c.search)();
        EXPECT_EQ(host.sent.size(), c.identifies) << c.what;
        EXPECT_EQ(host.session.receiveMode(), rmIdle) << c.what;
        EXPECT_EQ(host.enabledButtons, sbAddressFind | sbBaudRateFind | sbAll) << c.what;
        EXPECT_FALSE(host.session.stopRequested()) << c.what;
    }
}

}  // namespace
}  // namespace linkset
