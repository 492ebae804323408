#include "fake_line_layer.h"

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <optional>

#include "port_internal.h"

namespace serial {

namespace {
constexpr int kOutputBits = TIOCM_DTR | TIOCM_RTS;
constexpr int kInputBits = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR;
}  // namespace

bool FakeLineLayer::failing(Call call) const {
    const auto it = failures_.find(call);
    if (it == failures_.end() || it->second == 0) return false;
    errno = it->second;
    return true;
}

int FakeLineLayer::openDevice(const char* path, int flags) {
    {
        std::lock_guard lock(mutex_);
        if (failing(Call::Open)) return -1;
    }
    return ::open(path, flags);
}

bool FakeLineLayer::getModemBits(int fd, int* bits) {
    std::lock_guard lock(mutex_);
    if (failing(Call::GetModemBits)) return false;
    const auto it = outputs_.find(fd);
    *bits = (it == outputs_.end() ? kOutputBits : it->second) | inputs_;
    return true;
}

bool FakeLineLayer::setModemBits(int fd, int bits, bool on) {
    {
        std::lock_guard lock(mutex_);
        if (failing(Call::SetModemBits)) return false;
        auto [it, fresh] = outputs_.try_emplace(fd, kOutputBits);
        (void)fresh;
        const int touched = bits & kOutputBits;
        it->second = on ? (it->second | touched) : (it->second & ~touched);
    }
    record({fd, bits, on, false, Cause::Program});
    return true;
}

bool FakeLineLayer::setBreak(int fd, bool on) {
    {
        std::lock_guard lock(mutex_);
        if (failing(Call::SetBreak)) return false;
        breaks_[fd] = on;
    }
    record({fd, 0, on, true, Cause::Program});
    return true;
}

bool FakeLineLayer::getCounters(int /*fd*/, Counters* counters) {
    std::lock_guard lock(mutex_);
    if (failing(Call::GetCounters)) return false;
    if (!countersAvailable_) {
        errno = ENOTTY;
        return false;
    }
    *counters = counters_;
    return true;
}

namespace {

void CountTransitions(FakeLineLayer::Counters& c, int changed, int times) {
    if (changed & TIOCM_CTS) c.cts += times;
    if (changed & TIOCM_DSR) c.dsr += times;
    if (changed & TIOCM_RNG) c.rng += times;
    if (changed & TIOCM_CAR) c.dcd += times;
}

}  // namespace

void FakeLineLayer::setInputs(int bits) {
    std::lock_guard lock(mutex_);
    bits &= kInputBits;
    CountTransitions(counters_, inputs_ ^ bits, 1);
    inputs_ = bits;
}

void FakeLineLayer::pulse(int bits) {
    std::lock_guard lock(mutex_);
    CountTransitions(counters_, bits & kInputBits, 2);
}

void FakeLineLayer::setCounters(const Counters& counters) {
    std::lock_guard lock(mutex_);
    counters_.frame = counters.frame;
    counters_.overrun = counters.overrun;
    counters_.parity = counters.parity;
    counters_.brk = counters.brk;
    counters_.bufOverrun = counters.bufOverrun;
}

bool FakeLineLayer::pendingOutput(int /*fd*/, int* count) {
    std::lock_guard lock(mutex_);
    if (failing(Call::PendingOutput)) return false;
    *count = pendingOutput_;
    return true;
}

bool FakeLineLayer::discardOutput(int /*fd*/) {
    std::lock_guard lock(mutex_);
    pendingOutput_ = 0;
    ++discards_;
    return true;
}

bool FakeLineLayer::readSettings(int fd, LineSettings* held) {
    {
        std::lock_guard lock(mutex_);
        const auto it = settings_.find(fd);
        if (it != settings_.end()) {
            *held = it->second;
            return true;
        }
    }
    return detail::ReadLineSettings(fd, held);
}

bool FakeLineLayer::settingsTaken(int fd, const LineSettings& asked, LineSettings* held) {
    std::function<void(LineSettings&)> driver;
    {
        std::lock_guard lock(mutex_);
        driver = driver_;
    }
    LineSettings taken = asked;
    if (driver && taken.baud != 0) driver(taken);
    std::optional<Change> moved;
    {
        std::lock_guard lock(mutex_);
        const auto it = settings_.find(fd);
        const DWORD before = it == settings_.end() ? taken.baud : it->second.baud;
        settings_[fd] = taken;
        int& out = outputs_.try_emplace(fd, kOutputBits).first->second;
        if (before != 0 && taken.baud == 0) {
            out &= ~kOutputBits;
            moved = Change{fd, kOutputBits, false, false, Cause::Speed};
        } else if (before == 0 && taken.baud != 0) {
            out |= kOutputBits;
            moved = Change{fd, kOutputBits, true, false, Cause::Speed};
        }
    }
    if (moved) record(*moved);
    *held = taken;
    return true;
}

void FakeLineLayer::opened(int fd) {
    LineSettings line;
    const bool read = detail::ReadLineSettings(fd, &line);
    const bool raised = !read || line.baud != 0;
    {
        std::lock_guard lock(mutex_);
        breaks_.erase(fd);
        settings_.erase(fd);
        if (read) settings_[fd] = line;
        outputs_[fd] = raised ? kOutputBits : 0;
    }
    if (raised) record({fd, kOutputBits, true, false, Cause::Open});
}

bool FakeLineLayer::hasModemLines(int /*fd*/) { return true; }

bool FakeLineLayer::setLowLatency(int /*fd*/, bool on, bool* wasOn) {
    std::lock_guard lock(mutex_);
    if (failing(Call::LowLatency)) return false;
    *wasOn = lowLatency_;
    lowLatency_ = on;
    return true;
}

bool FakeLineLayer::lowLatency() const {
    std::lock_guard lock(mutex_);
    return lowLatency_;
}

void FakeLineLayer::setLowLatencyHeld(bool on) {
    std::lock_guard lock(mutex_);
    lowLatency_ = on;
}

void FakeLineLayer::setDriver(std::function<void(LineSettings&)> takes) {
    std::lock_guard lock(mutex_);
    driver_ = std::move(takes);
}

void FakeLineLayer::setPendingOutput(int count) {
    std::lock_guard lock(mutex_);
    pendingOutput_ = count;
}

int FakeLineLayer::discards() const {
    std::lock_guard lock(mutex_);
    return discards_;
}

void FakeLineLayer::setCountersAvailable(bool available) {
    std::lock_guard lock(mutex_);
    countersAvailable_ = available;
}

void FakeLineLayer::failWith(Call call, int err) {
    std::lock_guard lock(mutex_);
    failures_[call] = err;
}

int FakeLineLayer::outputs(int fd) const {
    std::lock_guard lock(mutex_);
    const auto it = outputs_.find(fd);
    return it == outputs_.end() ? kOutputBits : it->second;
}

bool FakeLineLayer::breakOn(int fd) const {
    std::lock_guard lock(mutex_);
    const auto it = breaks_.find(fd);
    return it != breaks_.end() && it->second;
}

std::vector<FakeLineLayer::Change> FakeLineLayer::changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

void FakeLineLayer::setObserver(std::function<void(const Change&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void FakeLineLayer::record(const Change& change) {
    std::function<void(const Change&)> observer;
    {
        std::lock_guard lock(mutex_);
        changes_.push_back(change);
        observer = observer_;
    }
    const int saved = errno;
    if (observer) observer(change);
    errno = saved;
}

}  // namespace serial
