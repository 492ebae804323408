// A simulated device is logic alone: it takes the bytes a program sent and
// answers through a sink. A runner carries it over a transport (a pty, UDP).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "command_table.h"

namespace devices {

// What a serial transport lets a device know about its line and do to it.
class SerialLine {
public:
    virtual ~SerialLine() = default;
    // The bit rate the program set on its port; inside onBytes the one the
    // bytes travelled at (the program may have changed it since). 0 when it
    // cannot be read.
    virtual unsigned long baudRate() = 0;
    // Takes no more bytes from the program (its writes wait), or takes them again.
    virtual void holdProgramOutput(bool hold) = 0;
};

class SimulatedDevice {
public:
    // Takes what the device sends, as one piece per send().
    using Sink = std::function<void(const void* data, std::size_t size)>;

    SimulatedDevice() = default;
    // Its commands' handlers hold on to the device they were declared by.
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;
    virtual ~SimulatedDevice() = default;
    // Bytes from the program, in the order they arrived (called on the runner's thread).
    virtual void onBytes(const std::uint8_t* data, std::size_t size) = 0;
    // Called about every tickInterval() on the runner's thread.
    virtual void onTick() {}
    virtual std::chrono::milliseconds tickInterval() const { return std::chrono::milliseconds(10); }
    // A line typed at devsim's terminal; returns the reply to print (empty for
    // none): help for "help", else what the command table answers.
    std::string command(const std::string& line);
    // devsim's help for the terminal commands, made from the command table.
    std::string help() const;

    // Where send() goes: the runner sets it before its thread starts; a test of
    // the logic alone may set its own. Without one, sends go nowhere.
    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Where the device reports what it saw, a line at a time (devsim's
    // terminal); without one, reports go nowhere.
    using Log = std::function<void(const std::string& line)>;
    void setLog(Log log) { log_ = std::move(log); }
    // The line a serial runner carries the device on (nullptr elsewhere).
    void setLine(SerialLine* line) { line_ = line; }
    // Where the device reads the time (the steady clock); a test of the logic
    // alone may set its own, to step through seconds without waiting them out.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }

protected:
    // The device's terminal commands; a device declares them once, as it is made.
    void setCommands(CommandTable commands) { commands_ = std::move(commands); }
    // Sends bytes to the program (only from the device's own callbacks).
    void send(const void* data, std::size_t size);
    void send(std::initializer_list<std::uint8_t> bytes);
    void log(const std::string& line);
    SerialLine* line() const { return line_; }
    std::chrono::steady_clock::time_point now() const {
        return clock_ ? clock_() : std::chrono::steady_clock::now();
    }

private:
    CommandTable commands_;
    Sink sink_;
    Log log_;
    SerialLine* line_ = nullptr;
    Clock clock_;
};

}  // namespace devices
