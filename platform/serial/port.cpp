// Opening, closing and configuring a port: the Windows comm calls that do not
// move data.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "dcb_termios.h"
#include "native_descriptor.h"
#include "port_internal.h"
#include "prefix_registry.h"
#include "remote_line.h"

namespace serial {

using detail::Acquire;
using detail::Fail;
using detail::FailErrno;

Port::~Port() {
    // Runs when the last call holding the port returns; that call may have
    // just failed, so errno is its result and must survive.
    const int saved = errno;
    if (fd >= 0) {
        // The driver keeps its mode past the close: the next program finds
        // the line as it was before this one.
        if (lowLatencyToUndo) {
            bool wasOn = true;
            lines->setLowLatency(fd, false, &wasOn);
        }
        // A pty slave kept open elsewhere would otherwise stay exclusive for
        // everyone but root. Only the holder clears it: a refused second open
        // must not unlock the first one's port.
        if (exclusive) ioctl(fd, TIOCNXCL);
        close(fd);
        if (lines) lines->closed(fd);
    }
    if (wakeFd >= 0) close(wakeFd);
    errno = saved;
}

namespace detail {
namespace {

// Handles are a slot number and that slot's generation, so a handle kept
// after its close can never reach the port that opens next in its slot.
struct Slot {
    std::shared_ptr<Port> port;
    std::uint32_t generation = 0;
};
constexpr unsigned kSlotBits = 20;
constexpr std::uintptr_t kSlotMask = (std::uintptr_t{1} << kSlotBits) - 1;

std::mutex gHandlesMutex;
std::vector<Slot>& Slots() {
    static auto* slots = new std::vector<Slot>;
    return *slots;
}
std::vector<std::size_t>& FreeSlots() {
    static auto* free = new std::vector<std::size_t>;
    return *free;
}

// The slot a handle names when its generation is still current; with the lock held.
Slot* SlotOf(HANDLE h) {
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    if (value == 0) return nullptr;
    const std::size_t index = (value & kSlotMask) - 1;
    const auto generation = static_cast<std::uint32_t>(value >> kSlotBits);
    auto& slots = Slots();
    if (index >= slots.size() || !slots[index].port || slots[index].generation != generation)
        return nullptr;
    return &slots[index];
}

}  // namespace

std::shared_ptr<Port> Find(HANDLE h) {
    std::lock_guard lock(gHandlesMutex);
    const Slot* slot = SlotOf(h);
    return slot ? slot->port : nullptr;
}

std::shared_ptr<Port> Acquire(HANDLE h) {
    auto port = Find(h);
    if (!port) Fail(EBADF);
    return port;
}

HANDLE Register(std::shared_ptr<Port> port) {
    std::lock_guard lock(gHandlesMutex);
    auto& slots = Slots();
    std::size_t index;
    if (!FreeSlots().empty()) {
        index = FreeSlots().back();
        FreeSlots().pop_back();
    } else {
        index = slots.size();
        slots.emplace_back();
    }
    Slot& slot = slots[index];
    // A generation comes round again only after 2^32 opens of one slot.
    if (++slot.generation == 0) slot.generation = 1;
    slot.port = std::move(port);
    const auto value = (static_cast<std::uintptr_t>(slot.generation) << kSlotBits) | (index + 1);
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<Port> Unregister(HANDLE h) {
    std::lock_guard lock(gHandlesMutex);
    Slot* slot = SlotOf(h);
    if (!slot) return nullptr;
    auto port = std::move(slot->port);
    slot->port.reset();
    FreeSlots().push_back(static_cast<std::size_t>(slot - Slots().data()));
    return port;
}

BlockedTransfer::BlockedTransfer(Port& port) : port_(port) {
    std::lock_guard lock(port_.mutex);
    ++port_.state.blocked;
}

BlockedTransfer::~BlockedTransfer() {
    const int saved = errno;
    std::lock_guard lock(port_.mutex);
    if (--port_.state.blocked == 0 && port_.state.woken) {
        // Everyone the wake was for has left poll: make the descriptor quiet again.
        std::uint64_t count;
        [[maybe_unused]] const ssize_t n = read(port_.wakeFd, &count, sizeof count);
        port_.state.woken = false;
    }
    errno = saved;
}

void WakeBlocked(Port& port) {
    std::lock_guard lock(port.mutex);
    if (port.state.blocked == 0 || port.state.woken) return;
    port.state.woken = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(port.wakeFd, &one, sizeof one);
}

}  // namespace detail

namespace {

DCB InitialDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    DcbSet(dcb, DcbFlag::fBinary, 1);
    // Linux raises DTR and RTS when a port opens.
    DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_ENABLE);
    DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE);
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

// Line speed when termios2 is unavailable: the standard code's rate.
DWORD SpeedFromTermios(const termios& t) {
    static constexpr DWORD kRates[] = {
        50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
        2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
        576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
    const speed_t code = cfgetospeed(&t);
    for (DWORD rate : kRates) {
        speed_t c;
        if (detail::StandardSpeed(rate, &c) && c == code) return rate;
    }
    return 0;
}

bool ApplyModemLine(Port& port, int bit, DWORD control) {
    // Handshake and toggle leave the line to the driver or to WriteFile;
    // toggle starts with RTS dropped, as the line idles between writes.
    if (control == 2) return true;
    return port.lines->setModemBits(port.fd, bit, control == 1);
}

// A device path: the local termios line, through the layer installed now.
bool OpenLocalLine(const std::string& path, detail::OpenedLine* line) {
    auto lines = detail::InstalledLines();
    line->fd = lines->openDevice(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (line->fd < 0) return FailErrno(path);
    line->lines = std::move(lines);
    return true;
}

// Which line a port name opens, by its prefix.
const backends::PrefixRegistry<detail::LineBackend>& LineBackends() {
    static const auto* registry = [] {
        auto* r = new backends::PrefixRegistry<detail::LineBackend>;
        r->set("/", OpenLocalLine);
        r->set(detail::kRemoteScheme, detail::OpenRemoteLine);
        return r;
    }();
    return *registry;
}

}  // namespace

bool detail::ReadLineSettings(int fd, LineLayer::LineSettings* held) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    *held = SettingsIn(t);
    if (!ReadLineSpeed(fd, &held->baud)) held->baud = SpeedFromTermios(t);
    return true;
}

HANDLE CreateFileA(const char* portName) {
    if (!portName) {
        Fail(EINVAL, "no port name");
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ResolvePortName(portName);
    const auto backend = LineBackends().find(path);
    if (!backend) {
        Fail(ENOENT, "'" + std::string(portName) + "' names no serial port");
        return INVALID_HANDLE_VALUE;
    }
    detail::OpenedLine line;
    if (!backend(path, &line)) return INVALID_HANDLE_VALUE;
    auto port = std::make_shared<Port>();
    port->fd = line.fd;
    port->lines = std::move(line.lines);
    termios t{};
    if (tcgetattr(port->fd, &t) != 0) {
        FailErrno(path + " is not a serial device");
        return INVALID_HANDLE_VALUE;
    }
    // flock because root walks past TIOCEXCL; TIOCEXCL for programs that do not flock.
    if (flock(port->fd, LOCK_EX | LOCK_NB) != 0) {
        Fail(errno == EWOULDBLOCK ? EBUSY : errno, path + " is held by another handle");
        return INVALID_HANDLE_VALUE;
    }
    if (ioctl(port->fd, TIOCEXCL) != 0) {
        FailErrno(path);
        return INVALID_HANDLE_VALUE;
    }
    port->exclusive = true;
    const speed_t ispeed = cfgetispeed(&t), ospeed = cfgetospeed(&t);
    cfmakeraw(&t);
    t.c_iflag &= ~(IXOFF | INPCK | IXANY);
    t.c_cflag |= CLOCAL | CREAD;
    // With VMIN 1 an empty non-blocking read fails with EAGAIN, so that only a
    // hang-up reads as end of file. Reads never block: time-outs are ours.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, ispeed);
    cfsetospeed(&t, ospeed);
    if (tcsetattr(port->fd, TCSANOW, &t) != 0) {
        FailErrno(path);
        return INVALID_HANDLE_VALUE;
    }
    port->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (port->wakeFd < 0) {
        FailErrno(path);
        return INVALID_HANDLE_VALUE;
    }
    port->state.dcb = InitialDcb();
    port->lines->opened(port->fd);
    // USB adapters hold received bytes for a timer before they send them up;
    // replies come sooner where the driver can do without it. Where it
    // cannot, the port works as it is.
    bool wasOn = false;
    const int saved = errno;
    port->lowLatencyToUndo = port->lines->setLowLatency(port->fd, true, &wasOn) && !wasOn;
    errno = saved;
    port->state.haveBaseline = port->lines->getCounters(port->fd, &port->state.baseline);
    return detail::Register(std::move(port));
}

std::chrono::nanoseconds CharacterTime(DWORD baudRate, BYTE byteSize, BYTE parity, BYTE stopBits) {
    if (baudRate == 0) return {};
    // In half bits, so that one and a half stop bits count exactly.
    const std::int64_t halfBits = 2 * (1 + std::int64_t{byteSize}) + (parity != NOPARITY ? 2 : 0) +
                                  (stopBits == TWOSTOPBITS    ? 4
                                   : stopBits == ONE5STOPBITS ? 3
                                                              : 2);
    return std::chrono::nanoseconds(halfBits * 500'000'000 / baudRate);
}

namespace {

enum class Drained { Empty, Deadline, Failed };

// A close waits no longer than this for its output, whatever was written.
constexpr auto kCloseDrainLimit = std::chrono::seconds(5);

// Waits for written bytes to leave, but never for a line that flow control
// or a device that stopped reading holds for good: no longer than twice the
// wire time of what was written since the queue was last seen empty, plus a
// second, and no longer than `limit`. The driver's own count is no measure:
// a CDC-ACM device reports whole USB buffers as queued.
Drained WaitDrained(Port& port, std::chrono::nanoseconds limit = std::chrono::nanoseconds::max()) {
    int pending = 0;
    if (!port.lines->pendingOutput(port.fd, &pending)) return Drained::Failed;
    if (pending <= 0) {
        port.txSinceEmpty = 0;
        return Drained::Empty;
    }
    DCB dcb;
    {
        std::lock_guard lock(port.mutex);
        dcb = port.state.dcb;
    }
    const auto character = CharacterTime(dcb.BaudRate, dcb.ByteSize, dcb.Parity, dcb.StopBits);
    // Bounded so that the product stays in range: at 50 bit/s that is years.
    const auto written =
        static_cast<std::int64_t>(std::min<std::uint64_t>(port.txSinceEmpty.load(), 1u << 30));
    const auto own = 2 * character * written + std::chrono::seconds(1);
    const auto until =
        std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(own, limit);
    // The driver tells nobody when its queue empties: look again when what it
    // holds should be out, and at least this often, since a request waits
    // for its own drain before its pause starts.
    constexpr int kDrainCheckMs = 5;
    while (std::chrono::steady_clock::now() < until) {
        const auto due = std::chrono::ceil<std::chrono::milliseconds>(character * pending).count();
        poll(nullptr, 0, static_cast<int>(std::clamp<std::int64_t>(due, 1, kDrainCheckMs)));
        if (!port.lines->pendingOutput(port.fd, &pending)) return Drained::Failed;
        if (pending <= 0) {
            port.txSinceEmpty = 0;
            return Drained::Empty;
        }
    }
    return Drained::Deadline;
}

// Speed 0 drops DTR and RTS. A line without modem lines has none to drop,
// and speed 0 there would only reach whoever reads the line's speed next.
// Nothing here fails the close: the port goes either way.
void HangUp(Port& port, bool drained) {
    const int fd = port.fd;
    LineLayer& lines = *port.lines;
    if (!lines.hasModemLines(fd)) return;
    detail::LineSettings line;
    termios t{};
    if (!lines.readSettings(fd, &line) || tcgetattr(fd, &t) != 0) return;
    cfsetospeed(&t, B0);
    // Once the transmitter has sent its last bytes at the old speed; when
    // they were dropped instead, at once: a device that stopped reading
    // would hold a drain without end.
    if (tcsetattr(fd, drained ? TCSADRAIN : TCSANOW, &t) != 0) return;
    line.baud = 0;
    detail::LineSettings held;
    lines.settingsTaken(fd, line, &held);
}

bool Close(HANDLE h, bool hangUp) {
    const auto port = detail::Unregister(h);
    if (!port) return Fail(EBADF);
    port->closed = true;
    detail::WakeBlocked(*port);
    const int saved = errno;
    // Past the deadline what is left is dropped: the port is going.
    const Drained drained = WaitDrained(*port, kCloseDrainLimit);
    if (drained == Drained::Deadline) port->lines->discardOutput(port->fd);
    if (hangUp) HangUp(*port, drained == Drained::Empty);
    errno = saved;
    // The descriptor closes when the last call still using the port returns.
    return true;
}

}  // namespace

bool DrainOutput(HANDLE h, bool* drained) {
    const auto port = Acquire(h);
    if (!port) return false;
    const Drained result = WaitDrained(*port);
    if (drained) *drained = result == Drained::Empty;
    if (result == Drained::Failed) return FailErrno();
    return true;
}

bool CloseHandle(HANDLE h) { return Close(h, false); }

bool HangUpAndClose(HANDLE h) { return Close(h, true); }

bool GetCommState(HANDLE h, DCB* dcb) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!dcb) return Fail(EINVAL, "no DCB");
    termios t{};
    if (tcgetattr(port->fd, &t) != 0) return FailErrno();
    detail::LineSettings held;
    if (!port->lines->readSettings(port->fd, &held)) return FailErrno();
    DCB out;
    {
        std::lock_guard lock(port->mutex);
        out = port->state.dcb;
    }
    detail::TermiosToDcb(t, &out);
    // Speed and framing in the driver's words.
    detail::PutSettings(held, &out);
    out.BaudRate = held.baud;
    *dcb = out;
    return true;
}

