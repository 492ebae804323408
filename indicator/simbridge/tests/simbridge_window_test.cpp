// The bridge's window between the simulated simulator on a free UDP port and
// simulated indicator boards on COM2 (and COM1).
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "com_device.h"
#include "dialogs.h"
#include "fake_line_layer.h"
#include "indicator_board_device.h"
#include "main_form.h"
#include "simulator_device.h"
#include "udp_runner.h"
#include "widget_testing.h"

namespace {

using Board = devices::IndicatorBoardDevice;
using Bytes = std::array<std::uint8_t, 11>;
using devices::SimulatorDevice;
using simbridge::TForm1;
using testsupport::WaitUntil;
using namespace std::chrono_literals;

const QString kOn = QStringLiteral("ВКЛ");
const QString kOff = QStringLiteral("ВЫКЛ");

class SimbridgeWindow : public testsupport::WindowTest {
protected:
    QWidget& window() override { return form_; }
    // Ticks are driven by the test: the form's own timer is far off.
    explicit SimbridgeWindow(std::chrono::milliseconds receiveTimeout = 200ms,
                             std::chrono::milliseconds tickInterval = 1h)
        : form_(nullptr, {sim_->port(), receiveTimeout, tickInterval}) {}

    QString status() { return control<QLabel>("Label1")->text(); }
    QString button() { return control<QPushButton>("Button1")->text(); }
    void press() { control<QPushButton>("Button1")->click(); }
    std::vector<Board::Frame> frames(testsupport::ComDevice<Board>& board) {
        return board.onDevice([](Board& b) { return b.frames(); });
    }
    std::vector<std::string> requests() {
        return sim_->locked([](devices::SimulatedDevice& d) {
            return static_cast<SimulatorDevice&>(d).requests();
        });
    }

