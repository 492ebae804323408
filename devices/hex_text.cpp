#include "hex_text.h"

#include <algorithm>
#include <cstdio>

namespace devices {

std::string HexBytes(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kShown = 16;
    std::string text;
    char hex[4];
    for (std::size_t i = 0; i < std::min(size, kShown); ++i) {
        std::snprintf(hex, sizeof hex, "%02X", data[i]);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    if (size > kShown) text += " ...";
    return text;
}

}  // namespace devices
