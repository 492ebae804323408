// The line to the stick controller as the session and its transfers use it:
// a port that opens channels by name, and the open channel's four
// operations. The serial ports stand behind it in the program (com_port.h);
// tests put fakes there.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "app_shell.h"
#include "port_settings.h"
#include "serial.h"

namespace veltrope {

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

// How a write ended: all sent, cut short by the write time-outs (the user is
// told "Transmitted data lost"), or stopped by the caller between slices.
enum class WriteOutcome { Sent, Lost, Stopped };

// One open channel. Every operation throws ChannelError when it fails.
class StickChannel {
public:
    virtual ~StickChannel() = default;

    // Waits for up to `wanted` bytes within the read time-outs; a time-out is no
    // error. Returns the port's communication error flags. With keepWaiting, a
    // read that may wait longer than a slice asks it between slices; false
    // ends the read with what has come, like a time-out.
    virtual unsigned Read(void* buffer, int wanted, unsigned& received,
                          const KeepWaiting& keepWaiting = {}) = 0;
    // Writes within the write time-outs; running out of them is no error but a
    // Lost outcome. With keepWaiting, a write that may wait longer than a slice
    // asks it between slices; false ends the write early (Stopped).
    virtual WriteOutcome Write(const void* buffer, int size,
                               const KeepWaiting& keepWaiting = {}) = 0;
    // Waits for up to `wanted` bytes under a deadline of its own (0: only
    // what is there) in place of the read time-outs, which stay as they are.
    virtual void ReadWithin(void* buffer, int wanted, unsigned& received, unsigned deadlineMs) = 0;
    virtual void Purge(int flags) = 0;
    // The settings the port holds now, which its driver may have adjusted.
    virtual void GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts) = 0;
};

// Where the session opens its channel.
class StickPort {
public:
    virtual ~StickPort() = default;

    // Opens the port named in the settings and configures it with them; throws
    // ChannelError, and holds nothing, when any step fails. The device stays
    // held until the channel returned is gone.
    virtual std::shared_ptr<StickChannel> open(const PortSettings& settings) = 0;
};

}  // namespace veltrope