bool SetCommState(HANDLE h, const DCB* dcb) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!dcb) return Fail(EINVAL, "no DCB");
    std::string reason;
    if (!detail::CheckLineSettings(*dcb, &reason)) return Fail(EINVAL, reason);

    const int fd = port->fd;
    termios old{};
    if (tcgetattr(fd, &old) != 0) return FailErrno();
    DWORD oldBaud = 0;
    const bool haveOldBaud = detail::ReadLineSpeed(fd, &oldBaud);
    detail::LineSettings before;
    if (!port->lines->readSettings(fd, &before)) return FailErrno();

    termios t = old;
    detail::DcbToTermios(*dcb, &t);
    speed_t code;
    const bool standard = detail::StandardSpeed(dcb->BaudRate, &code);
    if (standard) cfsetspeed(&t, code);

    // Puts the line back as it was, so a refusal half-way changes nothing.
    const auto restore = [&] {
        const int err = errno;
        tcsetattr(fd, TCSANOW, &old);
        if (haveOldBaud) {
            speed_t oldCode;
            if (!detail::StandardSpeed(oldBaud, &oldCode)) detail::WriteArbitrarySpeed(fd, oldBaud);
        }
        detail::LineSettings ignored;
        port->lines->settingsTaken(fd, before, &ignored);
        errno = err;
    };
    const detail::LineSettings asked = detail::AskedOf(*dcb);
    // What the driver took instead, when it says so.
    const auto untaken = [&] {
        detail::LineSettings held;
        return port->lines->settingsTaken(fd, asked, &held) ? detail::Untaken(asked, held)
                                                            : std::string();
    };
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // The C library reads some changes back itself and fails them with EINVAL.
        const int err = errno;
        const std::string why = err == EINVAL ? untaken() : std::string();
        errno = err;
        restore();
        return FailErrno(why);
    }
    if (!standard && !detail::WriteArbitrarySpeed(fd, dcb->BaudRate)) {
        restore();
        return FailErrno("the driver refused " + std::to_string(dcb->BaudRate) + " baud");
    }
    detail::LineSettings held;
    if (!port->lines->settingsTaken(fd, asked, &held)) {
        restore();
        return FailErrno();
    }
    if (const std::string why = detail::Untaken(asked, held); !why.empty()) {
        restore();
        return Fail(EINVAL, why);
    }
    if (!ApplyModemLine(*port, TIOCM_DTR, DcbGet(*dcb, DcbFlag::fDtrControl)) ||
        !ApplyModemLine(*port, TIOCM_RTS,
                        DcbGet(*dcb, DcbFlag::fRtsControl) == RTS_CONTROL_TOGGLE
                            ? RTS_CONTROL_DISABLE
                            : DcbGet(*dcb, DcbFlag::fRtsControl))) {
        restore();
        return FailErrno("the modem lines could not be set");
    }
    std::lock_guard lock(port->mutex);
    port->state.dcb = *dcb;
    port->state.decoder.reset();
    return true;
}

bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!timeouts) return Fail(EINVAL, "no COMMTIMEOUTS");
    std::lock_guard lock(port->mutex);
    *timeouts = port->state.timeouts;
    return true;
}

bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!timeouts) return Fail(EINVAL, "no COMMTIMEOUTS");
    std::lock_guard lock(port->mutex);
    port->state.timeouts = *timeouts;
    return true;
}

bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (inQueue == 0 || outQueue == 0) return Fail(EINVAL, "a queue size of 0");
    // The tty layer sizes its own buffers; the sizes are kept to be reported back.
    std::lock_guard lock(port->mutex);
    port->state.inQueue = inQueue;
    port->state.outQueue = outQueue;
    return true;
}

bool GetQueueSizes(HANDLE h, DWORD* inQueue, DWORD* outQueue) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!inQueue || !outQueue) return Fail(EINVAL);
    // The tty layer's own buffer is 4 KiB each way.
    constexpr DWORD kDriverQueue = 4096;
    std::lock_guard lock(port->mutex);
    *inQueue = port->state.inQueue ? port->state.inQueue : kDriverQueue;
    *outQueue = port->state.outQueue ? port->state.outQueue : kDriverQueue;
    return true;
}

bool PurgeComm(HANDLE h, DWORD flags) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail(EINVAL, "unknown purge flags");
    // A transfer blocked on another thread ends; this thread's are all done.
    if (flags & (PURGE_RXABORT | PURGE_TXABORT)) {
        if (flags & PURGE_RXABORT) ++port->rxAborts;
        if (flags & PURGE_TXABORT) ++port->txAborts;
        detail::WakeBlocked(*port);
    }
    if ((flags & PURGE_RXCLEAR) && tcflush(port->fd, TCIFLUSH) != 0) return FailErrno();
    if ((flags & PURGE_TXCLEAR) && tcflush(port->fd, TCOFLUSH) != 0) return FailErrno();
    if (flags & PURGE_TXCLEAR) port->txSinceEmpty = 0;
    if (flags & (PURGE_RXCLEAR | PURGE_TXCLEAR))
        port->lines->purged(port->fd, flags & PURGE_RXCLEAR, flags & PURGE_TXCLEAR);
    if (flags & PURGE_RXCLEAR) {
        ++port->rxPurges;
        std::lock_guard lock(port->mutex);
        port->state.decoder.reset();
    }
    return true;
}

