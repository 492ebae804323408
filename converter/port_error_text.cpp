#include "port_error_text.h"

#include <QCoreApplication>

#include <cerrno>

#include "access_hint.h"

namespace linkset {

namespace {

using ui::PortOperation;

constexpr ui::OperationWords kWords[] = {
    {PortOperation::SetQueues, QT_TRANSLATE_NOOP("linkset", "Ошибка функции SetupComm")},
    {PortOperation::SetState, QT_TRANSLATE_NOOP("linkset", "Ошибка функции SetCommState")},
    {PortOperation::SetTimeouts, QT_TRANSLATE_NOOP("linkset", "Ошибка функции SetCommTimeouts")},
    {PortOperation::Write, QT_TRANSLATE_NOOP("linkset", "Ошибка записи в порт")},
    {PortOperation::Read, QT_TRANSLATE_NOOP("linkset", "Ошибка чтения из порта")},
    {PortOperation::ClearError, QT_TRANSLATE_NOOP("linkset", "Ошибка функции ClearCommError")},
    {PortOperation::ModemStatus, QT_TRANSLATE_NOOP("linkset", "Ошибка функции GetCommModemStatus")},
    {PortOperation::Escape, QT_TRANSLATE_NOOP("linkset", "Ошибка функции EscapeCommFunction")},
    {PortOperation::Purge, QT_TRANSLATE_NOOP("linkset", "Ошибка функции PurgeComm")},
    {PortOperation::Lost, QT_TRANSLATE_NOOP("linkset", "COM-порт отключен")},
};

// An open that failed is told apart by its reason: the user either picked a
// port that is not there, or one that another program holds.
QString OpenFailureText(serial::DWORD code, const QString& systemText) {
    switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return QCoreApplication::translate("linkset",
                                               "Попытка открыть несуществующий COM-порт");
        case EBUSY:
            return QCoreApplication::translate("linkset", "Порт занят другой программой");
        default:
            // No access, or a reason of its own: the system says which.
            return systemText + ui::SerialAccessHint(code);
    }
}

}  // namespace

QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText) {
    if (operation == PortOperation::Open) return OpenFailureText(code, systemText);
    return ui::PortErrorText(kWords, operation, systemText, "linkset");
}

QString WriteFailedText() { return ui::WordsFor(kWords, PortOperation::Write, "linkset"); }

}  // namespace linkset
