// ReadFile, WriteFile and TransmitCommChar with the Windows time-out rules,
// over a non-blocking descriptor, poll and a monotonic clock.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>

#include "port_internal.h"

namespace serial {

using detail::Acquire;
using detail::Fail;
using detail::FailErrno;
using detail::Lines;

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

// Beyond this a time-out is as good as none, and the clock arithmetic stays in range.
constexpr std::uint64_t kForeverMs = std::uint64_t{1} << 40;

Deadline After(Clock::time_point from, std::uint64_t ms) {
    if (ms >= kForeverMs) return std::nullopt;
    return from + std::chrono::milliseconds(ms);
}

Deadline Earlier(Deadline a, Deadline b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// poll's time-out for a deadline: -1 for none, rounded up so poll never wakes early.
int PollTimeout(Deadline until) {
    if (!until) return -1;
    const auto left = *until - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

bool Passed(Deadline until) { return until && Clock::now() >= *until; }

struct Snapshot {
    DCB dcb;
    COMMTIMEOUTS timeouts;
};

Snapshot Take(Port& port) {
    std::lock_guard lock(port.mutex);
    return {port.state.dcb, port.state.timeouts};
}

// With fAbortOnError, a line error the program has not yet collected with
// ClearCommError stops every transfer.
bool AbortPending(Port& port, const DCB& dcb) {
    if (!DcbGet(dcb, DcbFlag::fAbortOnError)) return false;
    LineLayer::Counters now;
    if (!Lines().getCounters(port.fd, &now)) return false;
    std::lock_guard lock(port.mutex);
    return port.state.haveBaseline && detail::ErrorFlags(port.state.baseline, now) != 0;
}

constexpr const char* kAbortText = "a line error stopped the transfer; ClearCommError resumes it";

// Writes with the port's write time-outs; *written follows the progress.
bool WriteBytes(Port& port, const std::uint8_t* data, DWORD count, DWORD* written) {
    const Snapshot s = Take(port);
    if (AbortPending(port, s.dcb)) return Fail(EIO, kAbortText);
    const int fd = port.fd;
    const std::uint64_t totalMs = std::uint64_t{s.timeouts.WriteTotalTimeoutMultiplier} * count +
                                  s.timeouts.WriteTotalTimeoutConstant;
    const Deadline deadline = totalMs ? After(Clock::now(), totalMs) : std::nullopt;
    const bool toggle = DcbGet(s.dcb, DcbFlag::fRtsControl) == RTS_CONTROL_TOGGLE;
    const bool dsrFlow = DcbGet(s.dcb, DcbFlag::fOutxDsrFlow) != 0;
    // DSR is a level, not an event: look again this often while it holds us.
    constexpr int kDsrRecheckMs = 5;

    if (toggle && !Lines().setModemBits(fd, TIOCM_RTS, true)) return FailErrno();
    int err = 0;
    DWORD done = 0;
    while (done < count) {
        if (dsrFlow) {
            int bits = 0;
            if (!Lines().getModemBits(fd, &bits)) {
                err = errno;
                break;
            }
            if (!(bits & TIOCM_DSR)) {
                if (Passed(deadline)) break;
                const int t = PollTimeout(deadline);
                poll(nullptr, 0, t < 0 ? kDsrRecheckMs : std::min(t, kDsrRecheckMs));
                continue;
            }
        }
        const ssize_t n = write(fd, data + done, count - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
            *written = done;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            err = errno;
            break;
        }
        // The driver's queue is full: wait for room, within the deadline.
        if (Passed(deadline)) break;
        int t = PollTimeout(deadline);
        if (dsrFlow) t = t < 0 ? kDsrRecheckMs : std::min(t, kDsrRecheckMs);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, t) < 0 && errno != EINTR) {
            err = errno;
            break;
        }
    }
    if (toggle) {
        // RTS may drop only once the last stop bit has left the wire.
        const int saved = errno;
        tcdrain(fd);
        if (!Lines().setModemBits(fd, TIOCM_RTS, false) && !err) err = errno;
        errno = saved;
    }
    if (err) return Fail(err);
    return true;
}

}  // namespace

