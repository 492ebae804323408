// The eleven simulator values to the indicator frame: parsed, scaled, limited.
#pragma once

#include <QString>
#include <array>

#include "indicator_frame.h"

namespace simbridge {

inline constexpr std::size_t kKeyCount = 11;
// The request keys, in the order they are asked on every tick.
const std::array<QString, kKeyCount>& RequestKeys();

// One reply text per key, in the order of RequestKeys().
using Replies = std::array<QString, kKeyCount>;

// Throws ui::Error "'<text>' is not a valid integer value" when a parsed reply
// has digits past 2147483647. Products are taken in 64 bits, so a value that
// would overflow 32 bits is limited like any other large value.
indicator::IndicatorFrame BridgeFrame(const Replies& replies);

}  // namespace simbridge
