// Turns bytes as the tty hands them over into the bytes a Windows port would
// deliver: parity-error marks (PARMRK) become ErrorChar, a doubled 0xFF one
// 0xFF, and with fNull the zero bytes go.
#pragma once

#include <cstddef>
#include <cstdint>

namespace serial::detail {

class MarkedInputDecoder {
public:
    // Decodes in place (the output is never longer than the input) and
    // returns the bytes kept. A mark split across two reads is carried over.
    std::size_t decode(std::uint8_t* data, std::size_t size, bool marked, bool stripNull,
                       std::uint8_t errorChar);
    void reset() { state_ = State::Plain; }

private:
    enum class State { Plain, SawFF, SawFF00 };
    State state_ = State::Plain;
};

}  // namespace serial::detail
