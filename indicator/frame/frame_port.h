// The indicator board's serial port, held for one frame or from one frame to
// the next: open with the board's line settings, single-byte writes each with
// its own deadline, close. Its failures are DeviceErrors carrying the texts
// the user reads.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app_shell.h"
#include "indicator_frame.h"
#include "serial.h"

namespace indicator {

class DeviceError : public ui::Error {
public:
    enum class Kind { CannotOpen, AlreadyOpen, ControlBlock, Buffers, Timeouts, Write };
    DeviceError(Kind kind, const QString& message) : ui::Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// How long one byte is offered to the port before it is skipped.
inline constexpr std::chrono::milliseconds kByteDeadline{500};

class FramePort {
public:
    FramePort() = default;
    ~FramePort();  // closes a port left open
    FramePort(const FramePort&) = delete;
    FramePort& operator=(const FramePort&) = delete;

    // A new name is ignored while the port is open.
    void setPortName(const QString& name);
    QString portName() const { return portName_; }
    void setBaudRate(serial::DWORD baud) { baudRate_ = baud; }
    serial::DWORD baudRate() const { return baudRate_; }

    // Exclusive access, 8N1 without flow control, DTR and RTS off, queues of
    // 2048 bytes purged, line time-outs of 1 ms. A port that will not open
    // names the system's reason on a second line.
    void open();
    bool isOpen() const { return handle_ != serial::INVALID_HANDLE_VALUE; }
    // The open port's handle (INVALID_HANDLE_VALUE when closed), for a look at its settings.
    serial::HANDLE handle() const { return handle_; }
    // Offers the byte until it is written or the deadline has passed; false
    // when it did not go out. Throws when the write fails outright.
    bool writeChar(std::uint8_t byte, std::chrono::milliseconds deadline = kByteDeadline);
    // Lets what was written leave the line (at most a byte deadline), then
    // closes it at speed 0, so that the next open raises neither DTR nor RTS.
    void close();

private:
    [[noreturn]] void failOpen(DeviceError::Kind kind, const QString& text);

    QString portName_;
    serial::DWORD baudRate_ = 38400;
    serial::HANDLE handle_ = serial::INVALID_HANDLE_VALUE;
};

// Called after each byte with its index and whether it went out.
using ByteReport = std::function<void(std::size_t index, bool written)>;

// Writes the eleven bytes on the open port. A write that fails outright
// closes the port before the error goes on: the next frame must find it closed.
void WriteIndicatorFrame(FramePort& port, const IndicatorFrame& frame,
                         const ByteReport& report = {});

// Sets the name and rate, opens the port, writes the eleven bytes and closes
// it, also when a write fails outright.
void SendIndicatorFrame(FramePort& port, const QString& portName, serial::DWORD baudRate,
                        const IndicatorFrame& frame, const ByteReport& report = {});

}  // namespace indicator
