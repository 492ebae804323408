#include "frame_port.h"

#include <algorithm>
#include <string>

#include "access_hint.h"

namespace indicator {

namespace {

constexpr serial::DWORD kQueueSize = 2048;
// Read interval, read multiplier, read constant, write multiplier, write constant.
constexpr serial::COMMTIMEOUTS kLineTimeouts{1, 0, 1, 0, 1};

}  // namespace

FramePort::~FramePort() {
    if (isOpen()) serial::HangUpAndClose(handle_);
}

void FramePort::setPortName(const QString& name) {
    if (!isOpen()) portName_ = name;
}

void FramePort::failOpen(DeviceError::Kind kind, const QString& text) {
    serial::HangUpAndClose(handle_);
    handle_ = serial::INVALID_HANDLE_VALUE;
    throw DeviceError(kind, text);
}

void FramePort::open() {
    using Kind = DeviceError::Kind;
    if (isOpen())
        throw DeviceError(Kind::AlreadyOpen, QStringLiteral("Device is allready opened."));
    handle_ = serial::CreateFileA(portName_.toLocal8Bit().constData());
    if (handle_ == serial::INVALID_HANDLE_VALUE) {
        // A missing device and a refused one read alike in the first line:
        // the system's reason tells them apart, and a refusal says what to do.
        const serial::DWORD code = serial::GetLastError();
        const std::string reason = serial::LastErrorText();
        throw DeviceError(
            Kind::CannotOpen,
            QStringLiteral("Cannot open device %1\n%2%3")
                .arg(portName_, QString::fromLocal8Bit(reason.data(), qsizetype(reason.size())),
                     ui::SerialAccessHint(code)));
    }

    serial::DCB dcb{};
    if (!serial::GetCommState(handle_, &dcb))
        failOpen(Kind::ControlBlock, QStringLiteral("Unable to update device control block."));
    dcb.BaudRate = baudRate_;
    dcb.ByteSize = 8;
    dcb.Parity = serial::NOPARITY;
    dcb.StopBits = serial::ONESTOPBIT;
    // Raw bytes: no flow control of any kind, no substitution, no abort on errors.
    dcb.Flags = 0;
    serial::DcbSet(dcb, serial::DcbFlag::fBinary, 1);
    serial::DcbSet(dcb, serial::DcbFlag::fDtrControl, serial::DTR_CONTROL_DISABLE);
    serial::DcbSet(dcb, serial::DcbFlag::fRtsControl, serial::RTS_CONTROL_DISABLE);
    if (!serial::SetCommState(handle_, &dcb))
        failOpen(Kind::ControlBlock, QStringLiteral("Unable to update device control block."));
    if (!serial::PurgeComm(handle_, serial::kPurgeAll) ||
        !serial::SetupComm(handle_, kQueueSize, kQueueSize))
        failOpen(Kind::Buffers, QStringLiteral("Unable to update IO buffers."));
    if (!serial::SetCommTimeouts(handle_, &kLineTimeouts))
        failOpen(Kind::Timeouts, QStringLiteral("Unable to update Timeouts."));
}

bool FramePort::writeChar(std::uint8_t byte, std::chrono::milliseconds deadline) {
    serial::DWORD written = 0;
    if (!serial::WriteFileWithin(
            handle_, &byte, 1, &written,
            static_cast<serial::DWORD>(std::max<long long>(deadline.count(), 1))))
        throw DeviceError(DeviceError::Kind::Write, QStringLiteral("Unable to write to port."));
    return written == 1;
}

void FramePort::close() {
    if (!isOpen()) return;
    // The line is slow beside the program: at 4800 bit/s a frame takes 23 ms
    // to leave. The close drains what was written first, so it is not cut.
    // Linux raises DTR and RTS at every open of a line whose speed is not 0,
    // and many boards reset on DTR: the port is left at speed 0 after each
    // frame, so that the next frame's open leaves both low. Setting the speed
    // after that open still raises both for a moment, so a tool that sends
    // frame after frame keeps its port open between them.
    serial::HangUpAndClose(handle_);
    handle_ = serial::INVALID_HANDLE_VALUE;
}

void WriteIndicatorFrame(FramePort& port, const IndicatorFrame& frame, const ByteReport& report) {
    try {
        const auto bytes = frame.bytes();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A late byte is skipped without a word; the next one follows.
            const bool written = port.writeChar(bytes[i]);
            if (report) report(i, written);
        }
    } catch (...) {
        port.close();
        throw;
    }
}

void SendIndicatorFrame(FramePort& port, const QString& portName, serial::DWORD baudRate,
                        const IndicatorFrame& frame, const ByteReport& report) {
    port.setPortName(portName);
    port.setBaudRate(baudRate);
    port.open();
    WriteIndicatorFrame(port, frame, report);
    port.close();
}

}  // namespace indicator
