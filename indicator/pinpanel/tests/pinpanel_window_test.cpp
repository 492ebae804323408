// The pin panel's window against simulated indicator boards on COM2 (and
// COM1): every press goes through the real controls, the serial layer and a pty.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <cerrno>
#include <optional>
#include <vector>

#include "access_hint.h"
#include "com_device.h"
#include "dialogs.h"
#include "fake_line_layer.h"
#include "indicator_board_device.h"
#include "main_form.h"
#include "widget_testing.h"

namespace {

using Board = devices::IndicatorBoardDevice;
using Bytes = std::vector<std::uint8_t>;
using pinpanel::TForm1;

// com2_ is a simulated board behind COM2, dialogs_ records message boxes, and form_ is the window
// under test. Members are built in declaration order and destroyed in reverse, so the device and
// the recorder exist for the whole life of the form.
class PinpanelWindow : public testsupport::WindowTest {
protected:
    QWidget& window() override { return form_; }

    // SEND, then the frame the board on COMn took from this press.
    Board::Frame send(testsupport::ComDevice<Board>& board) {
        // Counting the bytes already received lets the wait be for exactly this press's 11 bytes,
        // even after earlier sends to the same board.
        const std::size_t before = board.received().size();
        click("Button1");
        // Any dialog during SEND means the press failed, and the failure output shows what was
        // reported.
        EXPECT_TRUE(dialogs_.messages().isEmpty()) << dialogs_.messages().join('\n').toStdString();
        EXPECT_TRUE(board.waitForReceived(before + 11));
        const auto frames = board.onDevice([](Board& b) { return b.frames(); });
        EXPECT_FALSE(frames.empty());
        // The last frame is the one just sent. An empty list returns a default Frame so the test
        // goes on after the failed expectation instead of reading past the end.
        return frames.empty() ? Board::Frame{} : frames.back();
    }
    // Always sends to COM2 and returns the frame's bytes as a vector for easy comparison.
    Bytes sendBytes() {
        const auto bytes = send(com2_).bytes;
        return Bytes(bytes.begin(), bytes.end());
    }

