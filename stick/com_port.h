// TComPort: the tool's one open serial channel, a thin wrapper that runs a
// fixed sequence of comm calls per operation and turns every failed call into
// one error carrying the system's text.
#pragma once

#include <QString>

#include "serial.h"

class QWidget;

namespace veltrope {

// "Ошибка при операции с COM-портом, GetLastError: " + the system's text for the last error.
QString ChannelErrorText();

class TComPort {
public:
    // Opens and configures the port; throws ui::Error (the channel error) and
    // leaves the port free when any step fails.
    TComPort(const QString& portName, const serial::DCB& dcb, const serial::COMMTIMEOUTS& timeouts);
    ~TComPort();
    TComPort(const TComPort&) = delete;
    TComPort& operator=(const TComPort&) = delete;

    // Waits for up to `wanted` bytes within the read time-outs; a time-out is no
    // error. Returns the port's communication error flags.
    unsigned Read(void* buffer, int wanted, unsigned& received);
    // A short write shows "Transmitted data lost" and returns normally.
    void Write(const void* buffer, int size);
    void Purge(int flags);
    void GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts);

private:
    serial::HANDLE handle_ = serial::INVALID_HANDLE_VALUE;
};

}  // namespace veltrope
