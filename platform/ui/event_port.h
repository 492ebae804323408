// The event-driven serial port the GUI programs share: properties applied at
// once to an open port, open/close with after-events, blocking block writes,
// immediate reads, modem lines, and receive and line-change events delivered
// on the GUI thread. A watcher thread polls the port; it hands each event to
// the GUI thread and waits until the handler has returned, so handlers never
// run beside other GUI code.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app_shell.h"
#include "serial.h"

namespace ui {

// What the port was doing when a system call failed.
enum class PortOperation {
    Open,         // the device could not be opened
    SetState,     // SetCommState refused the settings
    SetQueues,    // SetupComm
    SetTimeouts,  // SetCommTimeouts
    Purge,
    Write,
    Read,
    ClearError,  // ClearCommError / input count
    ModemStatus,
    Escape,  // DTR, RTS, break
    Lost,    // the device went away while open
};

// A failed port operation: the system error code and text, and the message the
// program's own wording made of them (what() returns the message).
class PortError : public Error {
public:
    PortError(PortOperation operation, serial::DWORD code, const QString& systemText,
              const QString& message);
    PortOperation operation() const { return operation_; }
    serial::DWORD code() const { return code_; }
    QString systemText() const { return systemText_; }

private:
    PortOperation operation_;
    serial::DWORD code_;
    QString systemText_;
};

// The name a message gives the operation: the system call that failed
// ("CreateFile", "SetCommState", ...); the default wording starts with it.
QString PortOperationName(PortOperation operation);

enum class FlowControl { None, Hardware, Software };

class EventSerialPort : public QObject {
    Q_OBJECT
public:
    // Builds the message of a PortError. The default reads
    // "<operation> failed: <system text>".
    using Wording =
        std::function<QString(PortOperation, serial::DWORD code, const QString& systemText)>;

    explicit EventSerialPort(QObject* parent = nullptr);
    ~EventSerialPort() override;  // closes an open port (without the after-close event)

    void setWording(Wording wording);

    // Line properties. On an open port a changed value is applied at once (a
    // refusal throws PortError SetState and keeps the old value); on a closed
    // port it is kept for the next open. The name is taken at open only.
    void setPortName(const QString& name);
    QString portName() const;
    void setBaudRate(serial::DWORD baud);
    serial::DWORD baudRate() const;
    void setDataBits(int bits);  // 5 to 8
    int dataBits() const;
    void setParity(serial::BYTE parity);  // serial::NOPARITY ... SPACEPARITY
    serial::BYTE parity() const;
    void setStopBits(serial::BYTE stopBits);  // serial::ONESTOPBIT / TWOSTOPBITS
    serial::BYTE stopBits() const;
    void setFlowControl(FlowControl flow);
    FlowControl flowControl() const;
    // Whether DTR and RTS are raised when the port opens (both off by default).
    void setLinesOnOpen(bool dtr, bool rts);
    void setQueueSizes(serial::DWORD in, serial::DWORD out);  // default 2048 each
    // Default: immediate reads, no write limit.
    void setTimeouts(const serial::COMMTIMEOUTS& timeouts);
    serial::COMMTIMEOUTS timeouts() const;

    bool connected() const;
    // Opens the named port with the properties, purges both queues, starts
    // watching, then emits afterOpen. Throws PortError; a failure after the
    // device was opened closes it again. On a port that is open already it
    // throws PortError Open (EBUSY) and leaves the port as it is.
    void open();
    // Stops watching, drops DTR and RTS, abandons pending transfers, closes,
    // then emits afterClose. Does nothing on a closed port.
    void close();

    // Blocks until the bytes are written or the write time-outs end; returns the count written.
    serial::DWORD write(const void* data, serial::DWORD count);
    // Returns at once with up to count bytes that have arrived.
    serial::DWORD read(void* data, serial::DWORD count);
    // Offers one byte until it is written or the deadline passes; false when it did not go out.
    bool writeChar(char c, int deadlineMs);
    serial::DWORD inputCount();
    void purge(serial::DWORD flags);
    void setDtr(bool on);
    void setRts(bool on);
    serial::DWORD modemStatus();  // serial::MS_* bits

signals:
    void afterOpen();
    void afterClose();
    // Bytes are waiting (count > 0). Bytes the handler leaves are announced again.
    void rxChar(int count);
    void ctsChanged(bool on);
    void dsrChanged(bool on);
    void rlsdChanged(bool on);
    // The device went away (an adapter pulled, the far side of a pty closed).
    // Emitted once, after which the port is closed (afterClose follows).
    void portLost(const ui::PortError& error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Serial ports to offer in a port list: the devices present plus the COMn names
// that point somewhere, sorted by name as text.
QStringList AvailablePorts();

}  // namespace ui
