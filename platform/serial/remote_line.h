// A port on another machine, served over RFC 2217 (ser2net): to the rest of
// the serial layer it is a local pty whose far end a bridge carries to the
// server, and whose settings and modem lines the line layer sends there.
#pragma once

#include <chrono>
#include <string>

#include "serial.h"

namespace serial::detail {

inline constexpr const char* kRemoteScheme = "rfc2217://";

bool IsRemoteName(const std::string& path);
// Connects to the server and returns the descriptor the port uses, or -1
// after recording the failure with the system's reason.
int OpenRemoteLine(const std::string& url);
// How long a setting waits for the server to confirm it, 1 s unless set:
// fuzzing shortens it, so that a server that never answers costs little.
void SetConfirmLimit(std::chrono::milliseconds limit);
// Whether fd is a remote line's port.
bool IsRemoteLine(int fd);

// The layer installed for every port (the real one, or a test's).
LineLayer& InstalledLines();

}  // namespace serial::detail