    testsupport::ComDevice<Board> com2_{2};
    ui::RecordingDialogs dialogs_;
    TForm1 form_;
};

// Captions and labels are compared exactly, spacing included, so layout text must not be altered
// casually.
TEST_F(PinpanelWindow, StartsWithTheGivenCaptionsLabelsAndValues) {
    EXPECT_EQ(form_.windowTitle(), QStringLiteral("Pinpanel"));
    struct Field {
        const char* name;
        const char* label;
        const char* value;
    };
    const Field fields[] = {
        {"Edit9", "Address (0...255)", "255"}, {"Edit1", "Pin 12  (0...255)", "16"},
        {"Edit2", "Pin 13  (0...255)", "48"},  {"Edit3", "Pin 14 (0...255)", "80"},
        {"Edit5", "Pin 16 (0...255)", "144"},  {"Edit6", "Pin 17 (0...255)", "176"},
        {"Edit7", "Pin 18 (0...255)", "208"},  {"Edit8", "Pin 19 (0...255)", "240"},
        {"Edit4", "Pin 15 (0...1023)", "440"},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(text(f.name), QString::fromLatin1(f.value)) << f.name;
        QLabel* label = nullptr;
        // The captions have no object names, so each one is found as the label whose buddy is the
        // named edit.
        for (QLabel* l : form_.findChildren<QLabel*>())
            if (l->buddy() == control<QLineEdit>(f.name)) label = l;
        ASSERT_NE(label, nullptr) << f.name;
        EXPECT_EQ(label->text(), QString::fromLatin1(f.label)) << f.name;
    }
    struct Check {
        const char* name;
        const char* caption;
        bool checked;
    };
    const Check checks[] = {
        {"CheckBox1", "Pim 6", true},        {"CheckBox2", "Pin 7", false},
        {"CheckBox3", "Pin 8", true},        {"CheckBox4", "Pin 9", false},
        {"CheckBox5", "Pin 11", true},       {"RadioButton1", "COM1", false},
        {"RadioButton2", "COM2", true},      {"RadioButton3", "4800 b/s", false},
        {"RadioButton4", "38400 b/s", true},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(control<QAbstractButton>(c.name)->text(), QString::fromLatin1(c.caption))
            << c.name;
        EXPECT_EQ(control<QAbstractButton>(c.name)->isChecked(), c.checked) << c.name;
    }
    const std::pair<const char*, const char*> buttons[] = {{"Button1", "SEND"},
                                                           {"Button3", "SET  ALL"},
                                                           {"Button2", "RESET ALL"},
                                                           {"Button4", "DEFAULT"}};
    for (const auto& [name, caption] : buttons)
        EXPECT_EQ(control<QPushButton>(name)->text(), QString::fromLatin1(caption)) << name;
    EXPECT_EQ(control<QRadioButton>("RadioButton1")->parentWidget()->property("title").toString(),
              QStringLiteral("Port"));
    EXPECT_EQ(control<QRadioButton>("RadioButton3")->parentWidget()->property("title").toString(),
              QStringLiteral("BaudRate"));
    EXPECT_EQ(control<QLabel>("Label1")->text(), QStringLiteral("Win2000  Ver 1.5  Ormand"));
    EXPECT_TRUE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
    // The constructor's DEFAULT only fills fields, so the board sees no bytes until SEND.
    EXPECT_TRUE(com2_.received().empty());  // nothing goes out at start
}

// For each case the test presses the fill button (or none), checks that the press sent nothing and
// left Edit9 and the radio choices alone, then sends and compares all 11 bytes. The initial values
// and DEFAULT must give the same frame.
TEST_F(PinpanelWindow, EachFillButtonGivesItsFrameAndLeavesAddressAndChoicesAlone) {
    struct Case {
        const char* button;  // nullptr: the initial values
        Bytes frame;
    };
    const Case cases[] = {
        {nullptr, {0xFF, 0x10, 0x30, 0x50, 0x90, 0xB0, 0xD0, 0xF0, 0xB8, 0x01, 0x15}},
        {"Button3", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x1F}},
        {"Button2", {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"Button4", {0xFF, 0x10, 0x30, 0x50, 0x90, 0xB0, 0xD0, 0xF0, 0xB8, 0x01, 0x15}},
    };
    for (const Case& c : cases) {
        const std::size_t before = com2_.received().size();
        if (c.button) click(c.button);
        EXPECT_EQ(com2_.received().size(), before) << "a fill button sent something";
        EXPECT_EQ(text("Edit9"), QStringLiteral("255"));
        EXPECT_TRUE(control<QRadioButton>("RadioButton2")->isChecked());
        EXPECT_TRUE(control<QRadioButton>("RadioButton4")->isChecked());
        EXPECT_EQ(sendBytes(), c.frame) << (c.button ? c.button : "initial values");
    }
    // RESET ALL zeroes Pin 15 as well; SET ALL gives it 1023.
    click("Button2");
    EXPECT_EQ(text("Edit4"), QStringLiteral("0"));
    click("Button3");
    EXPECT_EQ(text("Edit4"), QStringLiteral("1023"));

    // 256 clamps to 0xFF in the address byte.
    type("Edit9", QStringLiteral("256"));
    EXPECT_EQ(sendBytes()[0], 0xFF);
    type("Edit9", QStringLiteral("0x2A"));  // "02": the letter goes, the digits stay
    EXPECT_EQ(sendBytes()[0], 0x02);
    EXPECT_EQ(text("Edit9"), QStringLiteral("0x2A"));  // the field keeps what was typed
}

// The board on each port records the baud rate each frame came in at. Four sends cover each port
// at each rate, two per board.
TEST_F(PinpanelWindow, PortAndRateAreReadAnewAtEachPress) {
    testsupport::ComDevice<Board> com1{1};
    com1.onDevice([](Board& b) { b.setBoardRate(0); });
    com2_.onDevice([](Board& b) { b.setBoardRate(0); });

    // COM2 at 4800, then COM1 at 4800, then COM1 at 38400, then COM2 again at 38400. Only one
    // radio button changes between presses.
    click("RadioButton3");
    EXPECT_EQ(send(com2_).baudRate, 4800u);
    click("RadioButton1");
    EXPECT_EQ(send(com1).baudRate, 4800u);
    click("RadioButton4");
    EXPECT_EQ(send(com1).baudRate, 38400u);
    click("RadioButton2");
    const Board::Frame last = send(com2_);
    EXPECT_EQ(last.baudRate, 38400u);
    // Two frames of 11 bytes each reached each board, so no press went to the wrong port.
    EXPECT_EQ(com1.received().size(), 22u);
    EXPECT_EQ(com2_.received().size(), 22u);
}

TEST_F(PinpanelWindow, AFieldThatIsNoNumberSendsNothingAndTheNextSendWorks) {
    // 12345678901 is beyond 2147483647, so converting Edit7 throws.
    type("Edit7", QStringLiteral("12345678901"));
    click("Button1");
    EXPECT_EQ(dialogs_.messages(),
              QStringList{QStringLiteral("'12345678901' is not a valid integer value")});
    ASSERT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].caption, QStringLiteral("pinpanel"));
    // Had the port opened, the address and the fields before Edit7 would be on the line.
    EXPECT_TRUE(com2_.received().empty());
    // Cleared so the later send's check for an empty message list holds.
    dialogs_.clear();

    type("Edit7", QStringLiteral("208"));
    EXPECT_EQ(sendBytes(),
              (Bytes{0xFF, 0x10, 0x30, 0x50, 0x90, 0xB0, 0xD0, 0xF0, 0xB8, 0x01, 0x15}));
}

