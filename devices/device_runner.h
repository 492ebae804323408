// What every transport does around a device: one thread that serves the
// transport's descriptor and the device's ticks, and one lock under which
// everything the device does runs. Tests take the lock through locked() to read
// or change the device's state; devsim's terminal goes through command().
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "simulated_device.h"

namespace devices {

class DeviceRunner {
public:
    virtual ~DeviceRunner();
    DeviceRunner(const DeviceRunner&) = delete;
    DeviceRunner& operator=(const DeviceRunner&) = delete;

    // Runs f(device) with the device lock held.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard lock(mutex_);
        return f(*device_);
    }
    std::string command(const std::string& line);
    // Where the device's reports go (see SimulatedDevice::setLog); called on
    // the runner's thread with the device lock held.
    void setLog(SimulatedDevice::Log log);
    // Where a program reaches the device, as devsim prints it.
    virtual std::string address() const = 0;
    // Ends the thread: nothing more reaches the device from the transport and
    // no more ticks run. The device stays and still answers its terminal.
    void stop();
    bool running() const { return thread_.joinable(); }

protected:
    using Clock = std::chrono::steady_clock;

    explicit DeviceRunner(std::unique_ptr<SimulatedDevice> device);
    // Starts the thread on the transport's descriptor; the last step of a
    // transport's constructor, whose destructor calls stop() first.
    void start(int fd);
    // What the thread waits for next besides the device's tick: input or room
    // on the descriptor, and the time of the transport's own timed work.
    struct Wait {
        bool input = true;
        bool room = false;
        Clock::time_point until = Clock::time_point::max();
    };
    // Asked before every wait (on the thread, without the lock).
    virtual Wait nextWait() { return {}; }
    // The descriptor has input (called on the thread, without the lock).
    virtual void onReadable(int fd) = 0;
    // The descriptor has room for output that waited for it (on the thread,
    // without the lock).
    virtual void onWritable(int /*fd*/) {}
    // Called after every wait (on the thread, without the lock): the transport
    // does what is due by now.
    virtual void onWake() {}
    // Makes the thread ask nextWait() again soon, from any thread: work came
    // in that the wait it sits in does not know of.
    void wake();
    // Set once stop() began: a transport's write stops waiting for room.
    bool stopping() const { return stop_; }
    SimulatedDevice& device() { return *device_; }  // with mutex_ held

    std::mutex mutex_;

private:
    void run(int fd);

    std::unique_ptr<SimulatedDevice> device_;
    std::atomic<bool> stop_{false};
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace devices
