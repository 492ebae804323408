#include "com_port.h"

#include <QCoreApplication>

#include "access_hint.h"
#include "app_shell.h"

namespace veltrope {

namespace {

[[noreturn]] void RaiseChannelError() {
    throw ChannelError(ChannelErrorText(), serial::GetLastError());
}

}  // namespace

QString ChannelErrorText() {
    // Our system's text carries no line end; it is used as given.
    return QCoreApplication::translate("veltrope",
                                       "Ошибка при операции с COM-портом, GetLastError: %1%2")
        .arg(QString::fromLocal8Bit(serial::LastErrorText()),
             ui::SerialAccessHint(serial::GetLastError()));
}

std::optional<std::uint64_t> LongestReadWait(const serial::COMMTIMEOUTS& t, serial::DWORD wanted) {
    using serial::MAXDWORD;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0)
        return 0;  // returns at once with what is there
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD)
        return t.ReadTotalTimeoutConstant;  // waits for the first byte at most this long
    const std::uint64_t total =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * wanted + t.ReadTotalTimeoutConstant;
    // Without a total limit nothing bounds the wait for the first byte.
    if (total == 0) return std::nullopt;
    return total;
}

std::optional<std::uint64_t> LongestWriteWait(const serial::COMMTIMEOUTS& t, serial::DWORD size) {
    const std::uint64_t total =
        std::uint64_t{t.WriteTotalTimeoutMultiplier} * size + t.WriteTotalTimeoutConstant;
    if (total == 0) return std::nullopt;
    return total;
}

TComPort::TComPort(const QString& portName, const serial::DCB& dcb,
                   const serial::COMMTIMEOUTS& timeouts) {
    handle_ = serial::CreateFileA(portName.toLocal8Bit().constData());
    if (handle_ == serial::INVALID_HANDLE_VALUE) RaiseChannelError();
    if (!serial::SetCommState(handle_, &dcb) || !serial::SetCommTimeouts(handle_, &timeouts) ||
        !serial::SetupComm(handle_, 5000, 5000)) {
        // Take the error before closing, which could replace the last one.
        const ChannelError error(ChannelErrorText(), serial::GetLastError());
        serial::CloseHandle(handle_);
        handle_ = serial::INVALID_HANDLE_VALUE;
        throw error;
    }
}

TComPort::~TComPort() { serial::CloseHandle(handle_); }

serial::COMMTIMEOUTS TComPort::timeouts() const {
    serial::COMMTIMEOUTS t{};
    if (!serial::GetCommTimeouts(handle_, &t)) RaiseChannelError();
    return t;
}

namespace {

bool Longer(const std::optional<std::uint64_t>& wait, serial::DWORD ms) {
    return !wait || *wait > ms;
}

}  // namespace

unsigned TComPort::Read(void* buffer, int wanted, unsigned& received,
                        const KeepWaiting& keepWaiting) {
    const auto count = static_cast<serial::DWORD>(wanted);
    serial::DWORD got = 0;
    const bool sliced = keepWaiting && Longer(LongestReadWait(timeouts(), count), kWaitSliceMs);
    const bool ok =
        sliced ? serial::ReadFileWhile(handle_, buffer, count, &got, kWaitSliceMs, keepWaiting)
               : serial::ReadFile(handle_, buffer, count, &got);
    if (!ok) RaiseChannelError();
    received = got;
    serial::DWORD errors = 0;
    if (!serial::ClearCommError(handle_, &errors, nullptr)) RaiseChannelError();
    return errors;
}

void TComPort::ReadWithin(void* buffer, int wanted, unsigned& received, unsigned deadlineMs) {
    serial::DWORD got = 0;
    if (!serial::ReadFileWithin(handle_, buffer, static_cast<serial::DWORD>(wanted), &got,
                                deadlineMs))
        RaiseChannelError();
    received = got;
    if (!serial::ClearCommError(handle_, nullptr, nullptr)) RaiseChannelError();
}

WriteOutcome TComPort::Write(const void* buffer, int size, const KeepWaiting& keepWaiting) {
    const auto count = static_cast<serial::DWORD>(size);
    serial::DWORD written = 0;
    bool stopped = false;
    const bool sliced = keepWaiting && Longer(LongestWriteWait(timeouts(), count), kWaitSliceMs);
    const bool ok = sliced ? serial::WriteFileWhile(handle_, buffer, count, &written, kWaitSliceMs,
                                                    [&] { return !(stopped = !keepWaiting()); })
                           : serial::WriteFile(handle_, buffer, count, &written);
    if (!ok) RaiseChannelError();
    if (stopped) return WriteOutcome::Stopped;
    return written < count ? WriteOutcome::Lost : WriteOutcome::Sent;
}

void TComPort::Purge(int flags) {
    if (!serial::PurgeComm(handle_, static_cast<serial::DWORD>(flags))) RaiseChannelError();
    if (!serial::ClearCommError(handle_, nullptr, nullptr)) RaiseChannelError();
}

void TComPort::GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts) {
    if (!serial::GetCommState(handle_, &dcb)) RaiseChannelError();
    if (!serial::GetCommTimeouts(handle_, &timeouts)) RaiseChannelError();
}

std::shared_ptr<StickChannel> ComPorts::open(const PortSettings& settings) {
    return std::make_shared<TComPort>(settings.portName, settings.dcb, settings.timeouts);
}

}  // namespace veltrope
