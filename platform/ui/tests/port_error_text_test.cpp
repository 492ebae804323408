// A program's port messages made from its table of words.
#include <gtest/gtest.h>

#include "event_port.h"

namespace {

using ui::PortOperation;

// Each row is traced against the table. Write finds its words and drops the system text. Lost
// finds its words and adds ": " and the system text when that text is non-empty. Read has no row
// in the table, so the expected text is empty.
TEST(PortErrorText, GivesTheTablesWordsAndTheSystemsReasonOnlyForALostDevice) {
    constexpr ui::OperationWords kWords[] = {
        {PortOperation::Write, "Ошибка записи в порт"},
        {PortOperation::Lost, "COM-порт отключен"},
    };
    const struct {
        PortOperation operation;
        QString systemText;
        QString expected;
    } cases[] = {
        {PortOperation::Write, QStringLiteral("Input/output error"),
         QStringLiteral("Ошибка записи в порт")},
        {PortOperation::Lost, QStringLiteral("Input/output error"),
         QStringLiteral("COM-порт отключен: Input/output error")},
        {PortOperation::Lost, QString(), QStringLiteral("COM-порт отключен")},
        {PortOperation::Read, QStringLiteral("Input/output error"), QString()},
    };
    for (const auto& c : cases) {
        // The operation's name and the system text are streamed into the failure message, so a
        // failing row can be told apart from the other three.
        EXPECT_EQ(ui::PortErrorText(kWords, c.operation, c.systemText), c.expected)
            << ui::PortOperationName(c.operation).toStdString() << " / "
            << c.systemText.toStdString();
    }
}

}  // namespace
