#include "event_port.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "app_shell.h"

namespace ui {

using serial::BYTE;
using serial::DWORD;

namespace {

constexpr char kXon = 0x11, kXoff = 0x13;
constexpr DWORD kWatchedEvents =
    serial::EV_RXCHAR | serial::EV_CTS | serial::EV_DSR | serial::EV_RLSD;
// A line that chatters faster than anyone can follow is handed over as at
// most this many changes, ending at its real level.
constexpr DWORD kMostChangesPerWait = 64;

constexpr OperationWords kSystemCalls[] = {
    {PortOperation::Open, "CreateFile"},
    {PortOperation::SetState, "SetCommState"},
    {PortOperation::SetQueues, "SetupComm"},
    {PortOperation::SetTimeouts, "SetCommTimeouts"},
    {PortOperation::Purge, "PurgeComm"},
    {PortOperation::Write, "WriteFile"},
    {PortOperation::Read, "ReadFile"},
    {PortOperation::ClearError, "ClearCommError"},
    {PortOperation::ModemStatus, "GetCommModemStatus"},
    {PortOperation::Escape, "EscapeCommFunction"},
    {PortOperation::Lost, "Port watch"},
};

QString SystemText(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

QString DefaultWording(PortOperation operation, DWORD, const QString& systemText) {
    return QStringLiteral("%1 failed: %2").arg(PortOperationName(operation), systemText);
}

}  // namespace

QString WordsFor(std::span<const OperationWords> table, PortOperation operation,
                 const char* context) {
    for (const OperationWords& entry : table)
        if (entry.operation == operation)
            return context ? QCoreApplication::translate(context, entry.words)
                           : QString::fromUtf8(entry.words);
    return {};
}

QString PortErrorText(std::span<const OperationWords> words, PortOperation operation,
                      const QString& systemText, const char* context) {
    const QString text = WordsFor(words, operation, context);
    if (operation != PortOperation::Lost || systemText.isEmpty()) return text;
    return QStringLiteral("%1: %2").arg(text, systemText);
}

QString PortOperationName(PortOperation operation) { return WordsFor(kSystemCalls, operation); }

PortError::PortError(PortOperation operation, DWORD code, const QString& systemText,
                     const QString& message)
    : Error(message), operation_(operation), code_(code), systemText_(systemText) {}

// ---------------------------------------------------------------------------

struct EventSerialPort::Impl {
    enum class Event { Rx, Cts, Dsr, Rlsd };

    explicit Impl(EventSerialPort* owner) : q(owner) {}

    EventSerialPort* q;
    Wording wording = DefaultWording;

    // Properties, kept for the next open.
    QString portName = QStringLiteral("COM1");
    DWORD baudRate = 9600;
    int dataBits = 8;
    BYTE parity = serial::NOPARITY;
    BYTE stopBits = serial::ONESTOPBIT;
    FlowControl flow = FlowControl::None;
    bool dtrOnOpen = false, rtsOnOpen = false;
    DWORD inQueue = 2048, outQueue = 2048;
    serial::COMMTIMEOUTS timeouts{serial::MAXDWORD, 0, 0, serial::kDefaultWriteMultiplierMs,
                                  serial::kDefaultWriteConstantMs};

    // The open port; GUI thread only.
    serial::HANDLE handle = serial::INVALID_HANDLE_VALUE;
    bool dtrOn = false, rtsOn = false;  // the lines as we last set them
    // Names the current open; 0 while closed. An event posted for an earlier
    // open is dropped.
    std::uint64_t connection = 0;
    std::uint64_t opens = 0;

