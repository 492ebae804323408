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
#include "wrong_lines.h"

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
    // The times the session asked to be reminded of kept bytes after.
    std::vector<int> reminders;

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
    void remindKeptBytes(int ms) override { reminders.push_back(ms); }

    // Puts the bytes in the input queue and raises one receive event for them.
    void receive(const std::vector<std::uint8_t>& bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
        session.RxChar(static_cast<int>(input.size()));
    }
};

std::vector<std::uint8_t> Bytes(const Packet& packet) { return {packet.begin(), packet.end()}; }

// Random bytes in random pieces, with real packets among them, in every mode:
// nothing is lost. Each event logs its new bytes on one line; once the start
// of a packet kept at the end has had its time, the error lines name runs of
// the bytes, in order, that leave whole packets behind.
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
        for (std::size_t at = 0; at < stream.size();) {
            // Pieces up to past the receive buffer, so an event takes several rounds.
            const std::size_t piece = std::min<std::size_t>(1 + random() % 300, stream.size() - at);
            host.receive({stream.begin() + at, stream.begin() + at + piece});
            at += piece;
            ASSERT_TRUE(host.input.empty()) << "bytes left unhandled after the event";
        }
        host.session.KeptBytesDue();

        // "\n<bytes> \n" for each round, one line for each run of wrong characters.
        std::vector<std::uint8_t> logged;
        std::vector<WrongRun> runs;
        for (const QString& line : host.log.split(u'\n', Qt::SkipEmptyParts)) {
            if (const auto run = ReadWrongLine(line)) {
                runs.push_back(*run);
                continue;
            }
            ASSERT_TRUE(line.endsWith(u' ')) << line.toStdString();
            const QStringList numbers = line.split(u' ', Qt::SkipEmptyParts);
            EXPECT_LE(numbers.size(), ConverterSession::kReceiveBufferSize);
            for (const QString& number : numbers)
                logged.push_back(static_cast<std::uint8_t>(number.toInt()));
        }
        EXPECT_EQ(logged, stream) << "run " << run;
        // Each run is that many bytes of the stream in a row, from its first
        // byte on; placed as early as each fits, the runs name the bytes reported.
        std::vector<std::uint8_t> reported;
        std::size_t at = 0;
        for (const WrongRun& wrong : runs) {
            while (at < stream.size() && stream[at] != wrong.first) ++at;
            ASSERT_LE(at + static_cast<std::size_t>(wrong.count), stream.size())
                << "reported bytes are not the stream's, in order; run " << run;
            reported.insert(reported.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                            stream.begin() + static_cast<std::ptrdiff_t>(at) + wrong.count);
            at += static_cast<std::size_t>(wrong.count);
        }
        EXPECT_EQ((stream.size() - reported.size()) % 4, 0u) << "a partial packet was taken";
        if (idle) {
            EXPECT_EQ(reported, stream) << "run " << run;
        }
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

