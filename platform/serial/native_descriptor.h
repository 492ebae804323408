// For tests only: programs talk to a port through its handle alone.
#pragma once

#include "serial.h"

namespace serial {

// The descriptor beneath a handle, for tests that look at the line itself; -1
// for an invalid handle.
int NativeDescriptor(HANDLE h);

}  // namespace serial