    std::unique_ptr<devices::UdpRunner> sim_ =
        std::make_unique<devices::UdpRunner>(std::make_unique<SimulatorDevice>());
    testsupport::ComDevice<Board> com2_{2};
    ui::RecordingDialogs dialogs_;
    TForm1 form_;
};

TEST_F(SimbridgeWindow, StartsOffWithTheGivenTexts) {
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Simbridge"));
    const std::pair<const char*, const char*> labels[] = {
        {"Label4", "Внимание!"},
        {"Label5", "Включай это приложение"},
        {"Label6", "только при запущенном симуляторе!"},
        {"Label3", "IP 127.0.0.1"},
        {"Label7", "Port  21100"},
        {"Label8", "38400 бит/с"},
        {"Label1", ""},
        {"Label2", "Win2000   Ver1.7   Ormand "},
    };
    for (const auto& [name, text] : labels)
        EXPECT_EQ(control<QLabel>(name)->text(), QString::fromUtf8(text)) << name;
    EXPECT_EQ(control<QGroupBox>("GroupBox1")->title(), QStringLiteral("Вход"));
    EXPECT_EQ(control<QGroupBox>("GroupBox2")->title(), QStringLiteral("Выход"));
    EXPECT_EQ(control<QLabel>("Label3")->parentWidget(), control<QGroupBox>("GroupBox1"));
    EXPECT_EQ(control<QRadioButton>("RadioButton1")->parentWidget(),
              control<QGroupBox>("GroupBox2"));
    EXPECT_EQ(control<QRadioButton>("RadioButton1")->text(), QStringLiteral("COM1"));
    EXPECT_FALSE(control<QRadioButton>("RadioButton1")->isChecked());
    EXPECT_EQ(control<QRadioButton>("RadioButton2")->text(), QStringLiteral("COM2"));
    EXPECT_TRUE(control<QRadioButton>("RadioButton2")->isChecked());
    EXPECT_EQ(button(), kOn);
    const QPalette status = control<QLabel>("Label1")->palette();
    EXPECT_EQ(status.color(QPalette::WindowText), QColor(0, 255, 0));
    EXPECT_EQ(status.color(QPalette::Window), QColor(Qt::black));
    EXPECT_TRUE(control<QLabel>("Label1")->wordWrap());
    EXPECT_EQ(control<QLabel>("Label4")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 3600000);

    // Off, a tick does nothing.
    form_.Timer1Timer();
    EXPECT_TRUE(requests().empty());
}

TEST_F(SimbridgeWindow, TheFiveStatesAndTheFrameOfAConnectedTick) {
    sim_->command("R/42 180.5");
    sim_->command("R/32 -12.34");
    sim_->command("R/40 5000");
    sim_->command("R/56 1");
    sim_->command("R/58 1");
    sim_->command("R/82 -1.0");

    press();
    EXPECT_EQ(status(), QStringLiteral("ПОИСК СОЕДИНЕНИЯ"));
    EXPECT_EQ(button(), kOff);
    form_.Timer1Timer();
    EXPECT_EQ(status(), QStringLiteral("СОЕДИНЕНИЕ УСТАНОВЛЕНО"));
    EXPECT_EQ(button(), kOff);
    ASSERT_TRUE(com2_.waitForReceived(11));
    const auto got = frames(com2_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (Bytes{0xFF, 128, 0, 67, 0, 0, 0, 0, 0xFE, 0x01, 0x18}));
    EXPECT_EQ(got[0].baudRate, 38400u);
    std::vector<std::string> keys;
    for (const QString& k : simbridge::RequestKeys()) keys.push_back(k.toStdString());
    EXPECT_EQ(requests(), keys);

    press();
    EXPECT_EQ(status(), QStringLiteral("ОСТАНОВЛЕНО"));
    EXPECT_EQ(button(), kOn);
    form_.Timer1Timer();
    EXPECT_EQ(requests().size(), 11u);  // off: no requests, no frame

    // The simulator goes away: the next tick's request is refused.
    sim_.reset();
    press();
    EXPECT_EQ(status(), QStringLiteral("ПОИСК СОЕДИНЕНИЯ"));
    form_.Timer1Timer();
    EXPECT_EQ(status(), QStringLiteral("НЕТ СОЕДИНЕНИЯ!"));
    EXPECT_EQ(button(), kOn);
    EXPECT_FALSE(form_.bridgeOn());
    EXPECT_EQ(com2_.received().size(), 11u);
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

TEST_F(SimbridgeWindow, TheRadioButtonsCountFromTheNextPress) {
    testsupport::ComDevice<Board> com1{1};
    press();  // on, on com2
    control<QRadioButton>("RadioButton1")->click();
    form_.Timer1Timer();
    ASSERT_TRUE(com2_.waitForReceived(11));
    press();  // off: now com1
    press();  // on, com1
    form_.Timer1Timer();
    ASSERT_TRUE(com1.waitForReceived(11));
    EXPECT_EQ(com2_.received().size(), 11u);
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
}

TEST_F(SimbridgeWindow, ARepeatedFailureIsShownOnceUntilATickSucceeds) {
    struct Case {
        const char* fault;  // a simulator command, or nullptr for a busy serial port
        const char* mend;   // the command that ends it
        QString message;
    };
    const Case cases[] = {
        {"fault R/56 empty", "fault R/56 none", QStringLiteral("UDP Receive Error = 0.")},
        {"fault R/64 huge", "fault R/64 none",
         QStringLiteral("'99999999999' is not a valid integer value")},
        {nullptr, nullptr, QStringLiteral("Cannot open device com2")},
    };
    press();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        dialogs_.clear();
        const std::size_t before = com2_.received().size();
        std::optional<serial::HANDLE> holder;
        if (c.fault) {
            sim_->command(c.fault);
        } else {
            // The bridge holds its port while on: another program takes it
            // while the bridge is off.
            press();
            holder = serial::CreateFileA(com2_.portPath().c_str());
            ASSERT_NE(*holder, serial::INVALID_HANDLE_VALUE);
            press();
        }
        form_.Timer1Timer();
        form_.Timer1Timer();
        form_.Timer1Timer();
        if (holder) {
            // The port's failure says why on a line of its own.
            ASSERT_EQ(dialogs_.messages().size(), 1);
            const QString shown = dialogs_.messages()[0];
            EXPECT_EQ(shown.section(u'\n', 0, 0), c.message);
            EXPECT_EQ(shown.section(u'\n', 1).section(u':', 0, 0),
                      QString::fromLocal8Bit(serial::SystemErrorText(EBUSY)));
        } else {
            EXPECT_EQ(dialogs_.messages(), QStringList{c.message});
        }
        ASSERT_EQ(dialogs_.shown().size(), 1u);
        EXPECT_EQ(dialogs_.shown()[0].caption, QStringLiteral("simbridge"));
        EXPECT_TRUE(form_.bridgeOn());
        EXPECT_EQ(com2_.received().size(), before);  // no frame, not even a part of one

        if (c.mend) sim_->command(c.mend);
        if (holder) serial::CloseHandle(*holder);
        form_.Timer1Timer();
        ASSERT_TRUE(com2_.waitForReceived(before + 11));
        EXPECT_EQ(dialogs_.messages().size(), 1);
    }
}

// Built under English texts: the window through its states, and a refused
// port's box with the shared advice in English.
TEST_F(SimbridgeWindow, InEnglishEveryStateAndARefusedPortReadWithoutCyrillic) {
    testsupport::EnglishTexts english(QStringLiteral("simbridge"));
    TForm1 form(nullptr, {sim_->port(), 200ms, 1h});
    const auto shows = [&](const char* status, const char* button) {
        EXPECT_EQ(testsupport::Control<QLabel>(form, QStringLiteral("Label1"))->text(),
                  QString::fromLatin1(status));
        EXPECT_EQ(testsupport::Control<QPushButton>(form, QStringLiteral("Button1"))->text(),
                  QString::fromLatin1(button));
        EXPECT_TRUE(testsupport::CyrillicTexts(form).isEmpty())
            << status << ": " << testsupport::CyrillicTexts(form).join(u'\n').toStdString();
    };
    const auto press = [&] {
        testsupport::Control<QPushButton>(form, QStringLiteral("Button1"))->click();
    };
    shows("", "ON");
    EXPECT_EQ(testsupport::Control<QLabel>(form, QStringLiteral("Label5"))->text(),
              QStringLiteral("Start this application"));
    press();
    shows("SEARCHING FOR CONNECTION", "OFF");
    form.Timer1Timer();
    ASSERT_TRUE(com2_.waitForReceived(11));
    shows("CONNECTION ESTABLISHED", "OFF");
    press();
    shows("STOPPED", "ON");
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join(u'\n').toStdString();

    serial::ScopedFakeLineLayer lines;
    lines.fake().failWith(serial::FakeLineLayer::Call::Open, EACCES);
    press();
    form.Timer1Timer();
    ASSERT_EQ(dialogs_.messages().size(), 1);
    const QStringList shown = dialogs_.messages()[0].split(u'\n');
    EXPECT_FALSE(
        shown.join(u'\n').contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))))
        << shown.join(u'\n').toStdString();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("Cannot open device com2"));
    EXPECT_EQ(shown[2], QStringLiteral("No permission for the serial port: add the user to the "
                                       "dialout group (sudo usermod -aG dialout $USER) and log in "
                                       "again."));
    EXPECT_EQ(com2_.received().size(), 11u);
}

