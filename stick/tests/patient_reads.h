// Read time-outs that a busy machine meets. The program starts with 10 ms
// between two bytes and 30 ms for a record, which a real line at 9600 bit/s
// meets with room to spare; the simulated line is paced by a thread, which a
// busy machine may hold up for longer. Tests of what the program does with
// whole answers set these, through the settings as a user would; tests of the
// time-outs themselves keep the program's own.
#pragma once

#include "serial.h"

namespace veltrope::testing_rig {

inline constexpr serial::DWORD kPatientReadIntervalMs = 2000;
inline constexpr serial::DWORD kPatientReadTotalMs = 2000;

inline void MakeReadsPatient(serial::COMMTIMEOUTS& t) {
    t.ReadIntervalTimeout = kPatientReadIntervalMs;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = kPatientReadTotalMs;
}

}  // namespace veltrope::testing_rig
