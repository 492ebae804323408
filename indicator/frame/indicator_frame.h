// The 11-byte frame that drives the indicator board, and the conventions both
// of its fillers use to put values into it. The board never answers.
#pragma once

#include <array>
#include <cstdint>

namespace indicator {

struct IndicatorFrame {
    static constexpr std::size_t kSize = 11;

    std::uint8_t Address = 0;
    std::uint8_t Pin12 = 0;
    std::uint8_t Pin13 = 0;
    std::uint8_t Pin14 = 0;
    std::uint8_t Pin16 = 0;
    std::uint8_t Pin17 = 0;
    std::uint8_t Pin18 = 0;
    std::uint8_t Pin19 = 0;
    std::uint8_t Pin15Low = 0;
    std::uint8_t Pin15High = 0;
    std::uint8_t DigitalPins = 0;  // bit 0 Pin 6, 1 Pin 7, 2 Pin 8, 3 Pin 9, 4 Pin 11

    // In the order they go out on the line.
    std::array<std::uint8_t, kSize> bytes() const;
};

// An 8-bit output: clamped to at most 255, then its low 8 bits. Values that
// cannot be negative by construction are not clamped below.
std::uint8_t EightBitOutput(std::int64_t value);
// The 10-bit output "Pin 15": clamped to at most 1023; the low 8 bits and the
// value divided by 256.
void SetPin15(IndicatorFrame& frame, std::int64_t value);

// The on/off outputs, in the order of their bits in DigitalPins.
struct DigitalOutputs {
    bool pin6 = false, pin7 = false, pin8 = false, pin9 = false, pin11 = false;
};
std::uint8_t DigitalPinsOf(const DigitalOutputs& on);

}  // namespace indicator
