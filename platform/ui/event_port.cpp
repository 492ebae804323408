#include "event_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// How often the watcher looks at the modem lines, and how soon it notices
// bytes that a handler left alone.
constexpr int kWatchPeriodMs = 25;
constexpr DWORD kPurgeAll =
    serial::PURGE_TXABORT | serial::PURGE_RXABORT | serial::PURGE_TXCLEAR | serial::PURGE_RXCLEAR;
constexpr char kXon = 0x11, kXoff = 0x13;

QString SystemText(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
}

QString DefaultWording(PortOperation operation, DWORD, const QString& systemText) {
    return QStringLiteral("%1 failed: %2").arg(PortOperationName(operation), systemText);
}

// Errors that mean the device itself is gone, not that one call was refused.
bool DeviceGone(int code) { return code == EIO || code == ENXIO || code == ENODEV; }

bool BytesWaiting(int fd, int* count) { return ::ioctl(fd, FIONREAD, count) == 0; }

}  // namespace

QString PortOperationName(PortOperation operation) {
    switch (operation) {
        case PortOperation::Open:
            return QStringLiteral("CreateFile");
        case PortOperation::SetState:
            return QStringLiteral("SetCommState");
        case PortOperation::SetQueues:
            return QStringLiteral("SetupComm");
        case PortOperation::SetTimeouts:
            return QStringLiteral("SetCommTimeouts");
        case PortOperation::Purge:
            return QStringLiteral("PurgeComm");
        case PortOperation::Write:
            return QStringLiteral("WriteFile");
        case PortOperation::Read:
            return QStringLiteral("ReadFile");
        case PortOperation::ClearError:
            return QStringLiteral("ClearCommError");
        case PortOperation::ModemStatus:
            return QStringLiteral("GetCommModemStatus");
        case PortOperation::Escape:
            return QStringLiteral("EscapeCommFunction");
        case PortOperation::Lost:
            return QStringLiteral("Port watch");
    }
    return QStringLiteral("Port operation");
}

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
    serial::COMMTIMEOUTS timeouts{serial::MAXDWORD, 0, 0, 0, 0};

    // The open port; GUI thread only.
    serial::HANDLE handle = serial::INVALID_HANDLE_VALUE;
    int fd = -1;
    bool dtrOn = false, rtsOn = false;  // the lines as we last set them
    // Counts opens, so that an event posted for a port since closed is dropped.
    std::uint64_t session = 0;
    // Moves whenever input is read or purged on the GUI thread: tells whether
    // a receive handler took anything.
    std::uint64_t inputTaken = 0;

    // Watcher and its hand-over to the GUI thread.
    std::thread watcher;
    int wake[2] = {-1, -1};
    std::mutex mutex;
    std::condition_variable handled;
    bool stopping = false;
    std::uint64_t posted = 0, acked = 0;
    bool rxConsumed = false;

    PortError makeError(PortOperation operation, DWORD code, const QString& systemText) const {
        return PortError(operation, code, systemText, wording(operation, code, systemText));
    }
    // The error of the call that just failed; taken before anything can change it.
    PortError lastError(PortOperation operation) const {
        const DWORD code = serial::GetLastError();
        return makeError(operation, code, SystemText(serial::LastErrorText()));
    }
    [[noreturn]] void fail(PortOperation operation) const { throw lastError(operation); }
    void requireOpen(PortOperation operation) const {
        if (handle) return;
        serial::SetLastError(EBADF);
        fail(operation);
    }

    serial::DCB buildDcb(bool dtr, bool rts) const;
    template <class T>
    void changeLine(T& field, T value);

    void startWatcher();
    void stopWatcher();
    void teardown();

    // Watcher thread.
    void watch(serial::HANDLE h, int portFd, int wakeFd, std::uint64_t forSession, bool haveLines,
               DWORD lines);
    bool deliver(std::uint64_t forSession, Event event, bool state, bool* consumed);
    void postLost(std::uint64_t forSession, DWORD code);
    bool stopRequested() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // GUI thread.
    void dispatch(std::uint64_t forSession, std::uint64_t seq, Event event, bool state);
    void handleLost(std::uint64_t forSession, DWORD code);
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
    const PortError error = lastError(PortOperation::SetState);
    field = old;
    dcb = buildDcb(dtrOn, rtsOn);
    serial::SetCommState(handle, &dcb);
    throw error;
}

