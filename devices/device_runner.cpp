#include "device_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace devices {

DeviceRunner::DeviceRunner(std::unique_ptr<SimulatedDevice> device) : device_(std::move(device)) {
    if (!device_) throw std::invalid_argument("a device runner needs a device");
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
    const char wake = 0;
    (void)!write(wakePipe_[1], &wake, 1);
    thread_.join();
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
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex_);
        interval = std::max(device_->tickInterval(), std::chrono::milliseconds(1));
    }
    auto nextTick = Clock::now() + interval;
    while (!stop_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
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
            // tick instead of spinning on the hang-up.
            poll(fds + 1, 1, static_cast<int>(std::max<long long>(left.count(), 1)));
        }
        const auto now = Clock::now();
        if (now >= nextTick) {
            std::lock_guard lock(mutex_);
            device_->onTick();
            nextTick += interval;
            if (nextTick < now) nextTick = now + interval;
        }
    }
}

}  // namespace devices
