#include "line_input.h"

namespace serial::detail {

std::size_t MarkedInputDecoder::decode(std::uint8_t* data, std::size_t size, bool marked,
                                       bool stripNull, std::uint8_t errorChar) {
    std::size_t out = 0;
    auto emit = [&](std::uint8_t b) {
        if (!(stripNull && b == 0)) data[out++] = b;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (!marked) {
            emit(b);
            continue;
        }
        switch (state_) {
            case State::Plain:
                if (b == 0xFF)
                    state_ = State::SawFF;
                else
                    emit(b);
                break;
            case State::SawFF:
                if (b == 0xFF) {
                    emit(0xFF);
                    state_ = State::Plain;
                } else if (b == 0) {
                    state_ = State::SawFF00;
                } else {
                    // Not a mark the line discipline makes; pass both bytes on.
                    emit(0xFF);
                    emit(b);
                    state_ = State::Plain;
                }
                break;
            case State::SawFF00:
                // The byte after the mark arrived with a parity or framing error.
                emit(errorChar);
                state_ = State::Plain;
                break;
        }
    }
    return out;
}

}  // namespace serial::detail
