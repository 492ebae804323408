// The base every simulated device runs on: a thread that serves the master side
// of a pty, handing the device what the program sent and sending its answers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"

namespace devices {

class SimulatedDevice {
public:
    virtual ~SimulatedDevice() = default;
    // Bytes from the program, in the order they arrived (called on the device thread).
    virtual void onBytes(const std::uint8_t* data, std::size_t size) = 0;
    // Called about every tickInterval() on the device thread.
    virtual void onTick() {}
    virtual std::chrono::milliseconds tickInterval() const { return std::chrono::milliseconds(10); }
    // A line typed at devsim's terminal; returns the reply to print (empty for none).
    virtual std::string command(const std::string& line);
    // devsim's help for the terminal commands.
    virtual std::string help() const { return {}; }

protected:
    // Sends bytes to the program (only from the device's own callbacks).
    void send(const void* data, std::size_t size);
    void send(std::initializer_list<std::uint8_t> bytes);

private:
    friend class DeviceRunner;
    std::function<void(const void*, std::size_t)> sink_;
};

// Runs a device on a fresh pty. Everything the device does runs under one lock,
// which tests take through locked() to read or change the device's state.
class DeviceRunner {
public:
    explicit DeviceRunner(std::unique_ptr<SimulatedDevice> device);
    ~DeviceRunner();  // stops the thread

    const std::string& portPath() const { return pty_.slavePath(); }
    // Runs f with the device lock held.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*device_);
    }
    std::string command(const std::string& line);
    // Every byte the program has sent so far.
    std::vector<std::uint8_t> received();
    // Waits (up to the timeout) until the program has sent at least count bytes.
    bool waitForReceived(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends raw bytes to the program, outside the device's own logic.
    void inject(const std::vector<std::uint8_t>& bytes);
    // Closes the master side: the program's port vanishes.
    void unplug();

private:
    void run();
    // Writes everything to the master unless the runner stops or the port is
    // unplugged first; called with mutex_ held.
    void writeMaster(const void* data, std::size_t size);
    PtyPair pty_;
    std::unique_ptr<SimulatedDevice> device_;
    std::mutex mutex_;
    std::vector<std::uint8_t> received_;
    std::condition_variable receivedChanged_;
    std::atomic<bool> stop_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

// Devices devsim knows, by name ("stick", "board", ...).
struct DeviceEntry {
    std::string name;
    std::string description;
    std::function<std::unique_ptr<SimulatedDevice>()> make;
};
// Every device devsim can start; one line per device in all_devices.cpp.
std::vector<DeviceEntry> AllDevices();

}  // namespace devices
