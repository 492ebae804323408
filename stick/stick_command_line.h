// Veltrope without its window: a picture file written into the stick's
// controller, or the controller's picture read into a file, from a shell or a
// script. It is a second view of the session the window serves, so the
// transfers, their checks and their texts are the window's own.
#pragma once

namespace veltrope {

// Runs `veltrope [--port COMn|PATH] [--baud N] write FILE | read FILE [--wait SECONDS]`
// and returns the exit status. Needs a QCoreApplication, no display.
int RunCommandLine(int argc, char** argv);

}  // namespace veltrope
