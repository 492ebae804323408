// What Linkset makes of the bytes one receive event finds, in each of its
// receive modes.
#include <chrono>
#include <thread>

#include "linkset_rig.h"
#include "message_log.h"

namespace linkset::testing_rig {
namespace {

// The receiver's checks on what the receive events find, the bytes paced as
// the line paces them. Bytes that no check takes are reported once the start
// of a packet kept at the end of an event has had its time.
class LinksetReceiver : public LinksetWindow {
protected:
    // Waits, handling nothing, until the port holds `count` bytes: the
    // receive event for them and any reminder the window has set wait too.
    ::testing::AssertionResult waitingInPort(serial::DWORD count) {
        auto* port = control<ui::EventSerialPort>("BComPort1");
        const auto end = std::chrono::steady_clock::now() + testsupport::kWaitBound;
        while (port->inputCount() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (port->inputCount() >= count) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "only " << port->inputCount() << " bytes came";
    }
    ::testing::AssertionResult logShows(const QString& expected) {
        return WaitUntil([&] { return log() == expected; }, "the log: " + expected.toStdString());
    }
};

TEST_F(LinksetReceiver, AnIdentifyAnswerInOneEventStartsTheReadBack) {
    connectQuick();
    receive(Identify(37));
    EXPECT_EQ(mode(), rmReadBack);
    EXPECT_EQ(sent(4 + 32), Concat({Identify(37), ReadBack(37)}));
    EXPECT_EQ(log(), QStringLiteral("\n37 0 0 115 \n"));
}

// A burst may part an answer: its start waits for the next receive event.
// One whose rest comes only after the start has had its time is no packet.
TEST_F(LinksetReceiver, AnAnswerSplitOverTwoEventsIsOnePacketUnlessItsRestComesLate) {
    connectQuick();
    receive({37, 0});
    converter_.inject({0, 115});
    ASSERT_TRUE(waitingInPort(2));
    ASSERT_TRUE(WaitUntil([&] { return mode() == rmReadBack; }, "the answer taken"));
    EXPECT_EQ(log(), QStringLiteral("\n37 0 \n\n0 115 \n"));
    EXPECT_EQ(sent(4 + 32), Concat({Identify(37), ReadBack(37)}));

    form_.session().setReceiveMode(rmIdentify);
    control<QPlainTextEdit>("Memo1")->clear();
    receive({37, 0});
    ASSERT_TRUE(logShows(QStringLiteral("\n37 0 \n") + WrongLine({37, 0})));
    receive({0, 115});
    ASSERT_TRUE(logShows(QStringLiteral("\n37 0 \n") + WrongLine({37, 0}) +
                         QStringLiteral("\n0 115 \n") + WrongLine({0, 115})));
    EXPECT_EQ(mode(), rmIdentify);
}

TEST_F(LinksetReceiver, ReadBackAnswersSelectTheirItemsAndOthersAreDropped) {
    connectQuick();
    form_.session().setReceiveMode(rmReadBack);
    struct Case {
        Bytes packet;
        const char* list;
        QString item;  // empty: no selection
        QString errors;
    };
    const Case cases[] = {
        {Of(BuildPacket(37, 22, 9)), "ComboBox485BaudRate", QStringLiteral("9600"), {}},
        {Of(BuildPacket(37, 12, 115)), "ComboBox232BaudRate", QStringLiteral("115200"), {}},
        {Of(BuildPacket(37, 12, 28)), "ComboBox232BaudRate", QString(), {}},
        {Of(BuildPacket(37, 24, 2)), "ComboBox485StopBits", QStringLiteral("2"), {}},
        {Of(BuildPacket(37, 16, 7)), "ComboBox232ByteSize", QStringLiteral("7"), {}},
        {Of(BuildPacket(37, 28, 1)),
         "ComboBox485Parity",
         QStringLiteral("Дополнение до четности."),
         {}},
        {Of(BuildPacket(37, 18, 2)),
         "ComboBox232Parity",
         QStringLiteral("Дополнение до нечетности."),
         {}},
        {Of(BuildPacket(37, 18, 3)), "ComboBox232Parity", QString(), {}},
        // Another address: its four bytes are wrong, the list keeps what it showed.
        {Of(BuildPacket(38, 22, 19)), "ComboBox485BaudRate", QStringLiteral("9600"),
         WrongLine(Of(BuildPacket(38, 22, 19)))},
    };
    for (const Case& c : cases) {
        control<QPlainTextEdit>("Memo1")->clear();
        receive(c.packet);
        // A packet the line parts comes in two receive events.
        EXPECT_TRUE(WaitUntil([&] { return shown(c.list) == c.item; }, c.list))
            << shown(c.list).toStdString();
        EXPECT_TRUE(WaitUntil([&] { return log().section(u'\n', 2) == c.errors; }, c.list))
            << log().toStdString();
    }
    // Two packets back to back: the later one's value stays.
    receive(Concat({Of(BuildPacket(37, 26, 7)), Of(BuildPacket(37, 26, 8))}));
    EXPECT_TRUE(WaitUntil([&] { return shown("ComboBox485ByteSize") == QStringLiteral("8"); },
                          "the second packet"))
        << shown("ComboBox485ByteSize").toStdString();
    EXPECT_EQ(mode(), rmReadBack);
}

TEST_F(LinksetReceiver, ModesThatExpectNoPacketReportEveryByteAndTheBaudSearchCreditsTheRate) {
    connectQuick();
    form_.session().setReceiveMode(rmIdle);
    receive(Identify(37));
    EXPECT_TRUE(logShows(QStringLiteral("\n37 0 0 115 \n") + WrongLine(Identify(37))));

    control<QPlainTextEdit>("Memo1")->clear();
    form_.session().setReceiveMode(rmBaudSearch);
    receive(Identify(37));
    EXPECT_EQ(form_.session().foundBaudIndex(), 12);
    EXPECT_TRUE(logShows(QStringLiteral("\n37 0 0 115 \n") + WrongLine(Identify(37))));
}

TEST_F(LinksetReceiver, AnAddressSearchAnswerMovesTheFieldAndReadsTheNewAddress) {
    connectQuick();
    form_.session().setReceiveMode(rmAddressSearch);
    receive(Identify(5));
    EXPECT_EQ(text("EditAdress"), QStringLiteral("5"));
    EXPECT_EQ(mode(), rmReadBack);
    EXPECT_EQ(sent(4 + 4 + 32), Concat({Identify(37), Identify(5), ReadBack(5)}));
    EXPECT_FALSE(log().contains(QStringLiteral("Ошибочный")));
}

TEST_F(LinksetReceiver, AnAddressOverAByteIsSentAsItsLowByteButNeverAccepted) {
    connectQuick();
    type("EditAdress", QStringLiteral("300"));
    EXPECT_EQ(sent(8), Concat({Identify(37), Identify(44)}));
    receive(Identify(44));
    EXPECT_EQ(mode(), rmIdentify);
    EXPECT_TRUE(
        logShows(QStringLiteral("\n44 0 0 %1 \n").arg(Identify(44)[3]) + WrongLine(Identify(44))));
}

TEST_F(LinksetReceiver, TheLogTakesOnlyAHundredTypedCharactersButEveryByteReceived) {
    auto* memo = control<QPlainTextEdit>("Memo1");
    memo->setFocus();
    QTest::keyClicks(memo, QString(120, u'x'));
    EXPECT_EQ(log(), QString(100, u'x'));
    click("Button2");
    EXPECT_EQ(log(), QString());

    connectQuick();
    Bytes many(300, 7);
    receive(many);
    ASSERT_TRUE(WaitUntil([&] { return WrongCount(log()) == 300; }, "every byte reported"));
    EXPECT_GE(log().size(), 600);  // "7 " for each byte received
}

// A line at the wrong rate floods the log for as long as it is left so: the
// oldest lines go, and the newest bytes and their report stay whole.
TEST_F(LinksetReceiver, AFloodOfWrongCharactersKeepsTheNewestLinesOfTheLog) {
    connectQuick();
    form_.session().setReceiveMode(rmIdle);
    auto* memo = dynamic_cast<MessageLog*>(control<QPlainTextEdit>("Memo1"));
    ASSERT_NE(memo, nullptr);
    // What the flood so far left: a full log.
    QString earlier;
    for (int i = 0; i < MessageLog::kLogLines; ++i)
        earlier += QStringLiteral("прежняя %1\n").arg(i);
    memo->addText(earlier);
    EXPECT_EQ(memo->document()->blockCount(), MessageLog::kLogLines);

    Bytes flood(600);
    for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<std::uint8_t>(i * 13);
    receive(flood);
    ASSERT_TRUE(WaitUntil([&] { return WrongCount(log()) == 600; }, "the flood reported"));
    EXPECT_EQ(memo->document()->blockCount(), MessageLog::kLogLines);
    const QStringList lines = log().split(u'\n');
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("прежняя ")));
    EXPECT_NE(lines.front(), QStringLiteral("прежняя 0")) << "the oldest line stayed";
    EXPECT_EQ(lines.back(), QString());
    EXPECT_TRUE(ReadWrongLine(lines[lines.size() - 2])) << "the newest line is not the report";
    EXPECT_EQ(loggedBytes(), 600);
    EXPECT_TRUE(lines[lines.size() - 3].endsWith(QStringLiteral(" %1 ").arg(flood.back())));
}

}  // namespace
}  // namespace linkset::testing_rig