// An answer that a slow line or an adapter's burst hands over in pieces is
// one packet when its rest comes while the event waits for it, or with the
// next event while the start is kept. A start that waited its time without
// the rest is wrong characters, and so is a rest that comes after it.
TEST(ReceiverTest, APacketsRestThatComesWithinTheWaitOrTheNextEventCompletesIt) {
    const std::vector<std::uint8_t> answer = Bytes(BuildPacket(37, cmdIdentify, 0));
    const std::vector<std::uint8_t> other = Bytes(BuildPacket(37, cmdRead485BaudRate, 9));
    const auto line = [](const std::vector<std::uint8_t>& bytes) {
        QString text = QStringLiteral("\n");
        for (std::uint8_t b : bytes) text += QString::number(b) + u' ';
        return text + u'\n';
    };
    const auto errors = WrongLine;
    std::vector<Packet> readBack;
    for (std::uint8_t command : kReadBackCommands) readBack.push_back(BuildPacket(37, command, 0));
    const std::vector<std::uint8_t> head2(answer.begin(), answer.begin() + 2),
        tail2(answer.begin() + 2, answer.end()), head1(answer.begin(), answer.begin() + 1),
        tail3(answer.begin() + 1, answer.end());
    const std::vector<std::uint8_t> twoAndAHalf = Concat({answer, other, head2});

    const struct {
        const char* what;
        std::vector<std::uint8_t> first, duringWait;
        bool dueBetween;                  // the kept bytes' time ends before the second event
        std::vector<std::uint8_t> later;  // a second event
        int asked;                        // bytes the first wait asked for
        QString log;
        ReceiveMode mode;
        std::size_t reads;  // read requests sent
    } cases[] = {
        {"two, then two", head2, tail2, false, {}, 2, line(answer), rmReadBack, 8},
        {"one, then three", head1, tail3, false, {}, 3, line(answer), rmReadBack, 8},
        {"two and a half packets, then the rest",
         twoAndAHalf,
         tail2,
         false,
         {},
         2,
         line(Concat({twoAndAHalf, tail2})),
         rmReadBack,
         8},
        {"the rest with the next event",
         head2,
         {},
         false,
         tail2,
         2,
         line(head2) + line(tail2),
         rmReadBack,
         8},
        {"the rest after the start's time",
         head2,
         {},
         true,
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
        EXPECT_EQ(host.reminders, c.duringWait.empty() ? std::vector<int>{ConverterSession::kKeepMs}
                                                       : std::vector<int>{})
            << c.what;
        if (c.dueBetween) host.session.KeptBytesDue();
        if (!c.later.empty()) host.receive(c.later);
        host.session.KeptBytesDue();  // whatever is still kept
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

// The kept start of a packet belongs to the line and the mode it came in: a
// change of either drops it as wrong characters, and a rest after that is
// no packet. The reminder takes a rest whose receive event is still on its way.
TEST(ReceiverTest, AKeptStartIsDroppedByANewModeOrLineAndCompletedByWhatTheReminderFinds) {
    const std::vector<std::uint8_t> answer = Bytes(BuildPacket(37, cmdIdentify, 0));
    const std::vector<std::uint8_t> head2(answer.begin(), answer.begin() + 2),
        tail2(answer.begin() + 2, answer.end());
    const struct {
        const char* what;
        std::function<void(FakeHost&)> between;
        ReceiveMode mode;
        int wrong;  // characters reported wrong
    } cases[] = {
        {"a new mode", [](FakeHost& h) { h.session.setReceiveMode(rmAddressSearch); },
         rmAddressSearch, 4},
        {"a new line", [](FakeHost& h) { h.session.LineChanged(); }, rmIdentify, 4},
        {"the same mode again", [](FakeHost& h) { h.session.setReceiveMode(rmIdentify); },
         rmReadBack, 0},
        {"the reminder, the rest waiting",
         [&](FakeHost& h) {
             h.input.assign(tail2.begin(), tail2.end());
             h.session.KeptBytesDue();
         },
         rmReadBack, 0},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.session.setReceiveMode(rmIdentify);
        host.receive(head2);
        c.between(host);
        if (host.session.receiveMode() != rmReadBack) host.receive(tail2);  // the rest, late
        host.session.KeptBytesDue();
        EXPECT_EQ(host.session.receiveMode(), c.mode) << c.what;
        EXPECT_EQ(WrongCount(host.log), c.wrong) << c.what;
    }
}

// A search that found the converter reads its settings back, goes idle and
// reads them again: answers of the first reading that come in late, through
// a slow adapter, are settings, not wrong characters. Once all have come, an
// answer nobody asked for is wrong again.
TEST(ReceiverTest, LateAnswersOfAReadingBackAreTakenAfterTheModeMovedOn) {
    FakeHost host;
    host.session.setReceiveMode(rmIdentify);
    host.receive(Bytes(BuildPacket(37, cmdIdentify, 0)));
    ASSERT_EQ(host.session.receiveMode(), rmReadBack);
    ASSERT_EQ(host.sent.size(), std::size(kReadBackCommands));
    host.session.setReceiveMode(rmIdle);
    std::vector<std::uint8_t> answers;
    for (const std::uint8_t command : kReadBackCommands) {
        const auto packet = Bytes(BuildPacket(37, command, 0));
        answers.insert(answers.end(), packet.begin(), packet.end());
    }
    host.receive(answers);
    host.session.KeptBytesDue();
    EXPECT_EQ(WrongCount(host.log), 0) << host.log.toStdString();
    host.receive(Bytes(BuildPacket(37, kReadBackCommands[0], 0)));
    host.session.KeptBytesDue();
    EXPECT_EQ(WrongCount(host.log), 4) << host.log.toStdString();
}

// Wrong characters in a row are one line with their count, however many:
// a packet taken ends a run, and so does the end of what the event read.
// A field that stops the procedure a packet started still leaves its run logged.
TEST(ReceiverTest, ARunOfWrongCharactersIsOneLineWithItsCount) {
    const std::vector<std::uint8_t> reading = Bytes(BuildPacket(37, cmdRead485BaudRate, 9));
    const std::vector<std::uint8_t> answer = Bytes(BuildPacket(7, cmdIdentify, 0));
    std::vector<std::uint8_t> flood(240);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto raw = [](const std::vector<std::uint8_t>& bytes) {
        QString text = QStringLiteral("\n");
        for (std::uint8_t b : bytes) text += QString::number(b) + u' ';
        return text + u'\n';
    };
    const std::vector<std::uint8_t> between =
        Concat({{3, 4, 5, 38}, reading, {11, 12, 13, 14, 15, 16}, reading});
    const std::vector<std::uint8_t> single = Concat({{200}, reading});
    const std::vector<std::uint8_t> failing = Concat({{1, 2, 3, 4, 5}, answer});
    const struct {
        const char* what;
        ReceiveMode mode;
        QString pause;
        std::vector<std::uint8_t> first, second;  // bytes of one event, and of another
        QString log;                              // once the kept bytes have had their time
    } cases[] = {
        // The last three wait as the start of a packet, and then join the run.
        {"a flood while idle",
         rmIdle,
         QStringLiteral("0"),
         flood,
         {},
         raw(flood) + QStringLiteral(" Ошибочный символ - 1 и ещё 239 подряд\n")},
        {"a wrong packet",
         rmReadBack,
         QStringLiteral("0"),
         Bytes(BuildPacket(38, 22, 9)),
         {},
         raw(Bytes(BuildPacket(38, 22, 9))) + WrongLine(Bytes(BuildPacket(38, 22, 9)))},
        {"runs between packets",
         rmReadBack,
         QStringLiteral("0"),
         between,
         {},
         raw(between) + WrongLine({3, 4, 5, 38}) + WrongLine({11, 12, 13, 14, 15, 16})},
        {"a single one",
         rmReadBack,
         QStringLiteral("0"),
         single,
         {},
         raw(single) + QStringLiteral(" Ошибочный символ - 200\n")},
        // Each event's bytes are logged before those it reads are judged.
        {"a run over two events",
         rmIdle,
         QStringLiteral("0"),
         {1, 2, 3, 4, 5, 6},
         {7, 8, 9},
         raw({1, 2, 3, 4, 5, 6}) + WrongLine({1, 2, 3}) + raw({7, 8, 9}) +
             WrongLine({4, 5, 6, 7, 8, 9})},
        {"before an answer whose procedure fails",
         rmAddressSearch,
         QStringLiteral("x"),
         failing,
         {},
         raw(failing) + WrongLine({1, 2, 3, 4, 5})},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.session.setReceiveMode(c.mode);
        host.pauseText = c.pause;
        try {
            host.receive(c.first);
            EXPECT_EQ(c.pause, QStringLiteral("0")) << c.what;
        } catch (const ui::Error&) {
            EXPECT_EQ(c.pause, QStringLiteral("x")) << c.what;
        }
        if (!c.second.empty()) host.receive(c.second);
        host.session.KeptBytesDue();
        EXPECT_EQ(host.log, c.log) << c.what;
    }
}

// Four characters at the line's rate and an adapter's burst gap, never less
// than the least nor more than the bound: a slow line must not hold the window.
TEST(ReceiverTest, TheWaitForAPacketsRestIsTwentyToFiftyMilliseconds) {
    const struct {
        serial::DWORD rate;
        int withinMs;
    } cases[] = {{115200, 21}, {9600, 25}, {2400, 39}, {1200, 50}, {110, 50}};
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