// The test opens COM2 itself first, so the form's open fails with EBUSY. After the handle is
// closed, the next SEND must deliver a full frame, showing a failed open leaves nothing behind.
TEST_F(PinpanelWindow, ABusyPortIsReportedAndNothingIsSent) {
    const serial::HANDLE other = serial::CreateFileA(com2_.portPath().c_str());
    ASSERT_NE(other, serial::INVALID_HANDLE_VALUE) << serial::LastErrorText();
    click("Button1");
    ASSERT_EQ(dialogs_.messages().size(), 1);
    const QString shown = dialogs_.messages()[0];
    // The first line names the port, and the second begins with the system text for EBUSY, up to a
    // colon.
    EXPECT_EQ(shown.section(u'\n', 0, 0), QStringLiteral("Cannot open device COM2"));
    EXPECT_EQ(shown.section(u'\n', 1).section(u':', 0, 0),
              QString::fromLocal8Bit(serial::SystemErrorText(EBUSY)));
    serial::CloseHandle(other);
    EXPECT_TRUE(com2_.received().empty());
    dialogs_.clear();
    EXPECT_EQ(sendBytes().size(), 11u);
}

TEST_F(PinpanelWindow, APortThatWillNotOpenSaysWhyAndForWantOfAccessWhatToDo) {
    struct Case {
        const char* what;
        int code;
    };
    // ENOENT comes from pointing COM2 at a path that does not exist. EACCES comes from the fake
    // line layer failing the open call.
    const Case cases[] = {{"missing", ENOENT}, {"no access", EACCES}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.clear();
        std::optional<serial::ScopedFakeLineLayer> lines;
        if (c.code == ENOENT) {
            com2_.pointComAt("/dev/no-such-indicator-port");
        } else {
            lines.emplace();
            lines->fake().failWith(serial::FakeLineLayer::Call::Open, c.code);
        }
        click("Button1");
        // Restored right after the press, before any ASSERT can end the case, so a later case or
        // test sees COM2 at its own path.
        com2_.pointComBack();
        ASSERT_EQ(dialogs_.messages().size(), 1);
        const QStringList shown = dialogs_.messages()[0].split(u'\n');
        ASSERT_GE(shown.size(), 2);
        EXPECT_EQ(shown[0], QStringLiteral("Cannot open device COM2"));
        EXPECT_TRUE(shown[1].startsWith(QString::fromLocal8Bit(serial::SystemErrorText(c.code))))
            << shown[1].toStdString();
        // The lines after the second must equal the shared access hint for the same code without
        // its first character.
        EXPECT_EQ(shown.mid(2).join(u'\n'), ui::SerialAccessHint(c.code).mid(1));
    }
    EXPECT_TRUE(com2_.received().empty());
}

// Built under English texts: the window is English already, and a refused
// port's box carries the shared advice in English.
TEST_F(PinpanelWindow, InEnglishTheWindowAndARefusedPortReadWithoutCyrillic) {
    // The English texts are active while this second form is built, so its captions come from
    // them. The press below goes to this form, not form_, and dialogs_ still records it.
    testsupport::EnglishTexts english(QStringLiteral("pinpanel"));
    TForm1 form;
    EXPECT_TRUE(testsupport::CyrillicTexts(form).isEmpty())
        << testsupport::CyrillicTexts(form).join(u'\n').toStdString();

    serial::ScopedFakeLineLayer lines;
    lines.fake().failWith(serial::FakeLineLayer::Call::Open, EACCES);
    testsupport::Control<QPushButton>(form, QStringLiteral("Button1"))->click();
    ASSERT_EQ(dialogs_.messages().size(), 1);
    const QStringList shown = dialogs_.messages()[0].split(u'\n');
    // The range U+0400 to U+04FF is the Cyrillic block.
    EXPECT_FALSE(
        shown.join(u'\n').contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))))
        << shown.join(u'\n').toStdString();
    // The refused-open message here is exactly three lines: the port, the system reason and the
    // English advice.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], QStringLiteral("Cannot open device COM2"));
    EXPECT_EQ(shown[2], QStringLiteral("No permission for the serial port: add the user to the "
                                       "dialout group (sudo usermod -aG dialout $USER) and log in "
                                       "again."));
    EXPECT_TRUE(com2_.received().empty());
}

}  // namespace
