// How the program words the port component's failures.
#pragma once

#include <QString>

#include "event_port.h"

namespace boardprobe {

// "Unable to open com port (win error code: 2)" and the like. A setup step that
// fails while the port is being opened is reported as the open failure it is.
QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText,
                      bool whileOpening);

}  // namespace boardprobe
