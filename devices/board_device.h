// The board under test of the board port tester: a controller with two 8-bit
// ports, A and B, driven by one-byte commands over the serial line.
#pragma once

#include <cstdint>
#include <string>

#include "simulated_device.h"

namespace devices {

class BoardDevice : public SimulatedDevice {
public:
    enum class Direction { Output, Input };
    struct Port {
        // Like the window at start: both ports are outputs until told otherwise.
        Direction direction = Direction::Output;
        std::uint8_t output = 0;  // last value written by the program
        std::uint8_t input = 0;   // what the pins read when the port is an input
    };

    BoardDevice();
    void onBytes(const std::uint8_t* data, std::size_t size) override;

    const Port& portA() const { return a_; }
    const Port& portB() const { return b_; }
    void setInput(char port, std::uint8_t value);
    // One line per port, as the terminal command "state" prints it.
    std::string state() const;

private:
    void onByte(std::uint8_t byte);
    Port& port(char name) { return name == 'a' ? a_ : b_; }

    Port a_, b_;
    // The port whose data byte is due next (a write command arrived without it).
    Port* awaitingData_ = nullptr;
};

}  // namespace devices
