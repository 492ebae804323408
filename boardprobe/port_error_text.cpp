#include "port_error_text.h"

#include "access_hint.h"

namespace boardprobe {

namespace {

QString OperationText(ui::PortOperation operation) {
    using ui::PortOperation;
    switch (operation) {
        case PortOperation::Open:
            return QStringLiteral("Unable to open com port");
        case PortOperation::SetState:
            return QStringLiteral("Unable to set com state");
        case PortOperation::SetQueues:
            return QStringLiteral("Unable to set com port buffers");
        case PortOperation::SetTimeouts:
            return QStringLiteral("Unable to set com port timeouts");
        case PortOperation::Purge:
            return QStringLiteral("Unable to purge com port");
        case PortOperation::Write:
            return QStringLiteral("WriteFile function failed");
        case PortOperation::Read:
            return QStringLiteral("ReadFile function failed");
        case PortOperation::ClearError:
            return QStringLiteral("ClearCommError function failed");
        case PortOperation::ModemStatus:
            return QStringLiteral("GetCommModemStatus function failed");
        case PortOperation::Escape:
            return QStringLiteral("EscapeCommFunction function failed");
        case PortOperation::Lost:
            break;
    }
    return {};
}

}  // namespace

QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText,
                      bool whileOpening) {
    if (operation == ui::PortOperation::Lost) {
        // The user pulled the adapter: say so in the window's language.
        return systemText.isEmpty() ? QStringLiteral("COM порт отключен")
                                    : QStringLiteral("COM порт отключен: %1").arg(systemText);
    }
    const QString what =
        whileOpening ? OperationText(ui::PortOperation::Open) : OperationText(operation);
    return QStringLiteral("%1 (win error code: %2)").arg(what).arg(code) +
           ui::SerialAccessHint(code);
}

}  // namespace boardprobe
