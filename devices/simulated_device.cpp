#include "simulated_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace devices {

std::string SimulatedDevice::command(const std::string& line) {
    if (line == "help") return help();
    return "unknown command";
}

void SimulatedDevice::send(const void* data, std::size_t size) {
    // A device driven without a runner (a unit test of its logic) talks to nobody.
    if (sink_) sink_(data, size);
}

void SimulatedDevice::send(std::initializer_list<std::uint8_t> bytes) {
    send(bytes.begin(), bytes.size());
}

DeviceRunner::DeviceRunner(std::unique_ptr<SimulatedDevice> device) : device_(std::move(device)) {
    if (!device_) throw std::invalid_argument("DeviceRunner needs a device");
    const int master = pty_.masterFd();
    // Never block the device thread on a program that stopped reading.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "DeviceRunner");
    device_->sink_ = [this](const void* data, std::size_t size) { writeMaster(data, size); };
    thread_ = std::thread([this] { run(); });
}

DeviceRunner::~DeviceRunner() {
    stop_ = true;
    if (thread_.joinable()) {
        const char wake = 0;
        (void)!write(wakePipe_[1], &wake, 1);
        thread_.join();
    }
    close(wakePipe_[0]);
    close(wakePipe_[1]);
}

void DeviceRunner::run() {
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex_);
        interval = std::max(device_->tickInterval(), std::chrono::milliseconds(1));
    }
    auto nextTick = Clock::now() + interval;
    std::uint8_t buffer[4096];
    while (!stop_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextTick - Clock::now());
        pollfd fds[2] = {{pty_.masterFd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int r = poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents) {
            char drain[16];
            while (read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if (stop_) break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(pty_.masterFd(), buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex_);
                received_.insert(received_.end(), buffer, buffer + n);
                device_->onBytes(buffer, static_cast<std::size_t>(n));
                receivedChanged_.notify_all();
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No slave side open (the keeper makes this rare): wait for the tick
            // instead of spinning on the hang-up.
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

void DeviceRunner::writeMaster(const void* data, std::size_t size) {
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
        if (stop_) return;
        pollfd out{pty_.masterFd(), POLLOUT, 0};
        poll(&out, 1, 50);
    }
}

std::string DeviceRunner::command(const std::string& line) {
    std::lock_guard lock(mutex_);
    return device_->command(line);
}

std::vector<std::uint8_t> DeviceRunner::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

bool DeviceRunner::waitForReceived(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return receivedChanged_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void DeviceRunner::inject(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    writeMaster(bytes.data(), bytes.size());
}

void DeviceRunner::unplug() {
    stop_ = true;
    if (thread_.joinable()) {
        const char wake = 0;
        (void)!write(wakePipe_[1], &wake, 1);
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    pty_.closeMaster();
}

}  // namespace devices