void EventSerialPort::Impl::startWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = false;
    }
    // The lines as they are when open() returns: a change right after it is a change.
    DWORD lines = 0;
    const bool haveLines = serial::GetCommModemStatus(handle, &lines);
    watcher = std::thread([this, h = handle, portFd = fd, wakeFd = wake[0], s = session, haveLines,
                           lines] { watch(h, portFd, wakeFd, s, haveLines, lines); });
}

void EventSerialPort::Impl::stopWatcher() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    // Wakes a watcher waiting for a handler as well as one sitting in poll().
    handled.notify_all();
    if (wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    }
    if (watcher.joinable()) watcher.join();
    for (int& end : wake) {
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
    // user's and must still reach the line.
    serial::PurgeComm(handle, serial::PURGE_RXABORT | serial::PURGE_RXCLEAR);
    serial::CloseHandle(handle);
    handle = serial::INVALID_HANDLE_VALUE;
    fd = -1;
    ++session;
}

// ---------------------------------------------------------------------------
// The watcher. It sees only the descriptor, the wake pipe and the modem
// lines; everything else about the port belongs to the GUI thread.

void EventSerialPort::Impl::watch(serial::HANDLE h, int portFd, int wakeFd,
                                  std::uint64_t forSession, bool haveLines, DWORD lines) {
    bool announce = false;
    // Bytes a handler looked at and left: not announced again until more arrive.
    bool quiet = false;
    int quietCount = 0;

    for (;;) {
        pollfd fds[2] = {{portFd, static_cast<short>(quiet ? 0 : POLLIN), 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, announce ? 0 : kWatchPeriodMs) < 0 && errno != EINTR) {
            fds[0].revents = fds[1].revents = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPeriodMs));
        }
        if (stopRequested()) return;

        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            postLost(forSession, EIO);
            return;
        }
        if (fds[0].revents & POLLIN) announce = true;
        if (quiet) {
            int waiting = 0;
            if (!BytesWaiting(portFd, &waiting)) {
                if (DeviceGone(errno)) {
                    postLost(forSession, static_cast<DWORD>(errno));
                    return;
                }
            } else if (waiting > quietCount) {
                announce = true;
            } else {
                quietCount = waiting;  // the program read some outside a handler
            }
        }

        DWORD now = 0;
        if (serial::GetCommModemStatus(h, &now)) {
            if (haveLines) {
                const std::pair<DWORD, Event> watched[] = {{serial::MS_CTS_ON, Event::Cts},
                                                           {serial::MS_DSR_ON, Event::Dsr},
                                                           {serial::MS_RLSD_ON, Event::Rlsd}};
                for (const auto& [bit, event] : watched)
                    if ((now ^ lines) & bit)
                        if (!deliver(forSession, event, (now & bit) != 0, nullptr)) return;
            }
            lines = now;
            haveLines = true;
        } else if (DeviceGone(static_cast<int>(serial::GetLastError()))) {
            postLost(forSession, serial::GetLastError());
            return;
        }

        if (announce) {
            announce = false;
            bool consumed = false;
            if (!deliver(forSession, Event::Rx, false, &consumed)) return;
            int waiting = 0;
            if (BytesWaiting(portFd, &waiting) && waiting > 0) {
                // Bytes a handler left behind are offered again at once; if it
                // took nothing, it waits for more rather than being asked again.
                quiet = !consumed;
                quietCount = waiting;
                announce = consumed;
            } else {
                quiet = false;
            }
        }
    }
}

