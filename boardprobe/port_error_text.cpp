#include "port_error_text.h"

#include <QCoreApplication>

#include "access_hint.h"

namespace boardprobe {

namespace {

using ui::PortOperation;

// The port component's words for what failed.
constexpr ui::OperationWords kComponentWords[] = {
    {PortOperation::Open, "Unable to open com port"},
    {PortOperation::SetState, "Unable to set com state"},
    {PortOperation::SetQueues, "Unable to set com port buffers"},
    {PortOperation::SetTimeouts, "Unable to set com port timeouts"},
    {PortOperation::Purge, "Unable to purge com port"},
    {PortOperation::Write, "WriteFile function failed"},
    {PortOperation::Read, "ReadFile function failed"},
    {PortOperation::ClearError, "ClearCommError function failed"},
    {PortOperation::ModemStatus, "GetCommModemStatus function failed"},
    {PortOperation::Escape, "EscapeCommFunction function failed"},
    // The user pulled the adapter: said in the window's language.
    {PortOperation::Lost, QT_TRANSLATE_NOOP("boardprobe", "COM порт отключен")},
};

}  // namespace

QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText,
                      bool whileOpening) {
    if (operation == ui::PortOperation::Lost) {
        return ui::PortErrorText(kComponentWords, operation, systemText, "boardprobe");
    }
    const QString what =
        ui::WordsFor(kComponentWords, whileOpening ? ui::PortOperation::Open : operation);
    return QStringLiteral("%1 (win error code: %2)").arg(what).arg(code) +
           ui::SerialAccessHint(code);
}

}  // namespace boardprobe
