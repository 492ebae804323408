// LPT1 with the I2C adapter board on it, for as long as the window runs:
// opened at start-up with the port's own mode put aside, standard mode and
// quiet lines while the program works, the board looked for, and the mode
// given back at close. No window here: the window shows what start-up found.
#pragma once

#include <cstdint>
#include <optional>

#include "lpt.h"

namespace eeprog {

// What start-up found, for the status bar and the messages.
struct AdapterStartUp {
    std::optional<lpt::OpenError> driverError;  // set when the driver did not open
    int portNumber = 0;
    std::uint16_t baseAddress = 0;
    int mode = lpt::kModeUnknown;  // the mode the port works in from now on
    bool adapterFound = false;
};

class AdapterPort {
public:
    // Opens LPT1, keeps its mode and switches it to standard mode, releases
    // SDA, puts the LED out, pulls SCL low through the adapter, and looks for
    // the board. A missing driver or board is reported, not thrown.
    AdapterStartUp open();
    // Puts the LED out, gives the port the mode it had back and closes the driver.
    void close();

    void setLed(bool on);
    lpt::ParallelPort& port() { return port_; }
    const lpt::ParallelPort& port() const { return port_; }
    // The port's mode before start-up, as close gives it back.
    std::uint8_t savedMode() const { return savedMode_; }

private:
    lpt::ParallelPort port_;
    std::uint8_t savedMode_ = 0;
};

}  // namespace eeprog
