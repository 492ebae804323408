// TComPort: the tool's one open serial channel, a thin wrapper that runs a
// fixed sequence of comm calls per operation and turns every failed call into
// one error carrying the system's text.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "app_shell.h"
#include "port_settings.h"
#include "serial.h"
#include "stick_port.h"

namespace veltrope {

// "Ошибка при операции с COM-портом, GetLastError: " + the system's text for the last error.
QString ChannelErrorText();

// A wait that may last longer than this is cut into slices of this length, so
// that the window thread never sits in one wait for longer.
inline constexpr serial::DWORD kWaitSliceMs = 50;

// The longest a read of `wanted` bytes or a write of `size` bytes may wait
// under the Windows time-out rules; nothing when there is no limit.
std::optional<std::uint64_t> LongestReadWait(const serial::COMMTIMEOUTS& t, serial::DWORD wanted);
std::optional<std::uint64_t> LongestWriteWait(const serial::COMMTIMEOUTS& t, serial::DWORD size);

class TComPort : public StickChannel {
public:
    // Opens and configures the port; throws ChannelError and leaves the port
    // free when any step fails. Every operation throws ChannelError.
    TComPort(const QString& portName, const serial::DCB& dcb, const serial::COMMTIMEOUTS& timeouts);
    ~TComPort() override;
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    unsigned Read(void* buffer, int wanted, unsigned& received,
                  const KeepWaiting& keepWaiting = {}) override;
    WriteOutcome Write(const void* buffer, int size, const KeepWaiting& keepWaiting = {}) override;
    void ReadWithin(void* buffer, int wanted, unsigned& received, unsigned deadlineMs) override;
    void Purge(int flags) override;
    void GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts) override;

private:
    serial::COMMTIMEOUTS timeouts() const;

    serial::HANDLE handle_ = serial::INVALID_HANDLE_VALUE;
};

// The serial ports by name, each channel a TComPort.
class ComPorts : public StickPort {
public:
    std::shared_ptr<StickChannel> open(const PortSettings& settings) override;
};

}  // namespace veltrope
