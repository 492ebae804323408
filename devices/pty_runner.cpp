#include "pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace devices {
namespace {

// What an adapter holds before the line has to wait (an FT232R's receive
// buffer); beyond it a real chip would lose bytes or hold the line off.
constexpr std::size_t kAdapterBuffer = 256;

}  // namespace

std::chrono::nanoseconds CharacterTime(unsigned long rate, const PtyPair::Frame& frame) {
    if (rate == 0) return {};
    const unsigned long long bits = 1ULL + static_cast<unsigned>(frame.dataBits) +
                                    (frame.parity == 'N' ? 0U : 1U) +
                                    static_cast<unsigned>(frame.stopBits);
    return std::chrono::nanoseconds(bits * 1000000000ULL / rate);
}

PtyRunner::PtyRunner(std::unique_ptr<SimulatedDevice> device, WireTime wire, Delivery delivery)
    : DeviceRunner(std::move(device)), wire_(wire), delivery_(delivery) {
    if (delivery.usbLatency.count() < 0)
        throw std::invalid_argument("a USB adapter's latency cannot be negative");
    const int master = pty_.masterFd();
    // Never block the device thread on a program that stopped reading.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "PtyRunner");
    this->device().setSink([this](const void* data, std::size_t size) { send(data, size); });
    this->device().setLine(this);
    start(master);
}

PtyRunner::~PtyRunner() { stop(); }

PtyRunner::OnLine PtyRunner::setOut(std::uint8_t byte, Clock::time_point start,
                                    bool afterIdle) const {
    OnLine b;
    b.byte = byte;
    b.rate = pty_.slaveBaudRate();
    // The frame as the program's side of the pty keeps it. A pty takes no
    // parity and only 8 data bits, so 7E1 times as 8N1 (as long), but 8E1 as
    // 8N1 too, one bit short.
    PtyPair::Frame frame;
    try {
        frame = pty_.slaveFrame();
    } catch (const std::system_error&) {
        // Keep the usual frame: the line still runs at its rate.
    }
    b.characterTime = CharacterTime(b.rate, frame);
    b.due = start + b.characterTime;
    b.afterIdle = afterIdle;
    return b;
}

// Right behind `b` on the schedule, so that the time spent waking up is not
// added to every byte. After a quiet line the schedule starts when the first
// byte was handed over, and a thread held up for longer than a character
// catches up by one character only: no stretch of bytes ever arrives faster
// than its line carries it.
PtyRunner::Clock::time_point PtyRunner::NextStart(const OnLine& b, Clock::time_point now) {
    if (b.afterIdle) return now;
    return std::max(b.due, now - b.characterTime);
}

PtyRunner::Wait PtyRunner::nextWait() {
    std::lock_guard lock(mutex_);
    Wait wait;
    wait.room = outboundWaitsForRoom_;
    if (!held_.empty() && !outboundWaitsForRoom_) wait.until = nextBurst_;
    if (wire_ == WireTime::Off) return wait;
    wait.input = !inbound_;
    if (inbound_) wait.until = std::min(wait.until, inbound_->due);
    const bool adapterFull = usb() && held_.size() >= kAdapterBuffer;
    if (!outbound_.empty() && !outboundWaitsForRoom_ && !adapterFull)
        wait.until = std::min(wait.until, outboundFront_.due);
    return wait;
}

void PtyRunner::onReadable(int fd) {
    if (wire_ == WireTime::On) {
        std::lock_guard lock(mutex_);
        if (!inbound_) takeFromProgram(std::max(Clock::now(), inboundFree_), true);
        return;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), buffer, buffer + n);
    device().onBytes(buffer, static_cast<std::size_t>(n));
    receivedChanged_.notify_all();
}

bool PtyRunner::takeFromProgram(Clock::time_point start, bool afterIdle) {
    std::uint8_t byte = 0;
    if (pty_.masterFd() < 0 || read(pty_.masterFd(), &byte, 1) != 1) return false;
    inbound_ = setOut(byte, start, afterIdle);
    return true;
}

void PtyRunner::deliverDue() {
    while (inbound_ && Clock::now() >= inbound_->due) {
        const OnLine b = *inbound_;
        inbound_.reset();
        received_.push_back(b.byte);
        deliveredRate_ = b.rate;
        device().onBytes(&b.byte, 1);
        deliveredRate_.reset();
        receivedChanged_.notify_all();
        inboundFree_ = NextStart(b, Clock::now());
        // A byte already waiting follows at once, as a port's driver sends
        // what it holds back to back.
        if (!takeFromProgram(inboundFree_, false)) return;
    }
}

