// The receiver and the procedures without a window: bytes arrive in whatever
// pieces the test chooses, and every packet sent is recorded.
#include "converter_session.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "app_shell.h"
#include "int_conversion.h"

namespace linkset {
namespace {

// The port and the view in one: the fields hold text as the user typed it, and
// are read as the window reads them.
class FakeHost : public ConverterPort, public ConverterView {
public:
    ConverterSession session{*this, *this};

    bool isConnected = true;
    std::deque<std::uint8_t> input;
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
    void send(const Packet& packet) override { sent.push_back(packet); }
    int read(std::uint8_t* buffer, int max) override {
        int got = 0;
        for (; got < max && !input.empty(); ++got) {
            buffer[got] = input.front();
            input.pop_front();
        }
        return got;
    }
    void setBaudRate(unsigned long rate) override { portRates.push_back(rate); }
    bool pump() override { return onPump(); }
    void wait(int ms) override { waitedMs += ms; }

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

}  // namespace
}  // namespace linkset
