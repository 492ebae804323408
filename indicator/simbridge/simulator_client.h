// The UDP client that asks the simulator: one datagram per request, the next
// datagram as its reply. The socket is connected to the simulator's address,
// so datagrams from anyone else never reach it.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app_shell.h"

namespace simbridge {

// The socket failed (nothing listens, the network refused).
class SocketError : public ui::Error {
public:
    using ui::Error::Error;
};

// A datagram of zero length came as a reply.
class ZeroLengthReply : public ui::Error {
public:
    ZeroLengthReply() : ui::Error(QStringLiteral("UDP Receive Error = 0.")) {}
};

inline constexpr std::uint16_t kSimulatorPort = 21100;
inline constexpr std::chrono::milliseconds kReceiveTimeout{2000};

class SimulatorClient {
public:
    // Throws SocketError when no socket can be had.
    explicit SimulatorClient(std::uint16_t port = kSimulatorPort,
                             std::chrono::milliseconds receiveTimeout = kReceiveTimeout);
    ~SimulatorClient();
    SimulatorClient(const SimulatorClient&) = delete;
    SimulatorClient& operator=(const SimulatorClient&) = delete;

    // The text's Latin-1 bytes as one datagram; throws SocketError.
    void send(const QString& text);
    // The next datagram as text (at most 8192 bytes), or an empty text when
    // none comes within the receive time-out. whileWaiting runs between
    // short waits. Throws SocketError or ZeroLengthReply.
    QString receive(const std::function<void()>& whileWaiting = {});

    std::uint16_t localPort() const;

private:
    int fd_ = -1;
    std::chrono::milliseconds receiveTimeout_;
};

}  // namespace simbridge