// Hands one event to the GUI thread and waits until its handler has returned.
// False when the port is being closed meanwhile.
bool EventSerialPort::Impl::deliver(std::uint64_t forSession, Event event, bool state,
                                    bool* consumed) {
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        seq = ++posted;
    }
    EventSerialPort* owner = q;
    QMetaObject::invokeMethod(
        q,
        [owner, forSession, seq, event, state] {
            owner->d->dispatch(forSession, seq, event, state);
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    handled.wait(lock, [&] { return stopping || acked >= seq; });
    if (stopping) return false;
    if (consumed) *consumed = rxConsumed;
    return true;
}

void EventSerialPort::Impl::postLost(std::uint64_t forSession, DWORD code) {
    if (stopRequested()) return;
    EventSerialPort* owner = q;
    QMetaObject::invokeMethod(
        q, [owner, forSession, code] { owner->d->handleLost(forSession, code); },
        Qt::QueuedConnection);
}

void EventSerialPort::Impl::dispatch(std::uint64_t forSession, std::uint64_t seq, Event event,
                                     bool state) {
    if (forSession != session || !handle) return;  // posted for a port closed since
    QPointer<EventSerialPort> alive(q);
    EventSerialPort* owner = q;
    bool consumed = false;
    switch (event) {
        case Event::Rx: {
            // The count is taken here, just before the handler, so it is never 0.
            serial::COMSTAT stat{};
            if (!serial::ClearCommError(handle, nullptr, &stat) || stat.cbInQue == 0) break;
            const std::uint64_t takenBefore = inputTaken;
            Guard([&] { emit owner->rxChar(static_cast<int>(stat.cbInQue)); });
            if (!alive) return;  // a handler deleted the port
            consumed = inputTaken != takenBefore;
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
    if (!alive) return;
    {
        std::lock_guard lock(mutex);
        rxConsumed = consumed;
        acked = std::max(acked, seq);
    }
    handled.notify_all();
}

void EventSerialPort::Impl::handleLost(std::uint64_t forSession, DWORD code) {
    if (forSession != session || !handle) return;
    const PortError error =
        makeError(PortOperation::Lost, code, SystemText(serial::SystemErrorText(code)));
    teardown();
    QPointer<EventSerialPort> alive(q);
    EventSerialPort* owner = q;
    Guard([&] { emit owner->portLost(error); });
    if (!alive) return;
    Guard([&] { emit owner->afterClose(); });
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
        for (int& end : d->wake) {
            if (end >= 0) ::close(end);
            end = -1;
        }
        serial::CloseHandle(h);
        throw error;
    };
    if (!serial::SetupComm(h, d->inQueue, d->outQueue)) failOpen(PortOperation::SetQueues);
    const serial::DCB dcb = d->buildDcb(d->dtrOnOpen, d->rtsOnOpen);
    if (!serial::SetCommState(h, &dcb)) failOpen(PortOperation::SetState);
    if (!serial::SetCommTimeouts(h, &d->timeouts)) failOpen(PortOperation::SetTimeouts);
    if (!serial::PurgeComm(h, kPurgeAll)) failOpen(PortOperation::Purge);
    if (::pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        serial::SetLastError(static_cast<DWORD>(errno));
        failOpen(PortOperation::Open);
    }

    d->handle = h;
    d->fd = serial::NativeDescriptor(h);
    d->dtrOn = d->dtrOnOpen;
    d->rtsOn = d->rtsOnOpen;
    ++d->session;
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
    d->inputTaken += got;
    return got;
}

bool EventSerialPort::writeChar(char c, int deadlineMs) {
    d->requireOpen(PortOperation::Write);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, deadlineMs));
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int leftMs = static_cast<int>(std::max<std::int64_t>(0, left));
        pollfd p{d->fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, leftMs);
        if (ready > 0) {
            DWORD written = 0;
            if (!serial::WriteFile(d->handle, &c, 1, &written)) d->fail(PortOperation::Write);
            if (written == 1) return true;
            // The driver has room but the line holds the byte back (flow
            // control): give it a moment instead of asking again at once.
            if (leftMs > 0) ::poll(nullptr, 0, std::min(leftMs, 5));
        } else if (ready < 0 && errno != EINTR) {
            serial::SetLastError(static_cast<DWORD>(errno));
            d->fail(PortOperation::Write);
        }
        if (Clock::now() >= deadline) return false;
    }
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
    if (flags & (serial::PURGE_RXCLEAR | serial::PURGE_RXABORT)) ++d->inputTaken;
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

QStringList AvailablePorts() {
    QStringList ports;
    for (const std::string& name : serial::ListSerialPorts()) ports << QString::fromStdString(name);
    return ports;
}

}  // namespace ui