// Every Linux serial driver raises DTR and RTS when a line's speed leaves 0,
// so even a port closed at speed 0 pulses both at its next open's settings:
// a port opened for every tick would reset a board with auto-reset five
// times a second.
TEST_F(SimbridgeWindow, WhileOnThePortStaysOpenAndDtrAndRtsRiseAtMostOnce) {
    serial::ScopedFakeLineLayer lines;
    const auto raises = [&](int line) {
        int count = 0;
        for (const auto& change : lines.fake().changes())
            if (change.on && !change.isBreak && (change.bits & line)) ++count;
        return count;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "switched on" : "switched on again");
        const int dtrBefore = raises(TIOCM_DTR);
        const int rtsBefore = raises(TIOCM_RTS);
        const std::size_t before = com2_.received().size();
        press();
        for (std::size_t tick = 1; tick <= 10; ++tick) {
            form_.Timer1Timer();
            ASSERT_TRUE(com2_.waitForReceived(before + tick * 11));
        }
        EXPECT_LE(raises(TIOCM_DTR) - dtrBefore, 1);
        EXPECT_LE(raises(TIOCM_RTS) - rtsBefore, 1);
        const auto got = frames(com2_);
        ASSERT_EQ(got.size(), (round + 1) * 10u);
        for (const Board::Frame& frame : got) EXPECT_FALSE(frame.garbled());

        // Off, the bridge lets go of the port: another program may open it.
        press();
        const serial::HANDLE other = serial::CreateFileA(com2_.portPath().c_str());
        ASSERT_NE(other, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
        serial::CloseHandle(other);
    }
    EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
}