namespace {

bool ReadBytes(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD sliceMs,
               const std::function<bool()>* keepWaiting) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!read) return Fail(EINVAL, "no place for the count read");
    if (!buffer && toRead) return Fail(EINVAL, "no buffer");
    *read = 0;
    if (toRead == 0) return true;
    const Snapshot s = Take(*port);
    if (AbortPending(*port, s.dcb)) return Fail(EIO, kAbortText);

    const COMMTIMEOUTS& to = s.timeouts;
    const auto start = Clock::now();
    enum class Mode { Immediate, FirstByte, Timed } mode = Mode::Timed;
    Deadline total;
    std::optional<std::chrono::milliseconds> interval;
    if (to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 &&
        to.ReadTotalTimeoutConstant == 0) {
        mode = Mode::Immediate;
    } else if (to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == MAXDWORD &&
               to.ReadTotalTimeoutConstant > 0 && to.ReadTotalTimeoutConstant < MAXDWORD) {
        mode = Mode::FirstByte;
        total = After(start, to.ReadTotalTimeoutConstant);
    } else {
        const std::uint64_t totalMs =
            std::uint64_t{to.ReadTotalTimeoutMultiplier} * toRead + to.ReadTotalTimeoutConstant;
        if (totalMs) total = After(start, totalMs);
        if (to.ReadIntervalTimeout) interval = std::chrono::milliseconds(to.ReadIntervalTimeout);
    }

    const bool marked = DcbGet(s.dcb, DcbFlag::fParity) && DcbGet(s.dcb, DcbFlag::fErrorChar);
    const bool stripNull = DcbGet(s.dcb, DcbFlag::fNull) != 0;
    const auto errorChar = static_cast<std::uint8_t>(s.dcb.ErrorChar);
    auto* out = static_cast<std::uint8_t*>(buffer);
    const int fd = port->fd;
    DWORD got = 0;
    bool hungUp = false;
    std::optional<Clock::time_point> lastArrival;
    for (;;) {
        ssize_t n = ::read(fd, out + got, toRead - got);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) {
                if (got > 0) break;  // deliver what came; the next call reports the failure
                return FailErrno();
            }
            n = 0;
        }
        if (n > 0) {
            lastArrival = Clock::now();
            std::lock_guard lock(port->mutex);
            got += static_cast<DWORD>(port->state.decoder.decode(
                out + got, static_cast<std::size_t>(n), marked, stripNull, errorChar));
        } else if (hungUp) {
            // A hung-up tty reads as end of file.
            if (got > 0) break;
            return Fail(EIO, "the device has gone away");
        }
        if (got == toRead) break;
        if (mode == Mode::FirstByte && got > 0) break;

        Deadline until;
        if (mode != Mode::Immediate) {
            until = total;
            if (interval && lastArrival) until = Earlier(until, *lastArrival + *interval);
        }
        int timeout = mode == Mode::Immediate ? 0 : PollTimeout(until);
        if (keepWaiting && timeout != 0) {
            if (!(*keepWaiting)()) break;
            const int slice = static_cast<int>(std::min<DWORD>(sliceMs, INT_MAX));
            timeout = timeout < 0 ? slice : std::min(timeout, slice);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            return FailErrno();
        }
        if (r == 0) {
            if (mode == Mode::Immediate || Passed(until)) break;
            continue;
        }
        hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
    *read = got;
    return true;
}

}  // namespace

bool ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read) {
    return ReadBytes(h, buffer, toRead, read, 0, nullptr);
}

bool ReadFileWhile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD sliceMs,
                   const std::function<bool()>& keepWaiting) {
    return ReadBytes(h, buffer, toRead, read, std::max<DWORD>(sliceMs, 1), &keepWaiting);
}

bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!written) return Fail(EINVAL, "no place for the count written");
    if (!buffer && toWrite) return Fail(EINVAL, "no buffer");
    *written = 0;
    if (toWrite == 0) return true;
    return WriteBytes(*port, static_cast<const std::uint8_t*>(buffer), toWrite, written);
}

bool TransmitCommChar(HANDLE h, char c) {
    const auto port = Acquire(h);
    if (!port) return false;
    DWORD written = 0;
    const auto byte = static_cast<std::uint8_t>(c);
    if (!WriteBytes(*port, &byte, 1, &written)) return false;
    if (written == 0)
        return Fail(EAGAIN, "the character did not go out within the write time-outs");
    return true;
}

}  // namespace serial
