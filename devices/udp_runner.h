// Carries a device over UDP on the loopback interface: each datagram that
// arrives is handed to the device whole, and each send() of the device goes
// back as one datagram to whoever sent the last one.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_runner.h"

namespace devices {

class UdpRunner : public DeviceRunner {
public:
    // Binds 127.0.0.1 at `port`, or at a free port for 0; throws
    // std::system_error when the port cannot be had.
    explicit UdpRunner(std::unique_ptr<SimulatedDevice> device, std::uint16_t port = 0);
    ~UdpRunner() override;

    // The port bound, also when the system chose it.
    std::uint16_t port() const { return port_; }
    std::string address() const override;

private:
    void onReadable(int fd) override;
    // Called with mutex_ held; dropped while no datagram has come in yet.
    void sendToPeer(const void* data, std::size_t size);

    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);  // the largest datagram
    int socket_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in peer_{};
    bool havePeer_ = false;
};

}  // namespace devices
