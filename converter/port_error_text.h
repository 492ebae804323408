// How Linkset words the port's failures: one fixed text per operation, as its
// users know them, with the system's reason added only where it tells the user
// what to do (no access to the device).
#pragma once

#include <QString>

#include "event_port.h"

namespace linkset {

QString PortErrorText(ui::PortOperation operation, serial::DWORD code, const QString& systemText);

// A packet that did not leave within the write deadline.
QString WriteFailedText();

}  // namespace linkset
