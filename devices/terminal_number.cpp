#include "terminal_number.h"

namespace devices {

namespace {

int DigitValue(char c, int base) {
    int digit = -1;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

}  // namespace

TerminalNumber ParseTerminalNumber(std::string_view text, std::uint32_t min, std::uint32_t max) {
    const std::string quoted = "'" + std::string(text) + "'";
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    if (text.empty()) return {0, "a number from " + range + " is missing"};

    std::string_view digits = text;
    bool negative = false;
    if (digits.front() == '-') {
        // Read on, so that "-1" is refused as out of range rather than as no number.
        negative = true;
        digits.remove_prefix(1);
    }
    int base = 10;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return {0, quoted + " is not a number (decimal, or hexadecimal after 0x or $)"};

    // Saturates instead of overflowing: any value past max is refused the same way.
    std::uint64_t value = 0;
    for (const char c : digits) {
        const int digit = DigitValue(c, base);
        if (digit < 0)
            return {0, quoted + " is not a number (decimal, or hexadecimal after 0x or $)"};
        if (value <= max)
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    if ((negative && value != 0) || value < min || value > max)
        return {0, quoted + " is out of range " + range};
    return {static_cast<std::uint32_t>(value), {}};
}

}  // namespace devices
