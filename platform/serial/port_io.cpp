// ReadFile, WriteFile, TransmitCommChar and WaitCommEvent with the Windows
// time-out rules, over a non-blocking descriptor, poll and a monotonic clock.
// Each wait also watches the port's wake descriptor, so a close or an
// abort-purge on another thread ends it.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>

#include "port_internal.h"

namespace serial {

using detail::Acquire;
using detail::Fail;
using detail::FailErrno;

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

int ShorterTimeout(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return std::min(a, b);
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
// ClearCommError stops every transfer. It fails as an aborted transfer, as on
// Windows, and never with a code that would say the device is gone.
bool AbortPending(Port& port, const DCB& dcb) {
    if (!DcbGet(dcb, DcbFlag::fAbortOnError)) return false;
    LineLayer::Counters now;
    if (!port.lines->getCounters(port.fd, &now)) return false;
    std::lock_guard lock(port.mutex);
    return port.state.haveBaseline && detail::ErrorFlags(port.state.baseline, now) != 0;
}

constexpr const char* kAbortText = "a line error stopped the transfer; ClearCommError resumes it";

// One wait of a transfer on the port and its wake descriptor. The transfer
// ends (false, with the last error set) when the port was closed or its
// direction aborted since the transfer began.
class TransferWait {
public:
    TransferWait(Port& port, const std::atomic<std::uint32_t>& aborts)
        : port_(port), aborts_(aborts), abortsAtStart_(aborts.load()) {}

    bool ended() const {
        if (port_.closed) return Fail(EBADF, "the port was closed"), true;
        if (aborts_.load() != abortsAtStart_)
            return Fail(ECANCELED, "the transfer was aborted by a purge"), true;
        return false;
    }

    // Waits for `events` on the port; *revents says what came (0 on a time-out).
    bool wait(short events, int timeoutMs, short* revents) {
        if (!blocked_) blocked_.emplace(port_);
        if (ended()) return false;
        pollfd p[2] = {{port_.fd, events, 0}, {port_.wakeFd, POLLIN, 0}};
        const int r = poll(p, 2, timeoutMs);
        if (r < 0) {
            if (errno != EINTR) return FailErrno();
            *revents = 0;
            return true;
        }
        if ((p[1].revents & POLLIN) && ended()) return false;
        *revents = p[0].revents;
        return true;
    }

private:
    Port& port_;
    const std::atomic<std::uint32_t>& aborts_;
    const std::uint32_t abortsAtStart_;
    std::optional<detail::BlockedTransfer> blocked_;
};

// How a write may wait: under the port's write time-outs or a deadline of its
// own, and, for a caller that must stay responsive, in slices with
// keepWaiting asked between them.
struct WriteLimits {
    std::optional<std::uint64_t> ownDeadlineMs;
    DWORD sliceMs = 0;
    const std::function<bool()>* keepWaiting = nullptr;
};

// Writes within the limits; *written follows the progress.
bool WriteBytes(Port& port, const std::uint8_t* data, DWORD count, DWORD* written,
                const WriteLimits& limits) {
    const Snapshot s = Take(port);
    if (AbortPending(port, s.dcb)) return Fail(ECANCELED, kAbortText);
    const int fd = port.fd;
    const std::uint64_t totalMs =
        limits.ownDeadlineMs ? *limits.ownDeadlineMs
                             : std::uint64_t{s.timeouts.WriteTotalTimeoutMultiplier} * count +
                                   s.timeouts.WriteTotalTimeoutConstant;
    const Deadline deadline = totalMs ? After(Clock::now(), totalMs) : std::nullopt;
    // The next wait's time-out, or nothing when the caller ends the write.
    const auto nextWait = [&](int timeout) -> std::optional<int> {
        if (!limits.keepWaiting) return timeout;
        if (!(*limits.keepWaiting)()) return std::nullopt;
        return ShorterTimeout(timeout, static_cast<int>(std::min<DWORD>(limits.sliceMs, INT_MAX)));
    };
    const bool toggle = DcbGet(s.dcb, DcbFlag::fRtsControl) == RTS_CONTROL_TOGGLE;
    const bool dsrFlow = DcbGet(s.dcb, DcbFlag::fOutxDsrFlow) != 0;
    // DSR is a level, not an event: look again this often while it holds us.
    constexpr int kDsrRecheckMs = 5;
    TransferWait waiter(port, port.txAborts);

    // What went before and has left no longer counts for a drain.
    int queued = 0;
    if (port.txSinceEmpty.load() != 0 && port.lines->pendingOutput(fd, &queued) && queued <= 0)
        port.txSinceEmpty = 0;
    if (toggle && !port.lines->setModemBits(fd, TIOCM_RTS, true)) return FailErrno();
    int err = 0;
    bool waitEnded = false;  // a close or purge ended the wait, and said why
    DWORD done = 0;
    while (done < count) {
        if (dsrFlow) {
            int bits = 0;
            if (!port.lines->getModemBits(fd, &bits)) {
                err = errno;
                break;
            }
            if (!(bits & TIOCM_DSR)) {
                if (Passed(deadline)) break;
                const auto timeout = nextWait(ShorterTimeout(PollTimeout(deadline), kDsrRecheckMs));
                if (!timeout) break;
                short revents = 0;
                if (!waiter.wait(0, *timeout, &revents)) {
                    err = errno;
                    waitEnded = true;
                    break;
                }
                continue;
            }
        }
        const ssize_t n = write(fd, data + done, count - done);
        if (n > 0) {
            port.txSinceEmpty += static_cast<std::uint64_t>(n);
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
        if (dsrFlow) t = ShorterTimeout(t, kDsrRecheckMs);
        const auto timeout = nextWait(t);
        if (!timeout) break;
        short revents = 0;
        if (!waiter.wait(POLLOUT, *timeout, &revents)) {
            err = errno;
            waitEnded = true;
            break;
        }
    }
    if (toggle) {
        // RTS may drop only once the last stop bit has left the wire.
        const int saved = errno;
        tcdrain(fd);
        if (!port.lines->setModemBits(fd, TIOCM_RTS, false) && !err) err = errno;
        errno = saved;
    }
    if (err) return Fail(err, waitEnded ? detail::LastDetail() : std::string());
    return true;
}

// Reads under the port's read time-outs, or under a deadline of its own.
bool ReadBytes(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD sliceMs,
               const std::function<bool()>* keepWaiting,
               std::optional<DWORD> ownDeadlineMs = std::nullopt) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!read) return Fail(EINVAL, "no place for the count read");
    if (!buffer && toRead) return Fail(EINVAL, "no buffer");
    *read = 0;
    if (toRead == 0) return true;
    const Snapshot s = Take(*port);
    if (AbortPending(*port, s.dcb)) return Fail(ECANCELED, kAbortText);

    const COMMTIMEOUTS& to = s.timeouts;
    const auto start = Clock::now();
    enum class Mode { Immediate, FirstByte, Timed } mode = Mode::Timed;
    Deadline total;
    std::optional<std::chrono::milliseconds> interval;
    if (ownDeadlineMs) {
        if (*ownDeadlineMs == 0) mode = Mode::Immediate;
        total = After(start, *ownDeadlineMs);
    } else if (to.ReadIntervalTimeout == MAXDWORD && to.ReadTotalTimeoutMultiplier == 0 &&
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
    TransferWait waiter(*port, port->rxAborts);
    DWORD got = 0;
    std::optional<Clock::time_point> lastArrival;
    // An immediate read looks once; any other waits first, as plain code
    // would, so that finding nothing costs no read that meets EAGAIN.
    bool readable = mode == Mode::Immediate;
    for (;;) {
        if (readable) {
            const ssize_t n = ::read(fd, out + got, toRead - got);
            if (n > 0) {
                lastArrival = Clock::now();
                port->rxTaken.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
                if (marked || stripNull) {
                    std::lock_guard lock(port->mutex);
                    got += static_cast<DWORD>(port->state.decoder.decode(
                        out + got, static_cast<std::size_t>(n), marked, stripNull, errorChar));
                } else {
                    got += static_cast<DWORD>(n);
                }
            } else if (n == 0) {
                // A hung-up tty reads as end of file (an empty one fails with EAGAIN).
                if (got > 0) break;
                return Fail(EIO, "the device has gone away");
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (got > 0) break;  // deliver what came; the next call reports the failure
                return FailErrno();
            }
            if (got == toRead) break;
            if (mode == Mode::FirstByte && got > 0) break;
            if (mode == Mode::Immediate) break;
        }

        Deadline until = total;
        if (interval && lastArrival) until = Earlier(until, *lastArrival + *interval);
        int timeout = PollTimeout(until);
        if (timeout == 0) break;
        if (keepWaiting) {
            if (!(*keepWaiting)()) break;
            timeout = ShorterTimeout(timeout, static_cast<int>(std::min<DWORD>(sliceMs, INT_MAX)));
        }
        short revents = 0;
        if (!waiter.wait(POLLIN, timeout, &revents)) {
            *read = got;
            return false;
        }
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            if (revents & POLLIN) {
                readable = true;  // take what is left before reporting the loss
                continue;
            }
            if (got > 0) break;
            return Fail(EIO, "the device has gone away");
        }
        readable = (revents & POLLIN) != 0;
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

bool ReadFileWithin(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD deadlineMs) {
    return ReadBytes(h, buffer, toRead, read, 0, nullptr, deadlineMs);
}

namespace {

bool Write(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, const WriteLimits& limits) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!written) return Fail(EINVAL, "no place for the count written");
    if (!buffer && toWrite) return Fail(EINVAL, "no buffer");
    *written = 0;
    if (toWrite == 0) return true;
    return WriteBytes(*port, static_cast<const std::uint8_t*>(buffer), toWrite, written, limits);
}

}  // namespace

bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written) {
    return Write(h, buffer, toWrite, written, {});
}

