// How a device shows bytes at devsim's terminal: two hex digits each, spaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devices {

// A flood of garbage would bury the terminal: past the first 16 bytes, " ...".
std::string HexBytes(const std::uint8_t* data, std::size_t size);

}  // namespace devices
