// The board tester's window against the simulated board on a pseudo-terminal:
// every command goes through the real controls, the real port and the pty.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

#include "lamp.h"
#include "board_device.h"
#include "com_device.h"
#include "com_setup_dialog.h"
#include "dialogs.h"
#include "event_port.h"
#include "main_form.h"
#include "radio_group.h"
#include "rescue.h"
#include "widget_testing.h"

namespace {

using boardprobe::RadioGroup;
using boardprobe::TForm1;
using testsupport::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

// The look-alike letters spelled out, so a Latin "A" or a Cyrillic "С" in a
// caption cannot pass for the right one.
const QString kPortNotOpen = QStringLiteral("\u0421\u041E\u041C порт не открыт");
const QString kNoData = QStringLiteral("Данных нет, передача невозможна");
const QString kOpenPort = QStringLiteral("Открыть порт");
const QString kClosePort = QStringLiteral("Закрыть порт");
const QString kNoAnswerA = QStringLiteral("Нет ответа из порта \u0410");

class BoardprobeWindow : public testsupport::WindowTest {
protected:
    explicit BoardprobeWindow(testsupport::Transport transport = testsupport::Transport::Pty)
        : board_(1, devices::WireTime::On, transport) {}
    explicit BoardprobeWindow(devices::Delivery delivery) : board_(1, delivery) {}
    QWidget& window() override { return form_; }
    QStringList logLines() {
        auto* log = control<QListWidget>("ListBox1");
        QStringList lines;
        for (int i = 0; i < log->count(); ++i) lines << log->item(i)->text();
        return lines;
    }
    QString openButtonText() { return control<QPushButton>("Button_Open")->text(); }
    void pick(const char* group, int item) { control<RadioGroup>(group)->item(item)->click(); }
    ui::EventSerialPort* port() { return control<ui::EventSerialPort>("ComPort"); }

    void openPort() {
        click("Button_Open");
        ASSERT_TRUE(port()->connected()) << dialogs_.messages().join('\n').toStdString();
        ASSERT_EQ(openButtonText(), kClosePort);
    }
    void setBoard(const std::function<void(devices::BoardDevice&)>& change) {
        board_.onDevice(change);
    }
    // Everything the program sent once at least `count` bytes are in.
    Bytes sent(std::size_t count) {
        EXPECT_TRUE(board_.waitForReceived(count)) << "only " << board_.received().size();
        return board_.received();
    }
    // A write to port A as a marker: when the board got `before` and then the
    // marker, nothing else went on the line in between.
    void expectSentOnly(Bytes before) {
        if (!port()->connected()) openPort();
        type("eDataPORTA", QStringLiteral("7"));
        click("sbSendPORTA");
        before.insert(before.end(), {0x00, 0x07});
        EXPECT_EQ(sent(before.size()), before);
    }

