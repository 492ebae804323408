// What to do about a port the system refuses to open: the group the user
// lacks, worded as the kit's README and manual pages say it.
#pragma once

#include <QString>

#include "serial.h"

namespace ui {

// For a serial port refused with EACCES or EPERM, a further line that says how
// to get access (it starts with a line break, so it follows any message);
// empty for every other code.
QString SerialAccessHint(serial::DWORD code);

}  // namespace ui