bool WriteFileWhile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, DWORD sliceMs,
                    const std::function<bool()>& keepWaiting) {
    WriteLimits limits;
    limits.sliceMs = std::max<DWORD>(sliceMs, 1);
    limits.keepWaiting = &keepWaiting;
    return Write(h, buffer, toWrite, written, limits);
}

bool WriteFileWithin(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written,
                     DWORD deadlineMs) {
    WriteLimits limits;
    limits.ownDeadlineMs = std::max<std::uint64_t>(deadlineMs, 1);
    return Write(h, buffer, toWrite, written, limits);
}

bool TransmitCommChar(HANDLE h, char c) {
    const auto port = Acquire(h);
    if (!port) return false;
    DWORD written = 0;
    const auto byte = static_cast<std::uint8_t>(c);
    if (!WriteBytes(*port, &byte, 1, &written, {})) return false;
    if (written == 0)
        return Fail(EAGAIN, "the character did not go out within the write time-outs");
    return true;
}

// ---------------------------------------------------------------------------

namespace {

constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
// How often a wait looks at the lines (and at bytes already announced): the
// driver signals neither on the descriptor.
constexpr int kLineCheckMs = 10;

// Counts go on past the largest int from the smallest: the difference is
// taken modulo 2^32, where passing the end is no jump.
DWORD Moved(int now, int before) {
    return static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(before);
}

// One look at the lines and the input queue. Fills *out and moves the
// baselines on when something of the mask happened.
bool Look(Port& port, CommEvents* out, bool* happened) {
    DWORD mask;
    {
        std::lock_guard lock(port.mutex);
        mask = port.state.eventMask;
    }
    LineLayer::Counters counts;
    bool counted = false;
    int bits = 0;
    if (mask & kLineEvents) {
        counted = port.lines->getCounters(port.fd, &counts);
        if (!port.lines->getModemBits(port.fd, &bits)) return FailErrno();
    }
    int waiting = 0;
    if (ioctl(port.fd, FIONREAD, &waiting) != 0) return FailErrno();

    std::lock_guard lock(port.mutex);
    auto& s = port.state;
    CommEvents e;
    e.inQueue = static_cast<DWORD>(waiting);
    if (mask & kLineEvents) {
        e.modemStatus = detail::ModemStatusBits(bits);
        if (counted && s.haveLineBaseline) {
            e.ctsChanges = Moved(counts.cts, s.lineBaseline.cts);
            e.dsrChanges = Moved(counts.dsr, s.lineBaseline.dsr);
            e.rlsdChanges = Moved(counts.dcd, s.lineBaseline.dcd);
            e.ringChanges = Moved(counts.rng, s.lineBaseline.rng);
        } else {
            // No counters here: the levels are all there is to go by.
            const DWORD changed = e.modemStatus ^ s.modemBaseline;
            e.ctsChanges = (changed & MS_CTS_ON) ? 1 : 0;
            e.dsrChanges = (changed & MS_DSR_ON) ? 1 : 0;
            e.rlsdChanges = (changed & MS_RLSD_ON) ? 1 : 0;
            // A ring ends where it began; only its start is a change.
            e.ringChanges = (changed & e.modemStatus & MS_RING_ON) ? 1 : 0;
        }
        if ((mask & EV_CTS) && e.ctsChanges) e.events |= EV_CTS;
        if ((mask & EV_DSR) && e.dsrChanges) e.events |= EV_DSR;
        if ((mask & EV_RLSD) && e.rlsdChanges) e.events |= EV_RLSD;
        if ((mask & EV_RING) && e.ringChanges) e.events |= EV_RING;
    }
    const DWORD rx = e.inQueue;
    const std::uint64_t taken = port.rxTaken.load(std::memory_order_relaxed);
    if (mask & EV_RXCHAR) {
        const std::uint64_t purges = port.rxPurges.load();
        if (purges != s.rxPurgesBaseline) {  // the queue started afresh
            s.rxBaseline = 0;
            s.rxTakenBaseline = taken;
            s.rxPurgesBaseline = purges;
        }
        const std::uint64_t takenSince = taken - s.rxTakenBaseline;
        const bool arrived = rx + takenSince > s.rxBaseline;
        const bool leftAfterRead = takenSince > 0 && rx > 0;
        if (arrived || leftAfterRead) e.events |= EV_RXCHAR;
        if (takenSince > 0 && !e.events) {
            // The program emptied the queue: only what comes next is news.
            s.rxBaseline = rx;
            s.rxTakenBaseline = taken;
        }
    }
    if (e.events) {
        if (mask & kLineEvents) {
            if (counted) s.lineBaseline = counts;
            s.haveLineBaseline = counted;
            s.modemBaseline = e.modemStatus;
        }
        s.rxBaseline = rx;
        s.rxTakenBaseline = taken;
        *out = e;
        *happened = true;
    } else {
        out->inQueue = rx;
        out->modemStatus = e.modemStatus;
    }
    return true;
}

}  // namespace