void PtyRunner::send(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (stopping()) {
        // Without the thread nothing would carry the bytes: they go at once,
        // behind what the adapter held.
        writeMaster(held_.data(), held_.size());
        held_.clear();
        writeMaster(data, size);
        return;
    }
    if (wire_ == WireTime::Off) {
        if (!usb()) {
            writeMaster(data, size);
            return;
        }
        holdInAdapter(p, size);
        wake();
        return;
    }
    if (pty_.masterFd() < 0 || size == 0) return;
    const bool idle = outbound_.empty();
    outbound_.insert(outbound_.end(), p, p + size);
    if (idle) outboundFront_ = setOut(p[0], std::max(Clock::now(), outboundFree_), true);
    wake();
}

void PtyRunner::sendDue() {
    while (!outbound_.empty() && Clock::now() >= outboundFront_.due) {
        if (!handOver(outboundFront_.byte)) return;
        outbound_.pop_front();
        outboundFree_ = NextStart(outboundFront_, Clock::now());
        if (!outbound_.empty()) outboundFront_ = setOut(outbound_.front(), outboundFree_, false);
    }
}

bool PtyRunner::handOver(std::uint8_t byte) {
    if (usb()) {
        // A full adapter holds the line until its next burst makes room.
        if (held_.size() >= kAdapterBuffer) return false;
        holdInAdapter(&byte, 1);
        return true;
    }
    for (;;) {
        const ssize_t n = write(pty_.masterFd(), &byte, 1);
        if (n == 1) {
            outboundWaitsForRoom_ = false;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // A program that does not read fills its side: the line waits.
        outboundWaitsForRoom_ = n < 0 && errno == EAGAIN;
        if (!outboundWaitsForRoom_) outbound_.clear();  // the program's side is gone
        return false;
    }
}

void PtyRunner::holdInAdapter(const std::uint8_t* bytes, std::size_t size) {
    const auto now = Clock::now();
    // The adapter's timer runs on its own: a byte that finds it idle waits
    // for whatever is left of its period.
    if (held_.empty() && nextBurst_ <= now)
        nextBurst_ =
            now + std::chrono::nanoseconds(std::uniform_int_distribution<long long>(
                      0, std::chrono::nanoseconds(delivery_.usbLatency).count())(burstPhase_));
    held_.insert(held_.end(), bytes, bytes + size);
}

void PtyRunner::releaseDue() {
    const auto now = Clock::now();
    if (held_.empty() || outboundWaitsForRoom_ || now < nextBurst_) return;
    if (pty_.masterFd() < 0) {
        held_.clear();
        return;
    }
    ssize_t n;
    do {
        n = write(pty_.masterFd(), held_.data(), held_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN) {
        held_.clear();  // the program's side is gone
        return;
    }
    if (n > 0) held_.erase(held_.begin(), held_.begin() + n);
    // What did not fit waits for room, then for a burst after it.
    outboundWaitsForRoom_ = !held_.empty();
    // The next burst comes a period on, give or take a quarter of one.
    const long long period = std::chrono::nanoseconds(delivery_.usbLatency).count();
    nextBurst_ = now + std::chrono::nanoseconds(std::uniform_int_distribution<long long>(
                           period * 3 / 4, period * 5 / 4)(burstPhase_));
}

void PtyRunner::onWritable(int /*fd*/) {
    std::lock_guard lock(mutex_);
    outboundWaitsForRoom_ = false;
}

void PtyRunner::onWake() {
    std::lock_guard lock(mutex_);
    if (wire_ == WireTime::On) {
        deliverDue();
        sendDue();
    }
    releaseDue();
}

unsigned long PtyRunner::baudRate() {
    return deliveredRate_ ? *deliveredRate_ : pty_.slaveBaudRate();
}

void PtyRunner::writeMaster(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0 && pty_.masterFd() >= 0) {
        const ssize_t n = write(pty_.masterFd(), p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return;  // the program's side is gone
        if (stopping()) return;
        pollfd out{pty_.masterFd(), POLLOUT, 0};
        poll(&out, 1, 50);
    }
}

std::vector<std::uint8_t> PtyRunner::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

bool PtyRunner::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return receivedChanged_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

std::size_t PtyRunner::adapterHolds() {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void PtyRunner::inject(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    send(bytes.data(), bytes.size());
}

bool PtyRunner::dropUnread(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        pollfd fromProgram{pty_.masterFd(), POLLIN, 0};
        const bool waiting =
            pty_.masterFd() >= 0 && poll(&fromProgram, 1, 0) == 1 && (fromProgram.revents & POLLIN);
        if (!inbound_ && outbound_.empty() && held_.empty() && !waiting) {
            pty_.dropSlaveInput();
            return true;
        }
        if (Clock::now() >= until) return false;
        // The line's bytes move in character times: look again after one.
        receivedChanged_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void PtyRunner::unplug() {
    stop();
    std::lock_guard lock(mutex_);
    outbound_.clear();
    held_.clear();
    inbound_.reset();
    pty_.closeMaster();
}

}  // namespace devices
