// Eeprog without its window, for work repeated on chip after chip from a
// script: one command (probe, read, write, verify) through the same session
// the window uses, a progress line on a terminal, and an exit status.
#pragma once

namespace eeprog {

// Runs `eeprog ARGS` as a QCoreApplication (or more) exists; `usage` is said
// with a usage error. Returns the exit status.
int RunCommandLine(int argc, char** argv, const char* usage);

}  // namespace eeprog
