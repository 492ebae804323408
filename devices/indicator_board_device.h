// The indicator board that Pinpanel and Simbridge drive: it takes 11-byte
// frames and never answers. It listens at one bit rate; a frame sent at
// another reaches it garbled, so it reports the rate instead of the values.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "simulated_device.h"

namespace devices {

class IndicatorBoardDevice : public SimulatedDevice {
public:
    static constexpr std::size_t kFrameSize = 11;
    using FrameBytes = std::array<std::uint8_t, kFrameSize>;

    struct Frame {
        FrameBytes bytes{};
        unsigned long baudRate = 0;   // the line's rate when its last byte came in
        unsigned long boardRate = 0;  // the rate the board listened at then (0: any)
        bool garbled() const;         // sent at a rate the board does not listen at
    };

    IndicatorBoardDevice();
    void onBytes(const std::uint8_t* data, std::size_t size) override;

    // The rate the board listens at (38400 at start); 0 takes any rate.
    void setBoardRate(unsigned long rate) { boardRate_ = rate; }
    // A stalled board takes no bytes: the program's writes wait in its port.
    void setStalled(bool stalled);
    bool stalled() const { return stalled_; }

    const std::vector<Frame>& frames() const { return frames_; }
    // Bytes of a frame not yet complete.
    std::size_t pending() const { return pending_.size(); }

    // The frame's bytes in hex and its values one by one, as the terminal shows them.
    static std::string Decode(const Frame& frame);

private:
    std::vector<Frame> frames_;
    std::vector<std::uint8_t> pending_;
    unsigned long boardRate_ = 38400;
    bool stalled_ = false;
};

}  // namespace devices
