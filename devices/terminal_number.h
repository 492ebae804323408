// The one way a device's terminal reads a number: decimal, or hexadecimal
// after 0x or $. A leading zero is just a zero ("010" is ten): nobody means
// octal at a device's terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devices {

struct TerminalNumber {
    std::uint32_t value = 0;
    // Why the text was refused; empty when it is a number in range.
    std::string error;
    bool ok() const { return error.empty(); }
};

// Reads `text` as a number from min to max. Refuses, with a reason the
// terminal can print, an empty text, anything that is not all digits of its
// base (signs, blanks, "1e3", a bare "0x"), and a number outside min..max.
TerminalNumber ParseTerminalNumber(std::string_view text, std::uint32_t min, std::uint32_t max);

}  // namespace devices