    testsupport::ComDevice<devices::BoardDevice> board_;
    ui::RecordingDialogs dialogs_;
    TForm1 form_;
};

TEST_F(BoardprobeWindow, StartsClosedWithTheGivenCaptionsAndStates) {
    struct Expected {
        const char* name;
        QString caption;
        bool enabled;
    };
    const Expected controls[] = {
        {"bSetupCOM", QStringLiteral("Настройка COM порта"), true},
        {"Button_Open", kOpenPort, true},
        {"sbSendPORTA", QStringLiteral("Записать в порт \u0410"), true},
        {"sbGetPORTA", QStringLiteral("Принять данные из порта \u0410"), false},
        {"sbSendPORTB", QStringLiteral("Записать в порт B"), true},
        {"sbGetPORTB", QStringLiteral("Принять данные из порта B"), false},
    };
    for (const Expected& c : controls) {
        auto* button = control<QAbstractButton>(c.name);
        EXPECT_EQ(button->text(), c.caption) << c.name;
        EXPECT_EQ(button->isEnabled(), c.enabled) << c.name;
    }
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Проверка монтажной платы"));
    EXPECT_TRUE(control<QToolButton>("sbSendPORTA")->autoRaise());
    for (const char* group : {"rgPORTA", "rgPORTB"}) {
        EXPECT_EQ(control<RadioGroup>(group)->title(),
                  QString::fromLatin1(group + 2) + QLatin1Char(' '));
        EXPECT_EQ(control<RadioGroup>(group)->itemIndex(), 0) << group;
        EXPECT_EQ(control<RadioGroup>(group)->item(1)->text(), QStringLiteral("Прием данных"));
    }
    EXPECT_EQ(text("eDataPORTA"), QString());
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_FALSE(port()->connected());
    EXPECT_EQ(port()->portName(), QStringLiteral("COM1"));
    EXPECT_EQ(port()->baudRate(), 9600u);
}

TEST_F(BoardprobeWindow, DirectionGroupsAreNamedByTheTitleTheyShow) {
    for (const char* name : {"rgPORTA", "rgPORTB"}) {
        RadioGroup* group = control<RadioGroup>(name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(group);
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->text(QAccessible::Name), group->title()) << name;
        EXPECT_EQ(accessible->role(), QAccessible::Grouping) << name;
    }
}

TEST_F(BoardprobeWindow, OpenAndCloseNameTheNextAction) {
    openPort();
    click("Button_Open");
    EXPECT_FALSE(port()->connected());
    EXPECT_EQ(openButtonText(), kOpenPort);
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

struct WriteCase {
    const char* name;
    const char* field;
    const char* button;
    QString text;
    Bytes line;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class BoardprobeWrite : public BoardprobeWindow, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(BoardprobeWrite, PutsTheCommandAndTheLowByteOnTheLine) {
    const WriteCase& c = GetParam();
    openPort();
    type(c.field, c.text);
    click(c.button);
    EXPECT_EQ(sent(c.line.size()), c.line);
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
    const bool portA = c.line[0] == 0x00;
    EXPECT_TRUE(WaitUntil(
        [&] {
            return board_.onDevice([&](devices::BoardDevice& b) {
                return (portA ? b.portA() : b.portB()).output;
            }) == c.line[1];
        },
        "the board's latch"));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BoardprobeWrite,
    ::testing::Values(WriteCase{"A300", "eDataPORTA", "sbSendPORTA", "300", {0x00, 0x2C}},
                      WriteCase{"AMinus1", "eDataPORTA", "sbSendPORTA", "-1", {0x00, 0xFF}},
                      WriteCase{"AZero", "eDataPORTA", "sbSendPORTA", "0", {0x00, 0x00}},
                      WriteCase{"BHex1FF", "eDataPORTB", "sbSendPORTB", " $1FF", {0x02, 0xFF}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(BoardprobeWindow, TextThatIsNoIntegerSendsNothing) {
    openPort();
    for (const QString& bad : {QStringLiteral("abc"), QStringLiteral("1.5")}) {
        dialogs_.clear();
        type("eDataPORTA", bad);
        click("sbSendPORTA");
        EXPECT_EQ(dialogs_.messages(),
                  QStringList{QStringLiteral("'%1' is not a valid integer value").arg(bad)});
    }
    expectSentOnly({});
}

TEST_F(BoardprobeWindow, ClosedPortRefusesEveryCommandAndSendsNothing) {
    // The empty field is reported before the closed port.
    click("sbSendPORTA");
    EXPECT_EQ(dialogs_.messages(), QStringList{kNoData});

    // Port B set to input while open, so its read button is live once closed.
    openPort();
    pick("rgPORTB", 1);
    ASSERT_EQ(sent(1), Bytes{0x15});  // in before the close drops what is still queued
    click("Button_Open");
    ASSERT_FALSE(port()->connected());

    dialogs_.clear();
    type("eDataPORTA", QStringLiteral("5"));
    click("sbSendPORTA");
    click("sbGetPORTB");
    pick("rgPORTA", 1);
    EXPECT_EQ(dialogs_.messages(), (QStringList{kPortNotOpen, kPortNotOpen, kPortNotOpen}));

    // The group keeps the pick while the buttons keep their state.
    EXPECT_EQ(control<RadioGroup>("rgPORTA")->itemIndex(), 1);
    EXPECT_TRUE(control<QToolButton>("sbSendPORTA")->isEnabled());
    EXPECT_FALSE(control<QToolButton>("sbGetPORTA")->isEnabled());

    // The refused read left nothing pending: an answer-like byte is dropped.
    openPort();
    QSignalSpy received(port(), &ui::EventSerialPort::rxChar);
    board_.inject({0x33});
    EXPECT_TRUE(WaitUntil([&] { return received.count() >= 1; }));
    EXPECT_EQ(text("eDataPORTB"), QString());
    expectSentOnly({0x15});
}

TEST_F(BoardprobeWindow, DirectionPickSendsItsCommandAndSwapsTheButtons) {
    openPort();
    pick("rgPORTA", 1);
    pick("rgPORTB", 1);
    pick("rgPORTB", 0);
    EXPECT_EQ(sent(3), (Bytes{0x0B, 0x15, 0x14}));
    EXPECT_FALSE(control<QToolButton>("sbSendPORTA")->isEnabled());
    EXPECT_TRUE(control<QToolButton>("sbGetPORTA")->isEnabled());
    EXPECT_TRUE(control<QToolButton>("sbSendPORTB")->isEnabled());
    EXPECT_FALSE(control<QToolButton>("sbGetPORTB")->isEnabled());
    EXPECT_TRUE(WaitUntil(
        [&] {
            return board_.onDevice([](devices::BoardDevice& b) {
                return b.portA().direction == devices::BoardDevice::Direction::Input &&
                       b.portB().direction == devices::BoardDevice::Direction::Output;
            });
        },
        "the board's directions"));
}

TEST_F(BoardprobeWindow, RechoosingTheSelectedItemSendsNothing) {
    openPort();
    pick("rgPORTA", 0);
    pick("rgPORTB", 0);
    EXPECT_TRUE(dialogs_.messages().isEmpty());
    expectSentOnly({});
}

TEST_F(BoardprobeWindow, AnswerIsShownInDecimal) {
    struct Case {
        char port;
        const char* group;
        const char* get;
        const char* field;
        std::uint8_t pins;
        QString shown;
    };
    const Case cases[] = {
        {'a', "rgPORTA", "sbGetPORTA", "eDataPORTA", 0xFF, QStringLiteral("255")},
        {'a', "rgPORTA", "sbGetPORTA", "eDataPORTA", 0x00, QStringLiteral("0")},
        {'b', "rgPORTB", "sbGetPORTB", "eDataPORTB", 0x80, QStringLiteral("128")},
    };
    openPort();
    pick("rgPORTA", 1);
    pick("rgPORTB", 1);
    for (const Case& c : cases) {
        setBoard([&](devices::BoardDevice& b) { b.setInput(c.port, c.pins); });
        type(c.field, QStringLiteral("x"));
        click(c.get);
        EXPECT_TRUE(WaitUntil([&] { return text(c.field) == c.shown; }))
            << c.field << " shows " << text(c.field).toStdString();
    }
}

TEST_F(BoardprobeWindow, UnaskedByteIsConsumedAndNotShown) {
    openPort();
    pick("rgPORTA", 1);
    setBoard([](devices::BoardDevice& b) { b.setInput('a', 42); });
    QSignalSpy received(port(), &ui::EventSerialPort::rxChar);
    board_.inject({0x55});
    ASSERT_TRUE(WaitUntil([&] { return received.count() >= 1; }));
    EXPECT_EQ(text("eDataPORTA"), QString());
    EXPECT_EQ(text("eDataPORTB"), QString());
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Неожиданный байт: 85")});

    // Nothing of the echo is left to be taken for the next answer.
    click("sbGetPORTA");
    EXPECT_TRUE(WaitUntil([&] { return !text("eDataPORTA").isEmpty(); }));
    EXPECT_EQ(text("eDataPORTA"), QStringLiteral("42"));
}

TEST_F(BoardprobeWindow, SecondReadBeforeTheFirstAnswerTakesThatAnswer) {
    openPort();
    pick("rgPORTA", 1);
    pick("rgPORTB", 1);
    setBoard([](devices::BoardDevice& b) {
        b.setInput('a', 0x11);
        b.setInput('b', 0x22);
    });
    QSignalSpy received(port(), &ui::EventSerialPort::rxChar);
    // Both clicks run before the window handles any receive event.
    click("sbGetPORTA");
    click("sbGetPORTB");
    ASSERT_TRUE(WaitUntil([&] { return received.count() >= 2; }));
    EXPECT_EQ(text("eDataPORTB"), QStringLiteral("17"));  // A's answer
    EXPECT_EQ(text("eDataPORTA"), QString());

    // B's own answer was dropped, not kept for the next read.
    click("sbGetPORTA");
    EXPECT_TRUE(WaitUntil([&] { return !text("eDataPORTA").isEmpty(); }));
    EXPECT_EQ(text("eDataPORTA"), QStringLiteral("17"));
    EXPECT_EQ(text("eDataPORTB"), QStringLiteral("17"));
}

// The board behind a USB serial adapter, which hands its bytes over in bursts
// (an FTDI's latency timer: 16 ms by default, 1 ms in low-latency mode).
class BoardprobeOverUsb : public BoardprobeWindow,
                          public ::testing::WithParamInterface<std::chrono::milliseconds> {
protected:
    BoardprobeOverUsb() : BoardprobeWindow(devices::Delivery{GetParam()}) {}
};

TEST_P(BoardprobeOverUsb, ReadsShowTheirAnswerAndALateByteOnlyTheLog) {
    openPort();
    type("eDataPORTB", QStringLiteral("300"));
    click("sbSendPORTB");
    pick("rgPORTA", 1);
    EXPECT_EQ(sent(3), (Bytes{0x02, 0x2C, 0x0B}));
    setBoard([](devices::BoardDevice& b) { b.setInput('a', 42); });
    type("eDataPORTA", QStringLiteral("x"));
    click("sbGetPORTA");
    ASSERT_TRUE(
        WaitUntil([&] { return text("eDataPORTA") == QStringLiteral("42"); }, "the answer"));

    // Noise as the cable went in: the board took it for a write command, so
    // it takes the next read command for that write's data and answers nothing.
    setBoard([](devices::BoardDevice& b) {
        const std::uint8_t noise = 0x00;
        b.onBytes(&noise, 1);
    });
    type("eDataPORTA", QStringLiteral("x"));
    click("sbGetPORTA");
    ASSERT_TRUE(WaitUntil([&] { return !logLines().isEmpty(); }, "the answer wait's end"));
    EXPECT_EQ(logLines(), QStringList{kNoAnswerA});
    board_.inject({0x5A});
    ASSERT_TRUE(WaitUntil([&] { return logLines().size() == 2; }, "the late byte"));
    EXPECT_EQ(logLines(), (QStringList{kNoAnswerA, QStringLiteral("Неожиданный байт: 90")}));
    EXPECT_EQ(text("eDataPORTA"), QStringLiteral("x"));
    EXPECT_EQ(text("eDataPORTB"), QStringLiteral("300"));

    // The board is back in step: the next read takes its own answer.
    setBoard([](devices::BoardDevice& b) { b.setInput('a', 43); });
    click("sbGetPORTA");
    ASSERT_TRUE(
        WaitUntil([&] { return text("eDataPORTA") == QStringLiteral("43"); }, "the answer"));
    EXPECT_EQ(logLines().size(), 2);
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Bursts, BoardprobeOverUsb,
                         ::testing::Values(std::chrono::milliseconds(16),
                                           std::chrono::milliseconds(1)),
                         [](const ::testing::TestParamInfo<std::chrono::milliseconds>& info) {
                             return "Every" + std::to_string(info.param.count()) + "ms";
                         });

TEST_F(BoardprobeWindow, LampsShowTrafficAndGoOut) {
    auto* tx = control<ui::Lamp>("ComLed5");
    auto* rx = control<ui::Lamp>("ComLed6");
    EXPECT_FALSE(tx->isLit());
    EXPECT_FALSE(rx->isLit());
    openPort();
    type("eDataPORTA", QStringLiteral("1"));
    click("sbSendPORTA");
    EXPECT_TRUE(tx->isLit());
    EXPECT_TRUE(WaitUntil([&] { return !tx->isLit(); }));

    board_.inject({0x01});
    EXPECT_TRUE(WaitUntil([&] { return rx->isLit(); }));
    EXPECT_TRUE(WaitUntil([&] { return !rx->isLit(); }));
    EXPECT_FALSE(tx->isLit());
}

TEST_F(BoardprobeWindow, OpenFailureNamesTheSystemError) {
    testsupport::ScopedComPort missing(1, "/nonexistent/bringup-board");
    click("Button_Open");
    EXPECT_EQ(
        dialogs_.messages(),
        QStringList{QStringLiteral("Unable to open com port (win error code: %1)").arg(ENOENT)});
    EXPECT_FALSE(port()->connected());
    EXPECT_EQ(openButtonText(), kOpenPort);
}

TEST_F(BoardprobeWindow, VanishedPortIsReportedOnceAndClosed) {
    openPort();
    board_.unplug();
    ASSERT_TRUE(WaitUntil([&] { return !dialogs_.messages().isEmpty(); }));
    // Closed, the port's watcher is gone: only what it posted before can still
    // come, and handling the posted events lets that show in the count.
    ASSERT_TRUE(WaitUntil([&] { return !port()->connected(); }));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(dialogs_.messages().size(), 1) << dialogs_.messages().join("|").toStdString();
    EXPECT_TRUE(dialogs_.messages()[0].startsWith(QStringLiteral("COM порт отключен")))
        << dialogs_.messages()[0].toStdString();
    EXPECT_FALSE(port()->connected());
    EXPECT_EQ(openButtonText(), kOpenPort);

    dialogs_.clear();
    type("eDataPORTA", QStringLiteral("1"));
    click("sbSendPORTA");
    EXPECT_EQ(dialogs_.messages(), QStringList{kPortNotOpen});
}

// Drives the modal settings dialog the way a user would, then confirms or cancels it.
class BoardprobeSettingsDialog : public BoardprobeWindow {
protected:
    void runDialog(const std::function<void(QDialog&)>& choose, bool confirm) {
        testsupport::ModalDriver user;
        user.onNext<boardprobe::TComSetupDialog>([&](boardprobe::TComSetupDialog& dialog) {
            choose(dialog);
            confirm ? dialog.accept() : dialog.reject();
        });
        click("bSetupCOM");
        EXPECT_TRUE(user.idle());
    }
    static void choose(QDialog& dialog, const char* box, const QString& item) {
        auto* combo = testsupport::Control<QComboBox>(dialog, QString::fromLatin1(box));
        const int index = combo->findText(item);
        ASSERT_GE(index, 0) << box << " lacks " << item.toStdString();
        combo->setCurrentIndex(index);
    }
};

TEST_F(BoardprobeSettingsDialog, OkReachesTheOpenLineAndCancelChangesNothing) {
    openPort();
    ASSERT_EQ(board_.programBaudRate(), 9600u);

    runDialog([](QDialog& d) { choose(d, "cbBaudRate", QStringLiteral("19200")); }, false);
    EXPECT_EQ(board_.programBaudRate(), 9600u);
    EXPECT_EQ(board_.programFrame().stopBits, 1);
    EXPECT_EQ(port()->baudRate(), 9600u);

    runDialog(
        [](QDialog& d) {
            choose(d, "cbBaudRate", QStringLiteral("19200"));
            choose(d, "cbStopBits", QStringLiteral("2"));
        },
        true);
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
    EXPECT_EQ(board_.programBaudRate(), 19200u);
    EXPECT_EQ(board_.programFrame().stopBits, 2);
    EXPECT_EQ(port()->stopBits(), serial::TWOSTOPBITS);
    EXPECT_TRUE(port()->connected());
    EXPECT_EQ(openButtonText(), kClosePort);
}

TEST_F(BoardprobeSettingsDialog, ASettingTheLineDidNotTakeIsReportedAndTheDialogShowsTheLine) {
    openPort();
    // A pty sends no parity bit, whatever it is told.
    runDialog(
        [](QDialog& d) {
            choose(d, "cbBaudRate", QStringLiteral("19200"));
            choose(d, "cbParity", QStringLiteral("Чёт (Even)"));
        },
        true);
    EXPECT_EQ(
        dialogs_.messages(),
        QStringList{QStringLiteral("Unable to set com state (win error code: %1)").arg(EINVAL)});
    EXPECT_EQ(board_.programBaudRate(), 9600u);
    EXPECT_EQ(board_.programFrame().parity, 'N');
    EXPECT_EQ(port()->baudRate(), 9600u);
    EXPECT_EQ(port()->parity(), serial::NOPARITY);
    EXPECT_TRUE(port()->connected());

    QString rate, parity;
    runDialog(
        [&](QDialog& d) {
            rate = testsupport::Control<QComboBox>(d, QStringLiteral("cbBaudRate"))->currentText();
            parity = testsupport::Control<QComboBox>(d, QStringLiteral("cbParity"))->currentText();
        },
        false);
    EXPECT_EQ(rate, QStringLiteral("9600"));
    EXPECT_EQ(parity, QStringLiteral("Нет"));
}

TEST_F(BoardprobeSettingsDialog, NewPortNameMovesTheOpenPort) {
    testsupport::ComDevice<devices::BoardDevice> second(2);
    openPort();
    runDialog([](QDialog& d) { choose(d, "cbPort", QStringLiteral("COM2")); }, true);
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
    EXPECT_TRUE(port()->connected());
    EXPECT_EQ(openButtonText(), kClosePort);

    type("eDataPORTA", QStringLiteral("9"));
    click("sbSendPORTA");
    EXPECT_TRUE(second.waitForReceived(2));
    EXPECT_EQ(second.received(), (Bytes{0x00, 0x09}));
    EXPECT_TRUE(board_.received().empty());
}

TEST_F(BoardprobeSettingsDialog, WriteToAStalledBoardFailsWithinItsDeadline) {
    runDialog(
        [](QDialog& d) { choose(d, "cbFlowControl", QStringLiteral("Программное (XON/XOFF)")); },
        true);
    openPort();
    // The board says XOFF; the byte after it shows that the line has stopped.
    QSignalSpy received(port(), &ui::EventSerialPort::rxChar);
    board_.inject({0x13, 0x4D});
    ASSERT_TRUE(WaitUntil([&] { return received.count() >= 1; }));
    testsupport::Rescue rescue(std::chrono::seconds(8), [&] { board_.inject({0x11}); });
    type("eDataPORTA", QStringLiteral("1"));
    click("sbSendPORTA");
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the board sent XON";
    EXPECT_EQ(dialogs_.messages(),
              QStringList{
                  QStringLiteral("WriteFile function failed (win error code: %1)").arg(ETIMEDOUT)});
    EXPECT_TRUE(port()->connected());
    EXPECT_TRUE(board_.received().empty());
}

TEST_F(BoardprobeSettingsDialog, ListsOnlyThePortsThereAreAndKeepsTheCurrentOne) {
    QStringList offered;
    QString selected;
    runDialog(
        [&](QDialog& d) {
            auto* ports = d.findChild<QComboBox*>("cbPort");
            for (int i = 0; i < ports->count(); ++i) offered << ports->itemText(i);
            selected = ports->currentText();
        },
        false);
    EXPECT_EQ(offered, ui::AvailablePorts());  // COM1 is there: the fixture points it at the board
    EXPECT_EQ(selected, QStringLiteral("COM1"));

    // A current port that is not there stays listed and chosen.
    port()->setPortName(QStringLiteral("COM7"));
    runDialog([&](QDialog& d) { selected = d.findChild<QComboBox*>("cbPort")->currentText(); },
              true);
    EXPECT_EQ(selected, QStringLiteral("COM7"));
    EXPECT_EQ(port()->portName(), QStringLiteral("COM7"));
}

TEST_F(BoardprobeSettingsDialog, ClosedPortKeepsTheChoiceForTheNextOpen) {
    runDialog([](QDialog& d) { choose(d, "cbBaudRate", QStringLiteral("38400")); }, true);
    EXPECT_FALSE(port()->connected());
    openPort();
    EXPECT_EQ(board_.programBaudRate(), 38400u);
}

// The board behind ser2net: COM1 names its RFC 2217 port.
class BoardprobeRemote : public BoardprobeWindow {
protected:
    BoardprobeRemote() : BoardprobeWindow(testsupport::Transport::Ser2net) {}
};

TEST_F(BoardprobeRemote, CommandsGoOutAndAnswersAreShown) {
    openPort();
    pick("rgPORTB", 1);
    expectSentOnly({0x15});  // port B made an input
    setBoard([](devices::BoardDevice& b) { b.setInput('b', 0xA5); });
    type("eDataPORTB", QStringLiteral("x"));
    click("sbGetPORTB");
    EXPECT_TRUE(WaitUntil([&] { return text("eDataPORTB") == QStringLiteral("165"); }))
        << text("eDataPORTB").toStdString();
    click("Button_Open");
    EXPECT_FALSE(port()->connected());
}

}  // namespace
