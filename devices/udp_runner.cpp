#include "udp_runner.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace devices {

namespace {

[[noreturn]] void Throw(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

UdpRunner::UdpRunner(std::unique_ptr<SimulatedDevice> device, std::uint16_t port)
    : DeviceRunner(std::move(device)) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0) Throw("UDP socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    socklen_t length = sizeof local;
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        const int error = errno;
        ::close(socket_);
        errno = error;
        Throw("binding the UDP port");
    }
    port_ = ntohs(local.sin_port);
    this->device().setSink([this](const void* data, std::size_t size) { sendToPeer(data, size); });
    start(socket_);
}

UdpRunner::~UdpRunner() {
    stop();
    ::close(socket_);
}

std::string UdpRunner::address() const { return "udp 127.0.0.1:" + std::to_string(port_); }

void UdpRunner::onReadable(int fd) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer_.data(), buffer_.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;  // nothing after all, or an error the next poll sees again
    std::lock_guard lock(mutex_);
    peer_ = from;
    havePeer_ = true;
    device().onBytes(buffer_.data(), static_cast<std::size_t>(n));
}

void UdpRunner::sendToPeer(const void* data, std::size_t size) {
    if (!havePeer_) return;
    // A datagram to the loopback either goes whole at once or is lost, like any other.
    (void)!::sendto(socket_, data, size, 0, reinterpret_cast<const sockaddr*>(&peer_),
                    sizeof peer_);
}

}  // namespace devices
