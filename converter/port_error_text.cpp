#include "port_error_text.h"

#include <cerrno>

#include "access_hint.h"

namespace linkset {

namespace {

using ui::PortOperation;

constexpr ui::OperationWords kWords[] = {
    {PortOperation::SetQueues, "Ошибка функции SetupComm"},
    {PortOperation::SetState, "Ошибка функции SetCommState"},
    {PortOperation::SetTimeouts, "Ошибка функции SetCommTimeouts"},
    {PortOperation::Write, "Ошибка записи в порт"},
    {PortOperation::Read, "Ошибка чтения из порта"},
    {PortOperation::ClearError, "Ошибка функции ClearCommError"},
    {PortOperation::ModemStatus, "Ошибка функции GetCommModemStatus"},
    {PortOperation::Escape, "Ошибка функции EscapeCommFunction"},
    {PortOperation::Purge, "Ошибка функции PurgeComm"},
    {PortOperation::Lost, "COM-порт отключен"},
};

// An open that failed is told apart by its reason: the user either picked a
// port that is not there, or one that another program holds.
QString OpenFailureText(serial::DWORD code, const QString& systemText) {
    switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return QStringLiteral("Попытка открыть несуществующий COM-порт");
        case EBUSY:
            return QStringLiteral("Порт занят другой программой");
        default:
            // No access, or a reason of its own: the system says which.
            return systemText + ui::SerialAccessHint(code);
    }
}

}  // namespace

QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText) {
    if (operation == PortOperation::Open) return OpenFailureText(code, systemText);
    return ui::PortErrorText(kWords, operation, systemText);
}

QString WriteFailedText() { return ui::WordsFor(kWords, PortOperation::Write); }

}  // namespace linkset
