// Opening, closing and configuring a port: the Windows comm calls that do not
// move data.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "dcb_termios.h"
#include "port_internal.h"

namespace serial {

using detail::Acquire;
using detail::Fail;
using detail::FailErrno;
using detail::Lines;

Port::~Port() {
    // Runs when the last call holding the port returns; that call may have
    // just failed, so errno is its result and must survive.
    const int saved = errno;
    if (fd >= 0) {
        // A pty slave kept open elsewhere would otherwise stay exclusive for
        // everyone but root. Only the holder clears it: a refused second open
        // must not unlock the first one's port.
        if (exclusive) ioctl(fd, TIOCNXCL);
        close(fd);
    }
    errno = saved;
}

namespace detail {
namespace {

std::mutex gHandlesMutex;
std::unordered_map<Port*, std::shared_ptr<Port>>& Handles() {
    static auto* handles = new std::unordered_map<Port*, std::shared_ptr<Port>>;
    return *handles;
}

}  // namespace

std::shared_ptr<Port> Find(HANDLE h) {
    if (!h) return nullptr;
    std::lock_guard lock(gHandlesMutex);
    const auto it = Handles().find(h);
    return it != Handles().end() ? it->second : nullptr;
}

std::shared_ptr<Port> Acquire(HANDLE h) {
    auto port = Find(h);
    if (!port) Fail(EBADF);
    return port;
}

HANDLE Register(std::shared_ptr<Port> port) {
    std::lock_guard lock(gHandlesMutex);
    Port* h = port.get();
    Handles().emplace(h, std::move(port));
    return h;
}

std::shared_ptr<Port> Unregister(HANDLE h) {
    std::lock_guard lock(gHandlesMutex);
    const auto it = h ? Handles().find(h) : Handles().end();
    if (it == Handles().end()) return nullptr;
    auto port = std::move(it->second);
    Handles().erase(it);
    return port;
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

bool ApplyModemLine(int fd, int bit, DWORD control) {
    // Handshake and toggle leave the line to the driver or to WriteFile;
    // toggle starts with RTS dropped, as the line idles between writes.
    if (control == 2) return true;
    return Lines().setModemBits(fd, bit, control == 1);
}

}  // namespace

HANDLE CreateFileA(const char* portName) {
    if (!portName) {
        Fail(EINVAL, "no port name");
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ResolvePortName(portName);
    if (path.empty() || path[0] != '/') {
        Fail(ENOENT, "'" + std::string(portName) + "' names no serial port");
        return INVALID_HANDLE_VALUE;
    }
    auto port = std::make_shared<Port>();
    port->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port->fd < 0) {
        FailErrno(path);
        return INVALID_HANDLE_VALUE;
    }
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
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, ispeed);
    cfsetospeed(&t, ospeed);
    if (tcsetattr(port->fd, TCSANOW, &t) != 0) {
        FailErrno(path);
        return INVALID_HANDLE_VALUE;
    }
    port->state.dcb = InitialDcb();
    port->state.haveBaseline = Lines().getCounters(port->fd, &port->state.baseline);
    return detail::Register(std::move(port));
}

bool CloseHandle(HANDLE h) {
    if (!detail::Unregister(h)) return Fail(EBADF);
    return true;
}

bool GetCommState(HANDLE h, DCB* dcb) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!dcb) return Fail(EINVAL, "no DCB");
    termios t{};
    if (tcgetattr(port->fd, &t) != 0) return FailErrno();
    DWORD baud = 0;
    if (!detail::ReadLineSpeed(port->fd, &baud)) baud = SpeedFromTermios(t);
    DCB out;
    {
        std::lock_guard lock(port->mutex);
        out = port->state.dcb;
    }
    detail::TermiosToDcb(t, &out);
    out.BaudRate = baud;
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
        errno = err;
    };
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        restore();
        return FailErrno();
    }
    if (!standard && !detail::WriteArbitrarySpeed(fd, dcb->BaudRate)) {
        restore();
        return FailErrno("the driver refused " + std::to_string(dcb->BaudRate) + " baud");
    }
    if (!ApplyModemLine(fd, TIOCM_DTR, DcbGet(*dcb, DcbFlag::fDtrControl)) ||
        !ApplyModemLine(fd, TIOCM_RTS,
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
    // Every transfer here is synchronous, so there is never one to abort.
    if ((flags & PURGE_RXCLEAR) && tcflush(port->fd, TCIFLUSH) != 0) return FailErrno();
    if ((flags & PURGE_TXCLEAR) && tcflush(port->fd, TCOFLUSH) != 0) return FailErrno();
    if (flags & PURGE_RXCLEAR) {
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
    const bool counted = Lines().getCounters(fd, &now);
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
            ok = Lines().setModemBits(fd, TIOCM_RTS, true);
            break;
        case CLRRTS:
            ok = Lines().setModemBits(fd, TIOCM_RTS, false);
            break;
        case SETDTR:
            ok = Lines().setModemBits(fd, TIOCM_DTR, true);
            break;
        case CLRDTR:
            ok = Lines().setModemBits(fd, TIOCM_DTR, false);
            break;
        case RESETDEV:
            break;  // printer ports only; a serial port has nothing to reset
        case SETBREAK:
            ok = Lines().setBreak(fd, true);
            break;
        case CLRBREAK:
            ok = Lines().setBreak(fd, false);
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
    if (!Lines().getModemBits(port->fd, &bits)) return FailErrno();
    DWORD s = 0;
    if (bits & TIOCM_CTS) s |= MS_CTS_ON;
    if (bits & TIOCM_DSR) s |= MS_DSR_ON;
    if (bits & TIOCM_RNG) s |= MS_RING_ON;
    if (bits & TIOCM_CAR) s |= MS_RLSD_ON;
    *status = s;
    return true;
}

bool FlushFileBuffers(HANDLE h) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (tcdrain(port->fd) != 0) return FailErrno();
    return true;
}

int NativeDescriptor(HANDLE h) {
    const auto port = detail::Find(h);
    return port ? port->fd : -1;
}

}  // namespace serial
