// TComPort: the tool's one open serial channel, a thin wrapper that runs a
// fixed sequence of comm calls per operation and turns every failed call into
// one error carrying the system's text.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "app_shell.h"
#include "serial.h"

class QWidget;

namespace veltrope {

// "Ошибка при операции с COM-портом, GetLastError: " + the system's text for the last error.
QString ChannelErrorText();

// The channel error: its message, and the system's code, which tells a
// device that has gone from a call that was refused.
class ChannelError : public ui::Error {
public:
    ChannelError(const QString& message, serial::DWORD code) : ui::Error(message), code_(code) {}
    serial::DWORD code() const { return code_; }

private:
    serial::DWORD code_;
};

// Asked between the slices of a long wait: true lets the wait go on.
using KeepWaiting = std::function<bool()>;
// A wait that may last longer than this is cut into slices of this length, so
// that the window thread never sits in one wait for longer.
inline constexpr serial::DWORD kWaitSliceMs = 50;

// The longest a read of `wanted` bytes or a write of `size` bytes may wait
// under the Windows time-out rules; nothing when there is no limit.
std::optional<std::uint64_t> LongestReadWait(const serial::COMMTIMEOUTS& t, serial::DWORD wanted);
std::optional<std::uint64_t> LongestWriteWait(const serial::COMMTIMEOUTS& t, serial::DWORD size);

// How a write ended: all sent, cut short by the write time-outs (the user is
// told "Transmitted data lost"), or stopped by the caller between slices.
enum class WriteOutcome { Sent, Lost, Stopped };

class TComPort {
public:
    // Opens and configures the port; throws ChannelError and leaves the port
    // free when any step fails. Every operation throws ChannelError.
    TComPort(const QString& portName, const serial::DCB& dcb, const serial::COMMTIMEOUTS& timeouts);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Waits for up to `wanted` bytes within the read time-outs; a time-out is no
    // error. Returns the port's communication error flags. With keepWaiting, a
    // read that may wait longer than a slice asks it between slices; false
    // ends the read with what has come, like a time-out.
    unsigned Read(void* buffer, int wanted, unsigned& received,
                  const KeepWaiting& keepWaiting = {});
    // Writes within the write time-outs; running out of them is no error but a
    // Lost outcome. With keepWaiting, a write that may wait longer than a slice
    // asks it between slices; false ends the write early (Stopped).
    WriteOutcome Write(const void* buffer, int size, const KeepWaiting& keepWaiting = {});
    void Purge(int flags);
    void GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts);

private:
    serial::COMMTIMEOUTS timeouts() const;

    serial::HANDLE handle_ = serial::INVALID_HANDLE_VALUE;
};

}  // namespace veltrope
