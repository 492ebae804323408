// The board tester in English: its window, settings dialog, notices and the
// lines it logs, with no Russian left.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>
#include <cerrno>

#include "board_device.h"
#include "board_exchange.h"
#include "com_device.h"
#include "com_setup_dialog.h"
#include "dialogs.h"
#include "event_port.h"
#include "main_form.h"
#include "port_error_text.h"
#include "qt_printers.h"
#include "widget_testing.h"

namespace {

using testsupport::Control;
using testsupport::CyrillicTexts;

TEST(BoardprobeEnglish, TheWindowItsDialogAndANoticeAreAllEnglish) {
    testsupport::ComDevice<devices::BoardDevice> board(1);
    const testsupport::EnglishTexts english(QStringLiteral("boardprobe"));
    ui::RecordingDialogs dialogs;
    boardprobe::TForm1 form;
    EXPECT_TRUE(CyrillicTexts(form).isEmpty()) << CyrillicTexts(form).join(u'\n').toStdString();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Assembled board test"));

    Control<QToolButton>(form, QStringLiteral("sbSendPORTA"))->click();
    EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("No data, nothing to send")});

    // Open, the button names the other action, in English too.
    auto* open = Control<QPushButton>(form, QStringLiteral("Button_Open"));
    open->click();
    ASSERT_TRUE(Control<ui::EventSerialPort>(form, QStringLiteral("ComPort"))->connected())
        << dialogs.messages().join(u'\n').toStdString();
    EXPECT_EQ(open->text(), QStringLiteral("Close port"));

    QStringList dialogLeft{QStringLiteral("the dialog did not open")};
    testsupport::ModalDriver user;
    user.onNext<boardprobe::TComSetupDialog>([&](boardprobe::TComSetupDialog& dialog) {
        dialogLeft = CyrillicTexts(dialog);
        dialog.reject();
    });
    Control<QPushButton>(form, QStringLiteral("bSetupCOM"))->click();
    EXPECT_TRUE(user.idle());
    EXPECT_TRUE(dialogLeft.isEmpty()) << dialogLeft.join(u'\n').toStdString();
}

// Texts made outside the window: the log's lines and a lost port.
TEST(BoardprobeEnglish, LogLinesAndALostPortReadInEnglish) {
    const testsupport::EnglishTexts english(QStringLiteral("boardprobe"));
    using boardprobe::BoardPort;
    const std::pair<QString, const char*> cases[] = {
        {boardprobe::NoAnswerText(BoardPort::A), "No answer from port A"},
        {boardprobe::NoAnswerText(BoardPort::B), "No answer from port B"},
        {boardprobe::UnexpectedByteText(200), "Unexpected byte: 200"},
        {boardprobe::PortNotOpenText(), "COM port is not open"},
        {boardprobe::PortErrorText(ui::PortOperation::Lost, EIO,
                                   QStringLiteral("Input/output error"), false),
         "COM port disconnected: Input/output error"},
        {boardprobe::PortErrorText(ui::PortOperation::Lost, 0, QString(), false),
         "COM port disconnected"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(text, QString::fromUtf8(expected));
}

}  // namespace
