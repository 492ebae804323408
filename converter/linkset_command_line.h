// Linkset without its window: the same session, with the command line as its
// view, on the port the window would open. `find` runs the automatic setup
// (or, with the address or the rate given, the search of the other one),
// `read` reads the settings back at a known address and rate; the outcome
// goes to standard output, progress and messages to standard error.
#pragma once

namespace linkset {

// Runs the command that argv holds, in the application object (and its
// texts) the caller made; returns its exit status (cli::ExitStatus).
int RunCommandLine(int argc, char** argv);

}  // namespace linkset
