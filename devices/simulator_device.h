// The flight simulator's UDP endpoint as Simbridge polls it: each datagram
// naming one of its eleven keys ("R/42") is answered with one datagram that
// carries the key's current value after a backslash ("R/42\180.5"). Faults
// for the bridge's error paths: silence, one key answered late, a zero-length
// answer, digits past the 32-bit range.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "simulated_device.h"

namespace devices {

class SimulatorDevice : public SimulatedDevice {
public:
    static constexpr std::uint16_t kDefaultPort = 21100;
    // In the order Simbridge asks for them.
    static const std::vector<std::string>& Keys();

    enum class Fault {
        None,
        Late,        // answered after lateBy(), not at once
        ZeroLength,  // answered with an empty datagram
        Huge,        // answered with digits past 2147483647
    };

    SimulatorDevice();
    void onBytes(const std::uint8_t* data, std::size_t size) override;
    void onTick() override;

    // The value text sent after the backslash; false for an unknown key.
    bool setValue(const std::string& key, const std::string& value);
    std::string value(const std::string& key) const;
    void setSilent(bool silent) { silent_ = silent; }
    void setFault(const std::string& key, Fault fault);
    void setLateBy(std::chrono::milliseconds delay) { lateBy_ = delay; }
    // Values drift through their ranges, as in a flight.
    void setMoving(bool moving);

    // Every datagram received, as text, in order.
    const std::vector<std::string>& requests() const { return requests_; }
    // Requests so far and every key's value and fault, as the terminal command
    // "state" prints them.
    std::string state() const;

private:
    struct Late {
        std::chrono::steady_clock::time_point due;
        std::string reply;
    };
    std::string replyFor(const std::string& key) const;
    void move();

    std::map<std::string, std::string> values_;
    std::map<std::string, Fault> faults_;
    std::vector<std::string> requests_;
    std::vector<Late> late_;
    std::chrono::milliseconds lateBy_{2500};
    bool silent_ = false;
    bool moving_ = false;
    std::chrono::steady_clock::time_point movingSince_{};
};

}  // namespace devices
