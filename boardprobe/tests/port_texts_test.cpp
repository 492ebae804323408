// The port's failure texts and the port list of the settings dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "access_hint.h"
#include "com_setup_dialog.h"
#include "event_port.h"
#include "port_error_text.h"
#include "scoped_com_port.h"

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

TEST(BoardprobePortChoices, ListThePortsPresentAndTheCurrentOneComNamesFirst) {
    testsupport::ScopedComPort com1(1, "/dev/null");
    testsupport::ScopedComPort com12(12, "/dev/null");
    testsupport::ScopedComPort noCom9(9, "");  // an empty BRINGUP_COM9 points nowhere
    const QStringList present = ui::AvailablePorts();
    ASSERT_TRUE(present.contains("COM1") && present.contains("COM12"));
    EXPECT_LT(present.indexOf("COM1"), present.indexOf("COM12"));

    struct Case {
        QString current;
        QStringList extra;  // what the list holds beyond the ports present
    };
    const Case cases[] = {
        {"COM12", {}},
        {"com12", {}},  // no second entry for another spelling
        {"COM9", {"COM9"}},
        {"/dev/ttyUSB7", {"/dev/ttyUSB7"}},
    };
    for (const Case& c : cases) {
        const QStringList names = boardprobe::PortChoices(c.current);
        QStringList expected = present + c.extra;
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return a.startsWith("COM") != b.startsWith("COM") ? a.startsWith("COM") : a < b;
        });
        EXPECT_EQ(names, expected) << c.current.toStdString();
    }
}

}  // namespace
