// The indicator board that Pinpanel and Simbridge drive: it takes 11-byte
// frames and never answers. It listens at one bit rate; a frame sent at
// another reaches it garbled, so it reports the rate instead of the values.
// A frame after a quiet second is printed decoded; frames that follow it
// within the second, as from a sender on a timer, are counted in one line a
// second, unless the terminal asks for each ("frames all").
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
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

    static constexpr std::chrono::milliseconds kSummaryPeriod{1000};
    enum class FrameLog { Summary, All };

    IndicatorBoardDevice();
    void onBytes(const std::uint8_t* data, std::size_t size) override;
    void onTick() override;

    void setFrameLog(FrameLog frameLog);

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
    // The line for the frames counted since the last line.
    std::string summary() const;
    // "frames all" and "frames summary" at the terminal.
    CommandReply frameLogCommand(const CommandArgs& args);

    std::vector<Frame> frames_;
    std::vector<std::uint8_t> pending_;
    unsigned long boardRate_ = 38400;
    bool stalled_ = false;
    FrameLog frameLog_ = FrameLog::Summary;
    // The second in which frames are counted rather than printed; none after
    // a quiet second, so the next frame is printed whole.
    std::optional<std::chrono::steady_clock::time_point> countingSince_;
    std::size_t counted_ = 0;
    std::size_t countedGarbled_ = 0;
};

}  // namespace devices
