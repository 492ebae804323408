/*
 * Tests the serial settings: the values DefaultPortSettings gives, the order and texts of
 * TestDcb's checks, the port list offered, and the settings dialog. SetUp fills the form's public
 * copies of DCB, time-outs and port name. Each dialog test shows the form so its controls take the
 * copies, changes controls found by object name, and presses OK or Cancel. OK writes the controls
 * back into the copies, clamped to each spin edit's range. Any message the dialog raises is
 * captured by the recording dialogs member, where tests read it.
 */
#include "port_settings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "app_shell.h"
#include "config_dialog.h"
#include "dialogs.h"
#include "qt_printers.h"
#include "spin_edit.h"

namespace veltrope {
namespace {

using serial::DcbFlag;

TEST(PortSettings, DefaultsAre9600EightNoneOneOnCom1) {
    const PortSettings s = DefaultPortSettings();
    EXPECT_EQ(s.portName, "COM1");
    // 28 is the length TestDcb accepts; the case with 27 below is refused.
    EXPECT_EQ(s.dcb.DCBlength, 28u);
    EXPECT_EQ(s.dcb.BaudRate, 9600u);
    EXPECT_EQ(s.dcb.ByteSize, 8);
    EXPECT_EQ(s.dcb.Parity, serial::NOPARITY);
    EXPECT_EQ(s.dcb.StopBits, serial::ONESTOPBIT);
    for (DcbFlag f : {DcbFlag::fOutX, DcbFlag::fInX, DcbFlag::fOutxCtsFlow, DcbFlag::fOutxDsrFlow})
        EXPECT_EQ(serial::DcbGet(s.dcb, f), 0u);
    // RTS only has to be something other than handshaking, so any other mode passes.
    EXPECT_NE(serial::DcbGet(s.dcb, DcbFlag::fRtsControl), serial::RTS_CONTROL_HANDSHAKE);
    // Each read time-out part is 10 ms; writes have no time-out.
    EXPECT_EQ(s.timeouts.ReadIntervalTimeout, 10u);
    EXPECT_EQ(s.timeouts.ReadTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(s.timeouts.ReadTotalTimeoutConstant, 10u);
    EXPECT_EQ(s.timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(s.timeouts.WriteTotalTimeoutConstant, 0u);
    EXPECT_NO_THROW(TestDcb(s.dcb));
}

struct DcbCase {
    const char* what;
    // Spoils one or two fields of a default DCB, which would otherwise pass.
    void (*spoil)(serial::DCB&);
    const char* message;  // empty when the check passes
};
void PrintTo(const DcbCase& c, std::ostream* os) { *os << c.what; }

class TestDcbChecks : public testing::TestWithParam<DcbCase> {};

TEST_P(TestDcbChecks, FirstFailedCheckNamesItself) {
    serial::DCB dcb = DefaultPortSettings().dcb;
    GetParam().spoil(dcb);
    // Stays empty when TestDcb throws nothing, which matches the empty expected text of a passing
    // case.
    QString message;
    try {
        TestDcb(dcb);
    } catch (const ui::Error& e) {
        message = e.message();
    }
    EXPECT_EQ(message, QString::fromUtf8(GetParam().message));
}

// Length is checked before byte size, so a DCB wrong in both gets the length message. Bits 15 and
// 31 are reserved. Byte sizes 4 to 8, parity 0 to 4 and stop bits 0 to 2 pass, and any mix of the
// low 15 flag bits passes.
INSTANTIATE_TEST_SUITE_P(
    Checks, TestDcbChecks,
    testing::Values(
        DcbCase{"length", [](serial::DCB& d) { d.DCBlength = 27; }, "TestDcb Error; sizeof(DCB)"},
        DcbCase{"length before bits",
                [](serial::DCB& d) {
                    d.DCBlength = 0;
                    d.ByteSize = 3;
                },
                "TestDcb Error; sizeof(DCB)"},
        DcbCase{"reserved", [](serial::DCB& d) { d.Flags |= 1u << 15; }, "TestDcb Error; reserved"},
        DcbCase{"reserved top", [](serial::DCB& d) { d.Flags |= 1u << 31; },
                "TestDcb Error; reserved"},
        DcbCase{"bits 3", [](serial::DCB& d) { d.ByteSize = 3; },
                "TestDcb Error; number of bits/byte, 4-8"},
        DcbCase{"bits 9", [](serial::DCB& d) { d.ByteSize = 9; },
                "TestDcb Error; number of bits/byte, 4-8"},
        DcbCase{"bits 4", [](serial::DCB& d) { d.ByteSize = 4; }, ""},
        DcbCase{"parity", [](serial::DCB& d) { d.Parity = 5; },
                "TestDcb Error; 0-4=no,odd,even,mark,space"},
        DcbCase{"parity space", [](serial::DCB& d) { d.Parity = 4; }, ""},
        DcbCase{"stop bits", [](serial::DCB& d) { d.StopBits = 3; },
                "TestDcb Error;  0,1,2 = 1, 1.5, 2"},
        DcbCase{"flags unchecked", [](serial::DCB& d) { d.Flags |= 0x7FFF; }, ""}),
    [](const auto& info) {
        // Spaces become underscores, since gtest parameter names allow no spaces.
        std::string n = info.param.what;
        for (char& c : n)
            if (c == ' ') c = '_';
        return n;
    });

// COM1 to COM3 always lead. A present port among them, here COM2, is not listed again, and the
// rest keep their given order.
TEST(PortItems, ComOneToThreeThenThePortsPresent) {
    EXPECT_EQ(PortItems({"/dev/ttyUSB0", "COM2", "COM7"}),
              (QStringList{"COM1", "COM2", "COM3", "/dev/ttyUSB0", "COM7"}));
}

// The dialog itself: filled from its copies when shown, taken back by OK.
class ConfigDialogTest : public testing::Test {
protected:
    // Default DCB and time-outs, with COM2 as both port name and caption, so a control showing
    // COM1 would mean the copy was not used.
    void SetUp() override {
        const PortSettings s = DefaultPortSettings();
        form.dcb = s.dcb;
        form.timeouts = s.timeouts;
        form.portName = "COM2";
        form.captionPortName = "COM2";
    }
    // Finds a child by object name; a missing one records a failure and gives null.
    template <class W>
    W* control(const char* name) {
        W* w = form.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    TCSpinEdit* spin(const char* name) { return control<TCSpinEdit>(name); }
    // Clicking OK on the shown dialog accepts it and writes the controls back into the copies.
    void showAndPressOk() {
        form.show();
        QTest::mouseClick(control<QPushButton>("OKBtn"), Qt::LeftButton);
    }
    // Declared before form, so it is built first and outlives the form.
    ui::RecordingDialogs dialogs;
    TConfigDlgForm form;
};

TEST_F(ConfigDialogTest, ShowsTheCopiesInItsControls) {
    form.show();
    EXPECT_EQ(form.windowTitle(), "Уставки COM порта (COM2)");
    EXPECT_EQ(control<QComboBox>("BaudRateComboBox")->currentText(), "9600");
    // There are 10 baud rates in the list and 11 flag check boxes, from fBinary to fAbortOnError.
    EXPECT_EQ(control<QComboBox>("BaudRateComboBox")->count(), 10);
    EXPECT_EQ(control<QComboBox>("ComPortComboBox")->currentText(), "COM2");
    EXPECT_EQ(control<QComboBox>("ParityComboBox")->currentText(), "No");
    EXPECT_EQ(control<QComboBox>("StopBitsComboBox")->currentText(), "1");
    EXPECT_EQ(spin("BitsInByte")->Value(), 8);
    EXPECT_EQ(spin("ReadTotalTimeoutConstantEdit")->Value(), 10);
    auto* flags = control<QListWidget>("CheckListBox1");
    ASSERT_EQ(flags->count(), 11);
    EXPECT_EQ(flags->item(0)->text(), "fBinary");
    EXPECT_EQ(flags->item(10)->text(), "fAbortOnError");
}

TEST_F(ConfigDialogTest, UnlistedRtsToggleShowsNoSelectionAndOkKeepsIt) {
    serial::DcbSet(form.dcb, DcbFlag::fRtsControl, serial::RTS_CONTROL_TOGGLE);
    form.show();
    // RTS_CONTROL_TOGGLE has no entry in the list, so no item is current; OK must keep the copy's
    // value rather than take index -1.
    EXPECT_EQ(control<QComboBox>("RtsControlComboBox")->currentIndex(), -1);
    showAndPressOk();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(serial::DcbGet(form.dcb, DcbFlag::fRtsControl), serial::RTS_CONTROL_TOGGLE);
}

TEST_F(ConfigDialogTest, AllOnesIntervalShowsAsMinusOneAndComesBackUnchanged) {
    form.timeouts.ReadIntervalTimeout = serial::MAXDWORD;
    form.show();
    // MAXDWORD read as a signed 32-bit value is -1.
    EXPECT_EQ(spin("ReadIntervalTimeoutEdit")->Value(), -1);
    showAndPressOk();
    EXPECT_EQ(form.timeouts.ReadIntervalTimeout, serial::MAXDWORD);
}

TEST_F(ConfigDialogTest, ValuesBeyondTheSpinRangesAreClampedAndStoredClamped) {
    // 2048 is above XonLim's top of 255. 0xF3 stored in a signed char would be -13 but shows as
    // 243. 250000 is above the time-out top of 100000.
    form.dcb.XonLim = 2048;
    form.dcb.XoffChar = static_cast<char>(0xF3);
    form.timeouts.WriteTotalTimeoutConstant = 250000;
    form.show();
    EXPECT_EQ(spin("XonLimEdit")->Value(), 255);
    EXPECT_EQ(spin("XoffCharEdit")->Value(), 0xF3);  // a character shows unsigned
    showAndPressOk();
    EXPECT_EQ(form.dcb.XonLim, 255);
    EXPECT_EQ(static_cast<std::uint8_t>(form.dcb.XoffChar), 0xF3);
    EXPECT_EQ(form.timeouts.WriteTotalTimeoutConstant, 100000u);
}

TEST_F(ConfigDialogTest, EditedControlsReachTheCopiesOnOk) {
    form.show();
    spin("BitsInByte")->SetValue(4);
    // 31250 is typed rather than picked from the list; the edit text is what OK takes.
    control<QComboBox>("BaudRateComboBox")->setEditText("31250");
    control<QComboBox>("ComPortComboBox")->setCurrentText("COM3");
    // Parity index 2, stop bits index 2 and DTR index 2 map to EVENPARITY, TWOSTOPBITS and
    // DTR_CONTROL_HANDSHAKE; item 6 of the flag list is fOutX.
    control<QComboBox>("ParityComboBox")->setCurrentIndex(2);
    control<QComboBox>("StopBitsComboBox")->setCurrentIndex(2);
    control<QComboBox>("DtrControlComboBox")->setCurrentIndex(2);
    control<QListWidget>("CheckListBox1")->item(6)->setCheckState(Qt::Checked);  // fOutX
    spin("EvtCharEdit")->SetValue(0x7E);
    QTest::mouseClick(control<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(form.dcb.ByteSize, 4);
    EXPECT_EQ(form.dcb.BaudRate, 31250u);
    EXPECT_EQ(form.portName, "COM3");
    EXPECT_EQ(form.dcb.Parity, serial::EVENPARITY);
    EXPECT_EQ(form.dcb.StopBits, serial::TWOSTOPBITS);
    EXPECT_EQ(serial::DcbGet(form.dcb, DcbFlag::fDtrControl), serial::DTR_CONTROL_HANDSHAKE);
    EXPECT_EQ(serial::DcbGet(form.dcb, DcbFlag::fOutX), 1u);
    EXPECT_EQ(form.dcb.EvtChar, 0x7E);
    EXPECT_NO_THROW(TestDcb(form.dcb));
}

TEST_F(ConfigDialogTest, NonNumericBaudRateStopsTheTakeOverAfterTheByteSize) {
    form.show();
    spin("BitsInByte")->SetValue(7);
    // A baud text that is no integer raises the message and stops the take-over there. Byte size,
    // read before the baud rate, has already become 7. Parity, read after it, stays NOPARITY
    // though index 1 was picked, and the dialog is still accepted.
    control<QComboBox>("BaudRateComboBox")->setEditText("fast");
    control<QComboBox>("ParityComboBox")->setCurrentIndex(1);
    QTest::mouseClick(control<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(), QStringList{"'fast' is not a valid integer value"});
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.dcb.ByteSize, 7);
    EXPECT_EQ(form.dcb.BaudRate, 9600u);
    EXPECT_EQ(form.dcb.Parity, serial::NOPARITY);
}

TEST_F(ConfigDialogTest, SpinEditReadsTextThatIsNoNumberAsItsMinimum) {
    form.show();
    TCSpinEdit* edit = spin("ReadTotalTimeoutMultiplierEdit");
    QLineEdit* text = edit->findChild<QLineEdit*>();
    ASSERT_NE(text, nullptr);
    // Text that is no number reads as the minimum, here -1; a number above the range reads as the
    // maximum, 100000.
    text->setText("x");
    EXPECT_EQ(edit->Value(), -1);
    text->setText("99999999");
    EXPECT_EQ(edit->Value(), 100000);
}

// Typed into the spin edit as a user types, then the edit is left.
TEST_F(ConfigDialogTest, TypedValuesAreClampedIntoTheSpinRange) {
    struct Case {
        const char* spin;
        const char* typed;
        const char* shown;
    };
    // Each spin edit clamps to its own range: characters and limits 0 to 255, byte size 4 to 8,
    // time-outs -1 to 100000. Letters typed into a number are dropped, and an empty text or a lone
    // "-" reads as the minimum.
    const Case cases[] = {
        {"XonLimEdit", "300", "255"},
        {"XoffLimEdit", "-5", "0"},
        {"XonCharEdit", "", "0"},
        {"EofCharEdit", "1a2", "12"},  // letters do not go in
        {"EvtCharEdit", "99999999999999999999999", "255"},
        {"BitsInByte", "9", "8"},
        {"BitsInByte", "3", "4"},
        {"ReadIntervalTimeoutEdit", "200000", "100000"},
        {"ReadTotalTimeoutMultiplierEdit", "-7", "-1"},
        {"ReadTotalTimeoutConstantEdit", "-", "-1"},
        {"WriteTotalTimeoutConstantEdit", "250", "250"},
    };
    form.show();
    for (const Case& c : cases) {
        TCSpinEdit* edit = spin(c.spin);
        edit->setFocus();
        // Ctrl+A, then Delete, empties the text before typing, as a user replacing the value
        // would.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        // A focus-out event sent straight to the edit makes it clamp the text, as tabbing away
        // would.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit, &leave);
        EXPECT_EQ(edit->findChild<QLineEdit*>()->text(), c.shown) << c.spin << " " << c.typed;
        EXPECT_EQ(edit->Value(), QString::fromLatin1(c.shown).toInt()) << c.spin << " " << c.typed;
    }
    QTest::mouseClick(control<QPushButton>("OKBtn"), Qt::LeftButton);
    EXPECT_EQ(form.dcb.XonLim, 255);
    EXPECT_EQ(form.dcb.XoffLim, 0);
    // BitsInByte was set twice, and the later 3, clamped to 4, is what OK takes.
    EXPECT_EQ(form.dcb.ByteSize, 4);
    EXPECT_EQ(form.timeouts.ReadIntervalTimeout, 100000u);
    // The multiplier's -1 is stored as MAXDWORD.
    EXPECT_EQ(form.timeouts.ReadTotalTimeoutMultiplier, serial::MAXDWORD);
    EXPECT_EQ(form.timeouts.WriteTotalTimeoutConstant, 250u);
}

TEST_F(ConfigDialogTest, CancelLeavesTheCopies) {
    form.show();
    // Cancel writes nothing back, so ByteSize keeps the default 8 instead of the 5 set here.
    spin("BitsInByte")->SetValue(5);
    QTest::mouseClick(control<QPushButton>("CancelBtn"), Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.dcb.ByteSize, 8);
}

}  // namespace
}  // namespace veltrope
