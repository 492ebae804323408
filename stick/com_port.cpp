#include "com_port.h"

#include "access_hint.h"
#include "app_shell.h"
#include "dialogs.h"

namespace veltrope {

namespace {

[[noreturn]] void RaiseChannelError() { throw ui::Error(ChannelErrorText()); }

}  // namespace

QString ChannelErrorText() {
    // Our system's text carries no line end; it is used as given.
    return QStringLiteral("Ошибка при операции с COM-портом, GetLastError: ") +
           QString::fromLocal8Bit(serial::LastErrorText()) +
           ui::SerialAccessHint(serial::GetLastError());
}

TComPort::TComPort(const QString& portName, const serial::DCB& dcb,
                   const serial::COMMTIMEOUTS& timeouts) {
    handle_ = serial::CreateFileA(portName.toLocal8Bit().constData());
    if (handle_ == serial::INVALID_HANDLE_VALUE) RaiseChannelError();
    if (!serial::SetCommState(handle_, &dcb) || !serial::SetCommTimeouts(handle_, &timeouts) ||
        !serial::SetupComm(handle_, 5000, 5000)) {
        // Take the text before closing, which could replace the last error.
        const QString text = ChannelErrorText();
        serial::CloseHandle(handle_);
        handle_ = serial::INVALID_HANDLE_VALUE;
        throw ui::Error(text);
    }
}

TComPort::~TComPort() { serial::CloseHandle(handle_); }

unsigned TComPort::Read(void* buffer, int wanted, unsigned& received) {
    serial::DWORD got = 0;
    if (!serial::ReadFile(handle_, buffer, static_cast<serial::DWORD>(wanted), &got))
        RaiseChannelError();
    received = got;
    serial::DWORD errors = 0;
    if (!serial::ClearCommError(handle_, &errors, nullptr)) RaiseChannelError();
    return errors;
}

void TComPort::Write(const void* buffer, int size) {
    serial::DWORD written = 0;
    if (!serial::WriteFile(handle_, buffer, static_cast<serial::DWORD>(size), &written))
        RaiseChannelError();
    if (written < static_cast<serial::DWORD>(size))
        ui::MessageBox(nullptr, QStringLiteral("Transmitted data lost"));
}

void TComPort::Purge(int flags) {
    if (!serial::PurgeComm(handle_, static_cast<serial::DWORD>(flags))) RaiseChannelError();
    if (!serial::ClearCommError(handle_, nullptr, nullptr)) RaiseChannelError();
}

void TComPort::GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts) {
    if (!serial::GetCommState(handle_, &dcb)) RaiseChannelError();
    if (!serial::GetCommTimeouts(handle_, &timeouts)) RaiseChannelError();
}

}  // namespace veltrope