bool ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) {
    const auto port = Acquire(h);
    if (!port) return false;
    const int fd = port->fd;
    int inQueue = 0, outQueue = 0;
    if (ioctl(fd, FIONREAD, &inQueue) != 0) return FailErrno();
    // A pty keeps no output queue of its own to count.
    if (ioctl(fd, TIOCOUTQ, &outQueue) != 0) {
        if (errno != ENOTTY && errno != EINVAL) return FailErrno();
        outQueue = 0;
    }
    LineLayer::Counters now;
    const bool counted = port->lines->getCounters(fd, &now);
    DWORD flags = 0;
    {
        std::lock_guard lock(port->mutex);
        if (counted) {
            if (port->state.haveBaseline) flags = detail::ErrorFlags(port->state.baseline, now);
            port->state.baseline = now;
            port->state.haveBaseline = true;
        }
    }
    if (errors) *errors = flags;
    if (stat) {
        stat->Flags = 0;
        stat->cbInQue = static_cast<DWORD>(inQueue);
        stat->cbOutQue = static_cast<DWORD>(outQueue);
    }
    return true;
}

bool EscapeCommFunction(HANDLE h, DWORD function) {
    const auto port = Acquire(h);
    if (!port) return false;
    const int fd = port->fd;
    bool ok = true;
    switch (function) {
        // As if XOFF or XON had arrived: transmission stops or resumes.
        case SETXOFF:
            ok = tcflow(fd, TCOOFF) == 0;
            break;
        case SETXON:
            ok = tcflow(fd, TCOON) == 0;
            break;
        case SETRTS:
            ok = port->lines->setModemBits(fd, TIOCM_RTS, true);
            break;
        case CLRRTS:
            ok = port->lines->setModemBits(fd, TIOCM_RTS, false);
            break;
        case SETDTR:
            ok = port->lines->setModemBits(fd, TIOCM_DTR, true);
            break;
        case CLRDTR:
            ok = port->lines->setModemBits(fd, TIOCM_DTR, false);
            break;
        case RESETDEV:
            break;  // printer ports only; a serial port has nothing to reset
        case SETBREAK:
            ok = port->lines->setBreak(fd, true);
            break;
        case CLRBREAK:
            ok = port->lines->setBreak(fd, false);
            break;
        default:
            return Fail(EINVAL, "unknown function code " + std::to_string(function));
    }
    if (!ok) return FailErrno();
    return true;
}

