// The line-settings half of a DCB and its termios form, without a port, so
// that what a pseudo-terminal cannot hold (data bits, parity) is still checked.
#pragma once

#include <termios.h>

#include <string>

#include "line_layer.h"

namespace serial::detail {

// Checks what a Linux line can take; on refusal returns false with the reason.
bool CheckLineSettings(const DCB& dcb, std::string* reason);
// Puts the DCB's framing, parity checking and flow control into t (speed aside).
void DcbToTermios(const DCB& dcb, termios* t);
// Reads framing, parity checking and flow control back from t into dcb (speed
// aside); fields termios does not hold keep what dcb had.
void TermiosToDcb(const termios& t, DCB* dcb);

using LineSettings = LineLayer::LineSettings;
// What a DCB asks of the line.
LineSettings AskedOf(const DCB& dcb);
// The framing and flow control t holds (speed aside: 0).
LineSettings SettingsIn(const termios& t);
// Puts framing and flow control into dcb (speed aside), as TermiosToDcb does.
void PutSettings(const LineSettings& held, DCB* dcb);
// Empty when the driver took what was asked; else says what it took instead.
std::string Untaken(const LineSettings& asked, const LineSettings& held);

// The termios speed code of a standard rate, or false when the rate needs BOTHER.
bool StandardSpeed(DWORD baud, speed_t* code);

}  // namespace serial::detail
