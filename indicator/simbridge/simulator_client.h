// The UDP client that asks the simulator: one datagram per request, the next
// datagram as its reply. The socket is connected to the simulator's address,
// so datagrams from anyone else never reach it.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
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
// The most datagrams one discardWaiting drops: a late reply is one or two,
// and a flood must not hold the tick; what is left goes at the next call.
inline constexpr std::size_t kMostDiscardedAtOnce = 32;

// The simulator as the bridge asks it; SimulatorClient on a socket, or a test's fake.
class SimulatorLink {
public:
    virtual ~SimulatorLink() = default;
    // Drops the datagrams already waiting, as a reply that came after its
    // time, up to kMostDiscardedAtOnce; returns how many. Throws SocketError.
    virtual std::size_t discardWaiting() = 0;
    // The request text as one datagram; throws SocketError.
    virtual void send(const QString& text) = 0;
    // The next datagram as text, or an empty text when none comes in time.
    // whileWaiting runs between short waits. Throws SocketError or ZeroLengthReply.
    virtual QString receive(const std::function<void()>& whileWaiting = {}) = 0;
};

class SimulatorClient : public SimulatorLink {
public:
    // Throws SocketError when no socket can be had.
    explicit SimulatorClient(std::uint16_t port = kSimulatorPort,
                             std::chrono::milliseconds receiveTimeout = kReceiveTimeout);
    ~SimulatorClient() override;
    SimulatorClient(const SimulatorClient&) = delete;
    SimulatorClient& operator=(const SimulatorClient&) = delete;

    // Never waits.
    std::size_t discardWaiting() override;
    // The text's Latin-1 bytes as one datagram.
    void send(const QString& text) override;
    // At most 8192 bytes; an empty text when none comes within the receive time-out.
    QString receive(const std::function<void()>& whileWaiting = {}) override;

    std::uint16_t localPort() const;

private:
    int fd_ = -1;
    std::chrono::milliseconds receiveTimeout_;
};

}  // namespace simbridge
