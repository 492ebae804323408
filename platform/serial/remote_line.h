// A port on another machine, served over RFC 2217 (ser2net): to the rest of
// the serial layer it is a local pty whose far end the gensio loop carries to
// the server, and whose settings and modem lines its line layer sends there.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "port_internal.h"

namespace serial::detail {

inline constexpr const char* kRemoteScheme = "rfc2217://";

// Connects to the server a rfc2217://HOST:PORT name names; false after
// recording the failure with the system's reason.
bool OpenRemoteLine(const std::string& url, OpenedLine* line);
// How long a setting waits for the server to confirm it, 1 s unless set:
// fuzzing shortens it, so that a server that never answers costs little.
void SetConfirmLimit(std::chrono::milliseconds limit);
// Where a new line's counts of line changes and errors start, 0 unless set:
// a test starts them near their end, to see them pass it.
void SetCountsStart(std::uint32_t start);

}  // namespace serial::detail
