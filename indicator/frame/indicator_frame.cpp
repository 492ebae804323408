#include "indicator_frame.h"

#include <algorithm>

namespace indicator {

std::array<std::uint8_t, IndicatorFrame::kSize> IndicatorFrame::bytes() const {
    return {Address, Pin12, Pin13,    Pin14,     Pin16,      Pin17,
            Pin18,   Pin19, Pin15Low, Pin15High, DigitalPins};
}

std::uint8_t EightBitOutput(std::int64_t value) {
    return static_cast<std::uint8_t>(std::min<std::int64_t>(value, 255) & 0xFF);
}

void SetPin15(IndicatorFrame& frame, std::int64_t value) {
    const std::int64_t limited = std::min<std::int64_t>(value, 1023);
    frame.Pin15Low = static_cast<std::uint8_t>(limited & 0xFF);
    frame.Pin15High = static_cast<std::uint8_t>((limited / 256) & 0xFF);
}

std::uint8_t DigitalPinsOf(const DigitalOutputs& on) {
    return static_cast<std::uint8_t>((on.pin6 ? 1 : 0) + (on.pin7 ? 2 : 0) + (on.pin8 ? 4 : 0) +
                                     (on.pin9 ? 8 : 0) + (on.pin11 ? 16 : 0));
}

}  // namespace indicator
