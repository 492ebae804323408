// The event-driven serial port the GUI programs share: properties applied at
// once to an open port, open/close with after-events, blocking block writes
// with a deadline, immediate reads, modem lines, and receive and line-change
// events delivered on the GUI thread. A watcher thread waits for the port's
// events in the serial layer; it hands each event to the GUI thread and waits
// until the handler has returned, so handlers never run beside other GUI code.
//
// It is the one place that knows a port's life: a device that vanishes, seen
// by the watcher or by any call, closes the port, raises one portLost and one
// report, and the command that met it ends quietly (ui::QuietAbort).
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>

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

// A program's words for each failed operation, as one table.
struct OperationWords {
    PortOperation operation;
    const char* words;
};
// The table's words for an operation; empty when it has none. With a
// translation context (the one the table's words are marked with), the words
// come in the language installed.
QString WordsFor(std::span<const OperationWords> table, PortOperation operation,
                 const char* context = nullptr);
// A program's message for a failed operation, in its table's words. A device
// that went away also gets the system's reason after a colon, when the system
// gave one ("COM-порт отключен: Input/output error").
QString PortErrorText(std::span<const OperationWords> words, PortOperation operation,
                      const QString& systemText, const char* context = nullptr);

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
    // Default: immediate reads, and writes that end after 100 ms a byte plus
    // a second (serial::kDefaultWrite...), so no write waits without an end.
    void setTimeouts(const serial::COMMTIMEOUTS& timeouts);
    serial::COMMTIMEOUTS timeouts() const;

    bool connected() const;
    // Names the current open of the port (0 while closed); every open gets a
    // new one, so code that let other code run can tell "still open" from
    // "closed and opened again meanwhile".
    std::uint64_t connection() const;
    // Lets the window handle its pending events, as a long procedure does
    // between two steps. Returns whether the port that was open before is
    // still that same open afterwards.
    bool pumpEvents(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);
    // Opens the named port with the properties, purges both queues, starts
    // watching, then emits afterOpen. Throws PortError; a failure after the
    // device was opened closes it again. On a port that is open already it
    // throws PortError Open (EBUSY) and leaves the port as it is.
    void open();
    // Stops watching, drops DTR and RTS, abandons pending input, lets written
    // bytes drain (as serial::DrainOutput, at most 5 s), closes, then emits
    // afterClose. Does nothing on a closed port.
    void close();

    // Blocks until the bytes are written or the write time-outs end; returns the count written.
    serial::DWORD write(const void* data, serial::DWORD count);
    // Waits until the bytes written have left the line, no longer than
    // serial::DrainOutput does; false when some were left then (they stay
    // queued).
    bool drain();
    // Returns at once with up to count bytes that have arrived.
    serial::DWORD read(void* data, serial::DWORD count);
    // Returns once count bytes have arrived or withinMs has passed, with what came.
    serial::DWORD readWithin(void* data, serial::DWORD count, int withinMs);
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
    // Emitted once, when the port has already closed; afterClose follows, and
    // the error is shown once by the default error display, after the event.
    void portLost(const ui::PortError& error);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Serial ports to offer in a port list: the devices present plus the COMn names
// that point somewhere, sorted by name as text.
// When `error` is given, it tells why the devices could not be listed (the
// COMn names are listed all the same).
QStringList AvailablePorts(std::error_code* error = nullptr);

}  // namespace ui
