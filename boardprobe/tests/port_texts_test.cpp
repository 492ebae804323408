// The port's failure texts and the port list of the settings dialog.
#include <gtest/gtest.h>

#include <cerrno>

#include "access_hint.h"
#include "com_setup_dialog.h"
#include "port_error_text.h"
#include "pty_pair.h"

namespace {

using boardprobe::PortErrorText;
using ui::PortOperation;

TEST(BoardprobePortErrorText, CarriesTheSystemCodeInTheComponentsForm) {
    struct Case {
        PortOperation operation;
        bool whileOpening;
        QString expected;
    };
    const Case cases[] = {
        {PortOperation::Open, true, QStringLiteral("Unable to open com port (win error code: 2)")},
        // A refused setup step while opening is still a failed open.
        {PortOperation::SetState, true,
         QStringLiteral("Unable to open com port (win error code: 2)")},
        {PortOperation::Write, false,
         QStringLiteral("WriteFile function failed (win error code: 2)")},
        {PortOperation::SetState, false,
         QStringLiteral("Unable to set com state (win error code: 2)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortErrorText(c.operation, 2, QStringLiteral("No such file or directory"),
                                c.whileOpening),
                  c.expected);
    // A refused open says how to get access, after the component's own words.
    EXPECT_EQ(PortErrorText(PortOperation::Open, EACCES, QStringLiteral("Permission denied"), true),
              QStringLiteral("Unable to open com port (win error code: %1)").arg(EACCES) +
                  ui::SerialAccessHint(EACCES));
    EXPECT_EQ(PortErrorText(PortOperation::Lost, 5, QStringLiteral("Input/output error"), false),
              QStringLiteral("COM порт отключен: Input/output error"));
}

TEST(BoardprobePortChoices, OffersComNamesOnceInNumberOrder) {
    testsupport::ScopedComPort com1(1, "/dev/null");
    testsupport::ScopedComPort com12(12, "/dev/null");
    const QStringList names = boardprobe::PortChoices(QStringLiteral("com3"));
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names.mid(0, 5), (QStringList{"COM1", "COM2", "COM3", "COM4", "COM12"}));
    EXPECT_EQ(names.filter(QStringLiteral("COM1"), Qt::CaseInsensitive).size(), 2);  // COM1, COM12
    EXPECT_TRUE(boardprobe::PortChoices(QStringLiteral("/dev/ttyUSB7"))
                    .contains(QStringLiteral("/dev/ttyUSB7")));
}

}  // namespace