bool WaitCommEvent(HANDLE h, CommEvents* events, int timeoutMs, int cancelFd) {
    const auto port = Acquire(h);
    if (!port) return false;
    if (!events) return Fail(EINVAL, "no place for the events");
    *events = CommEvents{};
    const bool forever = timeoutMs < 0;
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::optional<detail::BlockedTransfer> blocked;
    for (;;) {
        if (port->closed) return Fail(EBADF, "the port was closed");
        bool happened = false;
        if (!Look(*port, events, &happened)) return false;
        if (happened) return true;

        DWORD mask;
        {
            std::lock_guard lock(port->mutex);
            mask = port->state.eventMask;
        }
        // Bytes already announced keep the descriptor readable: then only
        // their count, looked at now and then, can say that more came.
        const bool watchInput = (mask & EV_RXCHAR) && events->inQueue == 0;
        int timeout = forever ? -1 : PollTimeout(until);
        if (timeout == 0) return true;
        if ((mask & kLineEvents) || ((mask & EV_RXCHAR) && !watchInput))
            timeout = ShorterTimeout(timeout, kLineCheckMs);
        if (!blocked) blocked.emplace(*port);
        pollfd p[3] = {{port->fd, static_cast<short>(watchInput ? POLLIN : 0), 0},
                       {port->wakeFd, POLLIN, 0},
                       {cancelFd, POLLIN, 0}};
        const int r = poll(p, cancelFd >= 0 ? 3 : 2, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            return FailErrno();
        }
        if (cancelFd >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) return true;
        if (p[1].revents & POLLIN) {
            if (port->closed) return Fail(EBADF, "the port was closed");
            return true;  // a purge or a new mask ends the wait with no events
        }
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return Fail(EIO, "the device has gone away");
    }
}

}  // namespace serial
