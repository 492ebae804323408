// A simulated device is logic alone: it takes the bytes a program sent and
// answers through a sink. A runner carries it over a transport (a pty, UDP).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace devices {

class SimulatedDevice {
public:
    // Takes what the device sends, as one piece per send().
    using Sink = std::function<void(const void* data, std::size_t size)>;

    virtual ~SimulatedDevice() = default;
    // Bytes from the program, in the order they arrived (called on the runner's thread).
    virtual void onBytes(const std::uint8_t* data, std::size_t size) = 0;
    // Called about every tickInterval() on the runner's thread.
    virtual void onTick() {}
    virtual std::chrono::milliseconds tickInterval() const { return std::chrono::milliseconds(10); }
    // A line typed at devsim's terminal; returns the reply to print (empty for none).
    virtual std::string command(const std::string& line);
    // devsim's help for the terminal commands.
    virtual std::string help() const { return {}; }

    // Where send() goes: the runner sets it before its thread starts; a test of
    // the logic alone may set its own. Without one, sends go nowhere.
    void setSink(Sink sink) { sink_ = std::move(sink); }

protected:
    // Sends bytes to the program (only from the device's own callbacks).
    void send(const void* data, std::size_t size);
    void send(std::initializer_list<std::uint8_t> bytes);

private:
    Sink sink_;
};

}  // namespace devices