    // Watcher and its hand-over to the GUI thread.
    std::thread watcher;
    int cancel[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable handled;
    bool stopping = false;
    std::uint64_t posted = 0, acked = 0;

    PortError makeError(PortOperation operation, DWORD code, const QString& systemText) const {
        return PortError(operation, code, systemText, wording(operation, code, systemText));
    }
    // The error of the call that just failed; taken before anything can change it.
    PortError lastError(PortOperation operation) const {
        const DWORD code = serial::GetLastError();
        return makeError(operation, code, SystemText(serial::LastErrorText()));
    }
    // A failed call: a device that has gone takes the port down and ends the
    // command quietly, as its loss is reported once already; anything else is
    // the operation's error.
    [[noreturn]] void fail(PortOperation operation) {
        const DWORD code = serial::GetLastError();
        if (handle && serial::IsDeviceGone(code)) {
            lose(code);
            throw QuietAbort();
        }
        throw lastError(operation);
    }
    void requireOpen(PortOperation operation) {
        if (handle) return;
        serial::SetLastError(EBADF);
        fail(operation);
    }

    serial::DCB buildDcb(bool dtr, bool rts) const;
    template <class T>
    void changeLine(T& field, T value);

    void startWatcher();
    void stopWatcher();
    void closeCancel();
    void teardown();
    void lose(DWORD code);

    // Watcher thread.
    void watch(serial::HANDLE h, int cancelFd, std::uint64_t forConnection);
    bool deliver(std::uint64_t forConnection, Event event, bool state);
    bool deliverLine(std::uint64_t forConnection, Event event, DWORD changes, bool level);
    void postLost(std::uint64_t forConnection, DWORD code);
    bool stopRequested() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // GUI thread.
    void dispatch(std::uint64_t forConnection, std::uint64_t seq, Event event, bool state);
    void acknowledge(std::uint64_t seq);
};

serial::DCB EventSerialPort::Impl::buildDcb(bool dtr, bool rts) const {
    using serial::DcbFlag;
    serial::DCB dcb{};
    dcb.DCBlength = sizeof(serial::DCB);
    dcb.BaudRate = baudRate;
    serial::DcbSet(dcb, DcbFlag::fBinary, 1);
    serial::DcbSet(dcb, DcbFlag::fParity, parity != serial::NOPARITY ? 1 : 0);
    serial::DcbSet(dcb, DcbFlag::fDtrControl,
                   dtr ? serial::DTR_CONTROL_ENABLE : serial::DTR_CONTROL_DISABLE);
    serial::DcbSet(dcb, DcbFlag::fRtsControl,
                   rts ? serial::RTS_CONTROL_ENABLE : serial::RTS_CONTROL_DISABLE);
    switch (flow) {
        case FlowControl::None:
            break;
        case FlowControl::Hardware:
            serial::DcbSet(dcb, DcbFlag::fOutxCtsFlow, 1);
            serial::DcbSet(dcb, DcbFlag::fRtsControl, serial::RTS_CONTROL_HANDSHAKE);
            break;
        case FlowControl::Software:
            serial::DcbSet(dcb, DcbFlag::fOutX, 1);
            serial::DcbSet(dcb, DcbFlag::fInX, 1);
            break;
    }
    const auto limit = static_cast<serial::WORD>(std::min<DWORD>(inQueue / 4, 0xFFFF));
    dcb.XonLim = limit;
    dcb.XoffLim = limit;
    dcb.ByteSize = static_cast<BYTE>(dataBits);
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.XonChar = kXon;
    dcb.XoffChar = kXoff;
    return dcb;
}

// A line property: stored when closed, applied at once when open; a refused
// value is taken back so that the property still says what the line does.
template <class T>
void EventSerialPort::Impl::changeLine(T& field, T value) {
    if (field == value) return;
    const T old = field;
    field = value;
    if (!handle) return;
    serial::DCB dcb = buildDcb(dtrOn, rtsOn);
    if (serial::SetCommState(handle, &dcb)) return;
    const DWORD code = serial::GetLastError();
    field = old;
    if (serial::IsDeviceGone(code)) fail(PortOperation::SetState);
    const PortError error = lastError(PortOperation::SetState);
    dcb = buildDcb(dtrOn, rtsOn);
    serial::SetCommState(handle, &dcb);
    throw error;
}

void EventSerialPort::Impl::startWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = false;
    }
    watcher = std::thread(
        [this, h = handle, cancelFd = cancel[0], c = connection] { watch(h, cancelFd, c); });
}

void EventSerialPort::Impl::stopWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    // Wakes a watcher waiting for a handler as well as one waiting for the port.
    handled.notify_all();
    if (cancel[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(cancel[1], &byte, 1);
    }
    if (watcher.joinable()) watcher.join();
    closeCancel();
}

void EventSerialPort::Impl::closeCancel() {
    for (int& end : cancel) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

// Everything close() does short of the after-close event. It never throws:
// a device that is already gone must still end up closed and free.
void EventSerialPort::Impl::teardown() {
    if (!handle) return;
    stopWatcher();
    serial::EscapeCommFunction(handle, serial::CLRDTR);
    serial::EscapeCommFunction(handle, serial::CLRRTS);
    // Only input is thrown away: a write has returned, so its bytes are the
    // user's and still go out, as far as the line lets them by the deadline.
    serial::PurgeComm(handle, serial::PURGE_RXABORT | serial::PURGE_RXCLEAR);
    serial::CloseHandle(handle);
    handle = serial::INVALID_HANDLE_VALUE;
    connection = 0;
}

// The one way a vanished device is handled, whoever met it first.
void EventSerialPort::Impl::lose(DWORD code) {
    if (!handle) return;
    const PortError error =
        makeError(PortOperation::Lost, code, SystemText(serial::SystemErrorText(code)));
    teardown();
    QPointer<EventSerialPort> alive(q);
    EventSerialPort* owner = q;
    {
        DeferErrorDisplay deferred;
        Guard([&] { emit owner->portLost(error); });
        if (alive) Guard([&] { emit owner->afterClose(); });
    }
    // After the event, so that nothing waits on the user reading it.
    const QString text = error.message();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [text] { Guard([&] { ShowError(text); }); },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The watcher. It waits in the serial layer and hands over what it saw;
// everything else about the port belongs to the GUI thread.

void EventSerialPort::Impl::watch(serial::HANDLE h, int cancelFd, std::uint64_t forConnection) {
    for (;;) {
        serial::CommEvents e;
        const bool ok = serial::WaitCommEvent(h, &e, -1, cancelFd);
        if (stopRequested()) return;
        if (!ok) {
            // The port is no use any more, whatever the reason: it goes the lost way.
            postLost(forConnection, serial::GetLastError());
            return;
        }
        const bool cts = e.modemStatus & serial::MS_CTS_ON, dsr = e.modemStatus & serial::MS_DSR_ON,
                   rlsd = e.modemStatus & serial::MS_RLSD_ON;
        if (!deliverLine(forConnection, Event::Cts, e.ctsChanges, cts) ||
            !deliverLine(forConnection, Event::Dsr, e.dsrChanges, dsr) ||
            !deliverLine(forConnection, Event::Rlsd, e.rlsdChanges, rlsd))
            return;
        if ((e.events & serial::EV_RXCHAR) && !deliver(forConnection, Event::Rx, false)) return;
    }
}

// Each counted transition as its own event, the states alternating so that
// the last one is the line's level now.
bool EventSerialPort::Impl::deliverLine(std::uint64_t forConnection, Event event, DWORD changes,
                                        bool level) {
    if (changes > kMostChangesPerWait) changes = kMostChangesPerWait - (changes & 1 ? 1 : 0);
    for (DWORD i = 0; i < changes; ++i) {
        const bool state = ((changes - 1 - i) & 1) ? !level : level;
        if (!deliver(forConnection, event, state)) return false;
    }
    return true;
}

// Hands one event to the GUI thread and waits until its handler has returned.
// False when the port is being closed meanwhile.
bool EventSerialPort::Impl::deliver(std::uint64_t forConnection, Event event, bool state) {
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        seq = ++posted;
    }
    EventSerialPort* owner = q;
    QMetaObject::invokeMethod(
        q,
        [owner, forConnection, seq, event, state] {
            owner->d->dispatch(forConnection, seq, event, state);
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    handled.wait(lock, [&] { return stopping || acked >= seq; });
    return !stopping;
}

void EventSerialPort::Impl::postLost(std::uint64_t forConnection, DWORD code) {
    EventSerialPort* owner = q;
    QMetaObject::invokeMethod(
        q,
        [owner, forConnection, code] {
            if (owner->d->connection == forConnection) owner->d->lose(code);
        },
        Qt::QueuedConnection);
}

void EventSerialPort::Impl::acknowledge(std::uint64_t seq) {
    {
        std::lock_guard lock(mutex);
        acked = std::max(acked, seq);
    }
    handled.notify_all();
}

void EventSerialPort::Impl::dispatch(std::uint64_t forConnection, std::uint64_t seq, Event event,
                                     bool state) {
    if (forConnection != connection || !handle) return;  // posted for an open since ended
    QPointer<EventSerialPort> alive(q);
    EventSerialPort* owner = q;
    // A handler's error is shown once the watcher has its answer, so line
    // changes and a hang-up are still seen while the box is open.
    DeferErrorDisplay deferred;
    switch (event) {
        case Event::Rx: {
            // The count is taken here, just before the handler, so it is never 0.
            serial::COMSTAT stat{};
            if (!serial::ClearCommError(handle, nullptr, &stat)) {
                if (serial::IsDeviceGone(serial::GetLastError())) lose(serial::GetLastError());
                break;
            }
            if (stat.cbInQue == 0) break;
            Guard([&] { emit owner->rxChar(static_cast<int>(stat.cbInQue)); });
            break;
        }
        case Event::Cts:
            Guard([&] { emit owner->ctsChanged(state); });
            break;
        case Event::Dsr:
            Guard([&] { emit owner->dsrChanged(state); });
            break;
        case Event::Rlsd:
            Guard([&] { emit owner->rlsdChanged(state); });
            break;
    }
    if (!alive) return;  // a handler deleted the port; its watcher is gone with it
    acknowledge(seq);
}

// ---------------------------------------------------------------------------

EventSerialPort::EventSerialPort(QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this)) {}

EventSerialPort::~EventSerialPort() { d->teardown(); }

void EventSerialPort::setWording(Wording wording) {
    d->wording = wording ? std::move(wording) : DefaultWording;
}

void EventSerialPort::setPortName(const QString& name) { d->portName = name; }
QString EventSerialPort::portName() const { return d->portName; }
void EventSerialPort::setBaudRate(DWORD baud) { d->changeLine(d->baudRate, baud); }
DWORD EventSerialPort::baudRate() const { return d->baudRate; }
void EventSerialPort::setDataBits(int bits) { d->changeLine(d->dataBits, bits); }
int EventSerialPort::dataBits() const { return d->dataBits; }
void EventSerialPort::setParity(BYTE parity) { d->changeLine(d->parity, parity); }
BYTE EventSerialPort::parity() const { return d->parity; }
void EventSerialPort::setStopBits(BYTE stopBits) { d->changeLine(d->stopBits, stopBits); }
BYTE EventSerialPort::stopBits() const { return d->stopBits; }
void EventSerialPort::setFlowControl(FlowControl flow) { d->changeLine(d->flow, flow); }
FlowControl EventSerialPort::flowControl() const { return d->flow; }

void EventSerialPort::setLinesOnOpen(bool dtr, bool rts) {
    d->dtrOnOpen = dtr;
    d->rtsOnOpen = rts;
}

void EventSerialPort::setQueueSizes(DWORD in, DWORD out) {
    if (in == d->inQueue && out == d->outQueue) return;
    if (d->handle && !serial::SetupComm(d->handle, in, out)) d->fail(PortOperation::SetQueues);
    d->inQueue = in;
    d->outQueue = out;
}

void EventSerialPort::setTimeouts(const serial::COMMTIMEOUTS& timeouts) {
    const serial::COMMTIMEOUTS& t = d->timeouts;
    if (t.ReadIntervalTimeout == timeouts.ReadIntervalTimeout &&
        t.ReadTotalTimeoutMultiplier == timeouts.ReadTotalTimeoutMultiplier &&
        t.ReadTotalTimeoutConstant == timeouts.ReadTotalTimeoutConstant &&
        t.WriteTotalTimeoutMultiplier == timeouts.WriteTotalTimeoutMultiplier &&
        t.WriteTotalTimeoutConstant == timeouts.WriteTotalTimeoutConstant)
        return;
    if (d->handle && !serial::SetCommTimeouts(d->handle, &timeouts))
        d->fail(PortOperation::SetTimeouts);
    d->timeouts = timeouts;
}

serial::COMMTIMEOUTS EventSerialPort::timeouts() const { return d->timeouts; }

bool EventSerialPort::connected() const { return d->handle != serial::INVALID_HANDLE_VALUE; }

std::uint64_t EventSerialPort::connection() const { return d->connection; }

bool EventSerialPort::pumpEvents(QEventLoop::ProcessEventsFlags flags) {
    const std::uint64_t before = d->connection;
    QPointer<EventSerialPort> alive(this);
    QCoreApplication::processEvents(flags);
    return alive && before != 0 && d->connection == before;
}

void EventSerialPort::open() {
    if (d->handle) {
        // The device is ours already; a second open would only be refused by it.
        serial::SetLastError(EBUSY);
        d->fail(PortOperation::Open);
    }
    const QByteArray name = d->portName.toLocal8Bit();
    const serial::HANDLE h = serial::CreateFileA(name.constData());
    if (h == serial::INVALID_HANDLE_VALUE) d->fail(PortOperation::Open);

    // From here on a failure gives the device back before it is reported.
    const auto failOpen = [&](PortOperation operation) {
        const PortError error = d->lastError(operation);
        d->closeCancel();
        serial::CloseHandle(h);
        throw error;
    };
    if (!serial::SetupComm(h, d->inQueue, d->outQueue)) failOpen(PortOperation::SetQueues);
    const serial::DCB dcb = d->buildDcb(d->dtrOnOpen, d->rtsOnOpen);
    if (!serial::SetCommState(h, &dcb)) failOpen(PortOperation::SetState);
    if (!serial::SetCommTimeouts(h, &d->timeouts)) failOpen(PortOperation::SetTimeouts);
    if (!serial::PurgeComm(h, serial::kPurgeAll)) failOpen(PortOperation::Purge);
    // Set before open() returns: a change right after it is a change.
    if (!serial::SetCommMask(h, kWatchedEvents)) failOpen(PortOperation::ModemStatus);
    if (::pipe2(d->cancel, O_CLOEXEC | O_NONBLOCK) != 0) {
        serial::SetLastError(static_cast<DWORD>(errno));
        failOpen(PortOperation::Open);
    }

    d->handle = h;
    d->dtrOn = d->dtrOnOpen;
    d->rtsOn = d->rtsOnOpen;
    d->connection = ++d->opens;
    try {
        d->startWatcher();
    } catch (const std::system_error& e) {
        serial::SetLastError(static_cast<DWORD>(e.code().value()));
        const PortError error = d->lastError(PortOperation::Open);
        d->teardown();
        throw error;
    }
    emit afterOpen();
}

void EventSerialPort::close() {
    if (!d->handle) return;
    d->teardown();
    emit afterClose();
}

DWORD EventSerialPort::write(const void* data, DWORD count) {
    d->requireOpen(PortOperation::Write);
    DWORD written = 0;
    if (!serial::WriteFile(d->handle, data, count, &written)) d->fail(PortOperation::Write);
    return written;
}

DWORD EventSerialPort::read(void* data, DWORD count) {
    d->requireOpen(PortOperation::Read);
    // Never more than is waiting, so the call returns at once whatever the
    // read time-outs say.
    const DWORD n = std::min(count, inputCount());
    if (n == 0) return 0;
    DWORD got = 0;
    if (!serial::ReadFile(d->handle, data, n, &got)) d->fail(PortOperation::Read);
    return got;
}

bool EventSerialPort::drain() {
    d->requireOpen(PortOperation::Write);
    bool drained = false;
    if (!serial::DrainOutput(d->handle, &drained)) d->fail(PortOperation::Write);
    return drained;
}

DWORD EventSerialPort::readWithin(void* data, DWORD count, int withinMs) {
    d->requireOpen(PortOperation::Read);
    DWORD got = 0;
    if (!serial::ReadFileWithin(d->handle, data, count, &got,
                                static_cast<DWORD>(std::max(0, withinMs))))
        d->fail(PortOperation::Read);
    return got;
}

bool EventSerialPort::writeChar(char c, int deadlineMs) {
    d->requireOpen(PortOperation::Write);
    DWORD written = 0;
    if (!serial::WriteFileWithin(d->handle, &c, 1, &written,
                                 static_cast<DWORD>(std::max(1, deadlineMs))))
        d->fail(PortOperation::Write);
    return written == 1;
}

DWORD EventSerialPort::inputCount() {
    d->requireOpen(PortOperation::ClearError);
    DWORD errors = 0;
    serial::COMSTAT stat{};
    if (!serial::ClearCommError(d->handle, &errors, &stat)) d->fail(PortOperation::ClearError);
    return stat.cbInQue;
}

void EventSerialPort::purge(DWORD flags) {
    d->requireOpen(PortOperation::Purge);
    if (!serial::PurgeComm(d->handle, flags)) d->fail(PortOperation::Purge);
}

void EventSerialPort::setDtr(bool on) {
    d->requireOpen(PortOperation::Escape);
    if (!serial::EscapeCommFunction(d->handle, on ? serial::SETDTR : serial::CLRDTR))
        d->fail(PortOperation::Escape);
    d->dtrOn = on;
}

void EventSerialPort::setRts(bool on) {
    d->requireOpen(PortOperation::Escape);
    if (!serial::EscapeCommFunction(d->handle, on ? serial::SETRTS : serial::CLRRTS))
        d->fail(PortOperation::Escape);
    d->rtsOn = on;
}

DWORD EventSerialPort::modemStatus() {
    d->requireOpen(PortOperation::ModemStatus);
    DWORD status = 0;
    if (!serial::GetCommModemStatus(d->handle, &status)) d->fail(PortOperation::ModemStatus);
    return status;
}

QStringList AvailablePorts(std::error_code* error) {
    std::error_code ignored;
    QStringList ports;
    for (const std::string& name : serial::ListSerialPorts(error ? *error : ignored)) {
        ports << QString::fromStdString(name);
    }
    return ports;
}

}  // namespace ui