bool GetCommModemStatus(HANDLE h, DWORD* status) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!status) return Fail(EINVAL);
    int bits = 0;
    if (!port->lines->getModemBits(port->fd, &bits)) return FailErrno();
    *status = detail::ModemStatusBits(bits);
    return true;
}

bool FlushFileBuffers(HANDLE h) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (tcdrain(port->fd) != 0) return FailErrno();
    return true;
}

bool SetCommMask(HANDLE h, DWORD mask) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (mask & ~(EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING))
        return Fail(EINVAL, "unknown event flags");
    LineLayer::Counters lines;
    const bool counted = port->lines->getCounters(port->fd, &lines);
    int bits = 0;
    if (!port->lines->getModemBits(port->fd, &bits)) return FailErrno();
    int waiting = 0;
    if (ioctl(port->fd, FIONREAD, &waiting) != 0) return FailErrno();
    {
        std::lock_guard lock(port->mutex);
        auto& s = port->state;
        s.eventMask = mask;
        s.lineBaseline = lines;
        s.haveLineBaseline = counted;
        s.modemBaseline = detail::ModemStatusBits(bits);
        s.rxBaseline = static_cast<DWORD>(waiting);
        s.rxTakenBaseline = port->rxTaken.load();
        s.rxPurgesBaseline = port->rxPurges.load();
    }
    port->lines->eventMaskSet(port->fd, mask);
    // A wait in progress starts again on the new mask.
    detail::WakeBlocked(*port);
    return true;
}

int NativeDescriptor(HANDLE h) {
    const auto port = detail::Find(h);
    return port ? port->fd : -1;
}

}  // namespace serial
