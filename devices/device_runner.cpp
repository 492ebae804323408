/*
 * Runs a simulated device on one thread that waits with ppoll on the transport's descriptor and a
 * wake pipe, asks the transport what to wait for before each wait, and ticks the device at a fixed
 * interval. Everything the device does runs under mutex_; command() and setLog() take the same
 * lock from other threads. stop() sets the flag, then writes to the pipe so a thread blocked in
 * ppoll returns at once and can be joined.
 */
#include "device_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace devices {
namespace {

// Converts the time left into ppoll's timespec. A deadline already past becomes zero, so ppoll
// only checks and returns; for example, 1.5 s left gives {1, 500000000}.
timespec Timeout(std::chrono::steady_clock::duration left) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(left, std::chrono::steady_clock::duration::zero()));
    return {static_cast<time_t>(ns.count() / 1000000000),
            static_cast<long>(ns.count() % 1000000000)};
}

}  // namespace

DeviceRunner::DeviceRunner(std::unique_ptr<SimulatedDevice> device) : device_(std::move(device)) {
    if (!device_) throw std::invalid_argument("a device runner needs a device");
    // The pipe is non-blocking, so the drain loop in run ends once the pipe is empty, and wake()
    // never blocks when the pipe is full.
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "device runner wake pipe");
}

DeviceRunner::~DeviceRunner() {
    stop();
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

void DeviceRunner::start(int fd) {
    thread_ = std::thread([this, fd] { run(fd); });
}

void DeviceRunner::stop() {
    stop_ = true;
    if (!thread_.joinable()) return;
    wake();
    thread_.join();
}

void DeviceRunner::wake() {
    // The byte's value does not matter. A failed write is ignored: it fails only when the pipe is
    // full, and then unread bytes already make ppoll return.
    const char wake = 0;
    (void)!write(wakePipe_[1], &wake, 1);
}

std::string DeviceRunner::command(const std::string& line) {
    std::lock_guard lock(mutex_);
    return device_->command(line);
}

void DeviceRunner::setLog(SimulatedDevice::Log log) {
    std::lock_guard lock(mutex_);
    device_->setLog(std::move(log));
}

void DeviceRunner::run(int fd) {
    // A serial line's characters last tens of microseconds: the default slack
    // of 50 us would stretch every one of them.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex_);
        // The interval is at least 1 ms, so a device that asks for zero cannot make every wait
        // time out at once.
        interval = std::max(device_->tickInterval(), std::chrono::milliseconds(1));
    }
    auto nextTick = Clock::now() + interval;
    while (!stop_) {
        const Wait wait = nextWait();
        // Sleeps until whichever comes first: the device's tick or the transport's own timed work.
        const auto until = std::min(nextTick, wait.until);
        const short events =
            static_cast<short>((wait.input ? POLLIN : 0) | (wait.room ? POLLOUT : 0));
        pollfd fds[2] = {{fd, events, 0}, {wakePipe_[0], POLLIN, 0}};
        timespec timeout = Timeout(until - Clock::now());
        const int r = ppoll(fds, 2, &timeout, nullptr);
        // A signal (EINTR) just starts another pass; any other ppoll failure ends the thread.
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            char drain[16];
            while (read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if (stop_) break;
        if (fds[0].revents & POLLIN) {
            onReadable(fd);
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Nobody on the far side (a pty without its slave): wait for the
            // next due time instead of spinning on the hang-up.
            timeout = Timeout(
                std::max<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(1)));
            // Waits on the wake pipe alone for at least 1 ms, so stop() still interrupts the wait.
            ppoll(fds + 1, 1, &timeout, nullptr);
        }
        if (fds[0].revents & POLLOUT) onWritable(fd);
        onWake();
        const auto now = Clock::now();
        if (now >= nextTick) {
            std::lock_guard lock(mutex_);
            device_->onTick();
            nextTick += interval;
            // Adding the interval keeps ticks on a steady cadence. If the thread fell more than
            // one interval behind, the schedule restarts from now instead of running a burst of
            // missed ticks.
            if (nextTick < now) nextTick = now + interval;
        }
    }
}

}  // namespace devices
