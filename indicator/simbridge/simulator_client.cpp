/*
 * Asks the simulator over a non-blocking UDP socket connected to the loopback address. A request
 * goes out as one Latin-1 datagram. receive tries recv, then polls in slices of at most 20 ms,
 * calling whileWaiting after each slice, until a datagram arrives or the time-out passes.
 * discardWaiting drops datagrams already queued, so one that arrived late is not taken as the next
 * reply. Any failure other than would-block or an interrupted call becomes a SocketError carrying
 * errno's number and text.
 */
#include "simulator_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstring>

namespace simbridge {

namespace {

using Clock = std::chrono::steady_clock;

// recv cuts a longer datagram to this size, and the rest of it is lost.
constexpr std::size_t kLargestDatagram = 8192;
// How long one wait lasts before the window gets a turn.
constexpr int kWaitSliceMs = 20;

// Reads errno when it throws, so errno must still hold the failing call's value; the connect path
// restores it after close.
[[noreturn]] void ThrowSocketError(const char* what) {
    throw SocketError(
        QStringLiteral("Socket Error # %1 %2 (%3)")
            .arg(errno)
            .arg(QString::fromLocal8Bit(std::strerror(errno)), QString::fromLatin1(what)));
}

}  // namespace

SimulatorClient::SimulatorClient(std::uint16_t port, std::chrono::milliseconds receiveTimeout)
    : receiveTimeout_(receiveTimeout) {
    // Non-blocking, so recv returns EAGAIN at once and all waiting happens in poll, where the
    // window can get a turn.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) ThrowSocketError("socket");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // Connected: only the simulator's datagrams are received, and a request to
    // a port where nothing listens comes back as an error on the next call.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // close may overwrite errno, so the connect error is saved and put back for the message.
        const int error = errno;
        ::close(fd_);
        errno = error;
        ThrowSocketError("connect");
    }
}

SimulatorClient::~SimulatorClient() { ::close(fd_); }

std::uint16_t SimulatorClient::localPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Returns 0 when the socket's name cannot be read.
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

std::size_t SimulatorClient::discardWaiting() {
    std::size_t dropped = 0;
    while (dropped < kMostDiscardedAtOnce) {
        // A datagram goes whole, however little of it is read.
        char byte;
        // MSG_TRUNC with a one-byte buffer consumes the whole datagram; a zero-length datagram is
        // dropped and counted too.
        if (::recv(fd_, &byte, sizeof byte, MSG_TRUNC) >= 0) {
            ++dropped;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return dropped;
        // On EINTR the loop tries again, and its count still caps the drops at
        // kMostDiscardedAtOnce.
        if (errno != EINTR) ThrowSocketError("receive");
    }
    return dropped;
}

void SimulatorClient::send(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    for (;;) {
        // Retried only on EINTR; any other failure, such as a refusal reported for an earlier
        // datagram on the connected socket, throws.
        if (::send(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0) >= 0) return;
        if (errno != EINTR) ThrowSocketError("send");
    }
}

QString SimulatorClient::receive(const std::function<void()>& whileWaiting) {
    const auto until = Clock::now() + receiveTimeout_;
    for (;;) {
        char buffer[kLargestDatagram];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
        // A zero-length datagram gets its own error, because an empty text already means that no
        // reply came in time.
        if (n == 0) throw ZeroLengthReply();
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ThrowSocketError("receive");
        // Rounded up, so with 0.4 ms left the code still polls for 1 ms instead of giving up
        // early; with the default 2000 ms, about 100 slices of 20 ms fit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return {};
        pollfd in{fd_, POLLIN, 0};
        ::poll(&in, 1, static_cast<int>(std::min<long long>(left.count(), kWaitSliceMs)));
        // Runs after every slice, whether or not a datagram arrived, and before the next recv.
        if (whileWaiting) whileWaiting();
    }
}

}  // namespace simbridge
