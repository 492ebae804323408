// Carries a device over a fresh pty: the program opens the slave as its serial
// port, the runner serves the master.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device_runner.h"
#include "pty_pair.h"

namespace devices {

class PtyRunner : public DeviceRunner, private SerialLine {
public:
    explicit PtyRunner(std::unique_ptr<SimulatedDevice> device);
    ~PtyRunner() override;

    const std::string& portPath() const { return pty_.slavePath(); }
    std::string address() const override { return portPath(); }
    // Every byte the program has sent so far.
    std::vector<std::uint8_t> received();
    // Waits (up to the timeout) until the program has sent at least count bytes.
    bool waitForReceived(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends raw bytes to the program, outside the device's own logic.
    void inject(const std::vector<std::uint8_t>& bytes);
    // The line as the program set it on its port.
    unsigned long programBaudRate() const { return pty_.slaveBaudRate(); }
    devices::PtyPair::Frame programFrame() const { return pty_.slaveFrame(); }
    // Closes the master side: the program's port vanishes.
    void unplug();

private:
    void onReadable(int fd) override;
    unsigned long baudRate() override { return pty_.slaveBaudRate(); }
    void holdProgramOutput(bool hold) override { pty_.holdSlaveOutput(hold); }
    // Writes everything to the master unless the runner stops or the port is
    // unplugged first; called with mutex_ held.
    void writeMaster(const void* data, std::size_t size);

    devices::PtyPair pty_;
    std::vector<std::uint8_t> received_;
    std::condition_variable receivedChanged_;
};

}  // namespace devices