// The adapter is pulled out mid-run and plugged in again, under another device.
TEST_F(SimbridgeWindow, AFrameThatFailsLetsGoOfThePortAndALaterTickOpensItAgain) {
    press();
    form_.Timer1Timer();
    ASSERT_TRUE(com2_.waitForReceived(11));

    com2_.unplug();
    form_.Timer1Timer();
    EXPECT_EQ(dialogs_.messages(), QStringList{QStringLiteral("Unable to write to port.")});
    form_.Timer1Timer();  // the port is opened afresh, and is not there
    ASSERT_EQ(dialogs_.messages().size(), 2);
    EXPECT_EQ(dialogs_.messages()[1].section(u'\n', 0, 0),
              QStringLiteral("Cannot open device com2"));
    EXPECT_TRUE(form_.bridgeOn());

    testsupport::ComDevice<Board> replugged{3};
    com2_.pointComAt(replugged.portPath());
    form_.Timer1Timer();
    ASSERT_TRUE(replugged.waitForReceived(11));
    EXPECT_EQ(frames(replugged).size(), 1u);
    EXPECT_EQ(dialogs_.messages().size(), 2);
}

class SilentSimbridgeWindow : public SimbridgeWindow {
protected:
    SilentSimbridgeWindow() : SimbridgeWindow(30ms) {}
};

TEST_F(SilentSimbridgeWindow, ASimulatorThatNeverAnswersGivesTheZeroFrameAndLostInRed) {
    const auto statusColour = [&] {
        return control<QLabel>("Label1")->palette().color(QPalette::WindowText);
    };
    sim_->command("silent on");
    press();
    form_.Timer1Timer();
    EXPECT_EQ(status(), QStringLiteral("СОЕДИНЕНИЕ ПОТЕРЯНО"));
    EXPECT_EQ(statusColour(), QColor(Qt::red));
    EXPECT_EQ(button(), kOff);
    ASSERT_TRUE(com2_.waitForReceived(11));
    EXPECT_EQ(frames(com2_).at(0).bytes,
              (Bytes{0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(requests().size(), 11u);

    // The simulator answers again: connected, in the status's lime.
    sim_->command("silent off");
    form_.Timer1Timer();
    EXPECT_EQ(status(), QStringLiteral("СОЕДИНЕНИЕ УСТАНОВЛЕНО"));
    EXPECT_EQ(statusColour(), QColor(0, 255, 0));
    EXPECT_TRUE(dialogs_.messages().isEmpty());
}

class TimedSimbridgeWindow : public SimbridgeWindow {
protected:
    // The form's own timer ticks much faster than a slow reply comes.
    TimedSimbridgeWindow() : SimbridgeWindow(2000ms, 5ms) {}
};

TEST_F(TimedSimbridgeWindow, OneTickAtATimeAndAPressDuringItCountsAfterItsFrame) {
    sim_->command("late 150");
    sim_->command("fault R/30 late");
    press();
    // The tick runs inside the timer's event; this watch gets its turn while
    // the tick waits for the late reply, and presses the button then.
    testsupport::When pressDuringTick(
        [&] { return form_.tickRunning(); },
        [&] {
            form_.Timer1Timer();  // a tick that falls due now is skipped
            form_.Button1Click();
            EXPECT_EQ(button(), kOff);  // not yet
        });
    ASSERT_TRUE(WaitUntil([&] { return pressDuringTick.done() && !form_.tickRunning(); },
                          "a press during a tick, and the tick's end"));
    // Its frame went out, then the press switched the bridge off.
    ASSERT_TRUE(com2_.waitForReceived(11));
    EXPECT_EQ(status(), QStringLiteral("ОСТАНОВЛЕНО"));
    EXPECT_EQ(button(), kOn);
    // The eleven requests, once each and in order: no tick began inside another.
    std::vector<std::string> keys;
    for (const QString& k : simbridge::RequestKeys()) keys.push_back(k.toStdString());
    EXPECT_EQ(requests(), keys);
    // The timer keeps running, but the bridge is off: nothing more goes out.
    const int ticksBefore = static_cast<int>(requests().size());
    QTimer wait;
    wait.setSingleShot(true);
    wait.start(50);
    ASSERT_TRUE(WaitUntil([&] { return !wait.isActive(); }, "a few timer ticks"));
    EXPECT_EQ(static_cast<int>(requests().size()), ticksBefore);
    EXPECT_EQ(com2_.received().size(), 11u);
}

}  // namespace
