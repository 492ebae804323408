// Linkset's port: connecting with the chosen line, what a port that fails
// or goes away shows, and the line's own waits.
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "linkset_rig.h"
#include "port_error_text.h"

namespace linkset::testing_rig {
namespace {

// Connecting with the window's defaults puts one identify request to address 37 on the line and
// opens the pty side at 115200 bit/s, 8 data bits, no parity and 2 stop bits. It then enables
// every control that needs an open port and disables the two that choose one.
TEST_F(LinksetWindow, ConnectsWithTheChosenLineAndAsksTheConverterAtTheAddress) {
    connectPort();
    EXPECT_EQ(sent(4), Identify(37));
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    const auto frame = converter_.programFrame();
    EXPECT_EQ(frame.dataBits, 8);
    EXPECT_EQ(frame.parity, 'N');
    EXPECT_EQ(frame.stopBits, 2);
    EXPECT_EQ(mode(), rmIdentify);
    for (const char* name : kSetupButtons) EXPECT_TRUE(enabled(name)) << name;
    for (const char* name : {"btnDisconnect", "cbSetDTR", "cbSetRTS", "btnSend"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_FALSE(enabled("btnConnect"));
    EXPECT_FALSE(enabled("cbPort"));

    // Disconnecting turns each enable state checked above the other way, and changes no other
    // state.
    click("btnDisconnect");
    EXPECT_TRUE(enabled("btnConnect"));
    EXPECT_TRUE(enabled("cbPort"));
    for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << name;
    for (const char* name : {"btnDisconnect", "cbSetDTR", "cbSetRTS", "btnSend"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    EXPECT_EQ(mode(), rmIdentify);  // a disconnection leaves the mode as it was
}

// Connecting asks the converter at the chosen rate, and reads its settings
// back when it runs there. No converter runs at 1200 bit/s (the rate has no
// code): one at 9600 hears the request as garbage.
TEST_F(LinksetWindow, ConnectingReadsTheSettingsBackAtTheRateTheConverterRuns) {
    // Each case pairs the rate picked in the window with the rate the converter runs at. In
    // {"2400", 2400} the two match and the settings come back; in {"1200", 9600} they differ and
    // nothing does.
    const struct {
        const char* rate;
        unsigned long converterRate;
    } cases[] = {{"1200", 9600}, {"2400", 2400}, {"9600", 9600}, {"115200", 115200}};
    for (const auto& c : cases) {
        const QString rate = QString::fromLatin1(c.rate);
        // The converter's rate is set before every connection, so each case starts from its own
        // rate and not from the one the case before left behind.
        converter_.onDevice([&](devices::ConverterDevice& d) { d.setRs232Rate(c.converterRate); });
        // The answer count is taken before connecting, so a mismatched case can show that its
        // request got no reply.
        const int answers = converter_.onDevice([](auto& d) { return d.answers(); });
        // `before` marks the bytes that earlier rounds sent, so this round's request is looked for
        // after them.
        const std::size_t before = sentCount();
        pick("cbBaudRate", rate);
        connectPort();
        EXPECT_EQ(converter_.programBaudRate(), rate.toULong()) << c.rate;
        // The settings are expected back only when the window's rate equals the converter's rate.
        if (rate.toULong() == c.converterRate) {
            EXPECT_TRUE(settingsReadBack()) << c.rate;
            expectDefaultsShown(c.rate);
        } else {
            // Once the converter has taken the request, nothing more comes.
            sent(before + 4);
            EXPECT_EQ(converter_.onDevice([](auto& d) { return d.answers(); }), answers) << c.rate;
            // Posted events are drained first, so a late reply would already have filled the
            // lists. A current index of -1 in every list shows that nothing was read back.
            ASSERT_TRUE(testsupport::WaitForPostedEvents());
            for (const char* list : kParameterLists)
                EXPECT_EQ(control<QComboBox>(list)->currentIndex(), -1) << c.rate << " " << list;
        }
        // Each round ends disconnected, so the next pick and connection start from a closed port.
        click("btnDisconnect");
    }
}

// This is the same window fixture, run once for each port kind in kLocalAndRemote.
class LinksetConnectionOver : public LinksetOver {};

TEST_P(LinksetConnectionOver, ConnectsAndReadsTheSettingsBack) {
    connectAndReadBack();
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
    expectDefaultsShown("115200");
}

// PrintToStringParamName names each instance after its parameter, so a failure shows which port
// kind it ran over.
INSTANTIATE_TEST_SUITE_P(Ports, LinksetConnectionOver, kLocalAndRemote,
                         ::testing::PrintToStringParamName());

// Each case makes the open fail in its own way. "missing" points COM1 at a path that does not
// exist. "busy" points it back and has the test open COM1 first. Both must give one message and
// leave the window disconnected.
TEST_F(LinksetWindow, APortThatCannotBeOpenedLeavesTheWindowDisconnected) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString message;
    };
    // The test's own handle lives outside the cases, so COM1 stays held by the test until after
    // the loop.
    std::optional<serial::HANDLE> other;
    const Case cases[] = {
        {"missing", [&] { converter_.pointComAt("/nonexistent/ttyCOM1"); },
         QStringLiteral("Попытка открыть несуществующий COM-порт")},
        {"busy",
         [&] {
             converter_.pointComBack();
             other = serial::CreateFileA("COM1");
             ASSERT_NE(*other, serial::INVALID_HANDLE_VALUE);
         },
         QStringLiteral("Порт занят другой программой")},
    };
    for (const Case& c : cases) {
        // The dialogs are cleared each round, so a case sees only the message its own failure
        // produced.
        dialogs_.clear();
        c.arrange();
        click("btnConnect");
        EXPECT_EQ(dialogs_.messages(), QStringList{c.message}) << c.what;
        EXPECT_TRUE(enabled("btnConnect")) << c.what;
        for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << c.what << " " << name;
    }
    serial::CloseHandle(*other);
    // No failed open may put a byte on the line.
    EXPECT_EQ(converter_.received(), Bytes{});
}

// On an open port, each PC-side change reconfigures the line and sends one more identify. That
// makes 8 bytes after the stop bits change and 12 after the rate change.
TEST_F(LinksetWindow, PcSideChangesReconfigureTheOpenLineAndAskAgain) {
    connectQuick();
    pick("cbStopBits", QStringLiteral("1"));
    EXPECT_EQ(converter_.programFrame().stopBits, 1);
    EXPECT_EQ(sent(8), Concat({Identify(37), Identify(37)}));
    pick("cbBaudRate", QStringLiteral("19200"));
    EXPECT_EQ(converter_.programBaudRate(), 19200u);
    EXPECT_EQ(sent(12), Concat({Identify(37), Identify(37), Identify(37)}));

    // A pseudo-terminal refuses 7 data bits: the refusal is shown, the port
    // keeps what the line does, and nothing is asked.
    pick("cbByteSize", QStringLiteral("7"));
    // The refusal of 7 data bits comes up as the SetCommState message. The port, the list and the
    // pty all keep 8 bits. The 12 bytes received are still only the three earlier requests, and
    // the port stays connected.
    EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("Ошибка функции SetCommState")});
    EXPECT_EQ(control<ui::EventSerialPort>("BComPort1")->dataBits(), 8);
    EXPECT_EQ(shown("cbByteSize"), QStringLiteral("8"));
    EXPECT_EQ(converter_.programFrame().dataBits, 8);
    EXPECT_EQ(converter_.received().size(), 12u);
    EXPECT_TRUE(enabled("btnDisconnect"));
}

// Every pair of operation and code below maps to a fixed text. The system text passed in appears
// in none of them, so it is ignored for these pairs.
TEST(LinksetPortTextTest, EachFailureHasItsText) {
    using ui::PortOperation;
    const struct {
        PortOperation operation;
        serial::DWORD code;
        QString text;
    } cases[] = {
        {PortOperation::Open, ENOENT, QStringLiteral("Попытка открыть несуществующий COM-порт")},
        {PortOperation::Open, EBUSY, QStringLiteral("Порт занят другой программой")},
        {PortOperation::SetQueues, EINVAL, QStringLiteral("Ошибка функции SetupComm")},
        {PortOperation::SetState, EINVAL, QStringLiteral("Ошибка функции SetCommState")},
        {PortOperation::SetTimeouts, EINVAL, QStringLiteral("Ошибка функции SetCommTimeouts")},
        {PortOperation::Write, EIO, QStringLiteral("Ошибка записи в порт")},
        {PortOperation::Read, EIO, QStringLiteral("Ошибка чтения из порта")},
        {PortOperation::ClearError, EIO, QStringLiteral("Ошибка функции ClearCommError")},
        {PortOperation::ModemStatus, EIO, QStringLiteral("Ошибка функции GetCommModemStatus")},
        {PortOperation::Escape, EIO, QStringLiteral("Ошибка функции EscapeCommFunction")},
        {PortOperation::Purge, EIO, QStringLiteral("Ошибка функции PurgeComm")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PortErrorText(c.operation, c.code, QStringLiteral("system text")), c.text);
    }
    // No access: the system's words and how to get access, not "does not exist".
    const QString denied =
        PortErrorText(PortOperation::Open, EACCES, QStringLiteral("Permission denied"));
    // With EACCES the system's own words come first, on a line of their own, and the text goes on
    // to mention dialout.
    EXPECT_TRUE(denied.startsWith(QStringLiteral("Permission denied\n"))) << denied.toStdString();
    EXPECT_TRUE(denied.contains(QStringLiteral("dialout"))) << denied.toStdString();
}

// Edit2 is the pause field, and setting it to 1 keeps the search short. The `When` object unplugs
// the converter once the progress bar reaches 20, and done() confirms that the unplug happened
// during the search.
TEST_F(LinksetWindow, AConverterUnpluggedDuringASearchIsReportedOnceAndEndsIt) {
    type("Edit2", QStringLiteral("1"));
    connectPort();
    auto* progress = control<QProgressBar>("ProgressBar1");
    When unplug([&] { return progress->value() >= 20; }, [&] { converter_.unplug(); });
    click("SpeedButtonAdressFind");
    ASSERT_TRUE(unplug.done());
    // The report is waited for because it arrives after the unplug, not at the moment it happens.
    ASSERT_TRUE(WaitUntil([&] { return !dialogs_.messages().isEmpty(); }, "the report"));
    // The search goes on sending after the loss, yet exactly one report is shown. The search then
    // ends in idle mode with the window disconnected.
    EXPECT_EQ(dialogs_.messages().size(), 1);
    EXPECT_TRUE(dialogs_.messages().value(0).startsWith(QStringLiteral("COM-порт отключен")))
        << dialogs_.messages().join('\n').toStdString();
    EXPECT_EQ(mode(), rmIdle);
    EXPECT_TRUE(enabled("btnConnect"));
    for (const char* name : kSetupButtons) EXPECT_FALSE(enabled(name)) << name;
}

// This test builds its own converter on COM1 and a form whose port list offers only COM1, so the
// form can be closed and destroyed inside the test.
TEST(LinksetCloseTest, ClosingTheWindowDuringASearchClosesThePortAndEndsTheSearch) {
    testsupport::ComDevice<devices::ConverterDevice> converter(1);
    ui::RecordingDialogs dialogs;
    auto form = std::make_unique<TMainForm>([] { return QStringList{QStringLiteral("COM1")}; });
    form->show();
    testsupport::Control<QLineEdit>(*form, QStringLiteral("Edit2"))->setText(QStringLiteral("1"));
    testsupport::Control<QPushButton>(*form, QStringLiteral("btnConnect"))->click();
    auto* progress = testsupport::Control<QProgressBar>(*form, QStringLiteral("ProgressBar1"));
    // The form is closed in the middle of the search, once the progress bar reaches 10.
    When close([&] { return progress->value() >= 10; }, [&] { form->close(); });
    testsupport::Control<QToolButton>(*form, QStringLiteral("SpeedButtonAll"))->click();
    ASSERT_TRUE(close.done());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(
        testsupport::Control<ui::EventSerialPort>(*form, QStringLiteral("BComPort1"))->connected());
    EXPECT_EQ(form->session().receiveMode(), rmIdle);
    // Fewer than 40 four-byte packets reached the converter, so the search stopped soon after the
    // close instead of running to its end.
    EXPECT_LT(converter.received().size() / 4, 40u);
    // The form is destroyed before the dialogs are checked, so a report raised during teardown
    // would also be caught.
    form.reset();
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Between the slices of a long wait the window paints what changed, and
// nothing else runs: a receive event waits for the next pump.
TEST(LinksetPaintTest, PaintingInAWaitPaintsAndLeavesOtherEventsWaiting) {
    QWidget window;
    window.resize(100, 50);
    window.show();
    // The window is exposed and posted events are drained first, so earlier paints are not
    // counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    int paints = 0;
    struct CountPaints : QObject {
        int& count;
        explicit CountPaints(int& c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count;
            // Returning false lets every event through, so the filter only counts and changes
            // nothing.
            return false;
        }
    } counter(paints);
    window.installEventFilter(&counter);

    ui::EventSerialPort eventPort;
    SerialConverterPort line(eventPort);
    bool received = false;
    // A queued call on the port stands in for a receive event that is waiting to be handled.
    QMetaObject::invokeMethod(
        &eventPort, [&] { received = true; }, Qt::QueuedConnection);
    window.update();
    // paint() must deliver the paint that update() scheduled, while the queued call stays pending
    // until the next full pump.
    line.paint();
    EXPECT_GT(paints, 0);
    EXPECT_FALSE(received);
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_TRUE(received);
}

}  // namespace
}  // namespace linkset::testing_rig
