#include "pty_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace devices {

PtyRunner::PtyRunner(std::unique_ptr<SimulatedDevice> device) : DeviceRunner(std::move(device)) {
    const int master = pty_.masterFd();
    // Never block the device thread on a program that stopped reading.
    if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "PtyRunner");
    this->device().setSink([this](const void* data, std::size_t size) { writeMaster(data, size); });
    this->device().setLine(this);
    start(master);
}

PtyRunner::~PtyRunner() { stop(); }

void PtyRunner::onReadable(int fd) {
    std::uint8_t buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), buffer, buffer + n);
    device().onBytes(buffer, static_cast<std::size_t>(n));
    receivedChanged_.notify_all();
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

void PtyRunner::inject(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    writeMaster(bytes.data(), bytes.size());
}

void PtyRunner::unplug() {
    stop();
    std::lock_guard lock(mutex_);
    pty_.closeMaster();
}

}  // namespace devices
