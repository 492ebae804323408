/*
 * Runs LPT1's start-up and close for the adapter board. Start-up notes each finding in the
 * AdapterStartUp it returns, and it carries on past a driver that did not open.
 */
#include "adapter_port.h"

#include "lib_i2c.h"

namespace eeprog {

AdapterStartUp AdapterPort::open() {
    AdapterStartUp found;
    port_.openDriver();
    if (!port_.isOpen()) found.driverError = port_.openError();
    port_.selectPort(1);
    // Kept before the switch to standard mode so close can restore it.
    savedMode_ = static_cast<std::uint8_t>(port_.currentMode());
    found.portNumber = port_.portNumber();
    found.baseAddress = port_.baseAddress();
    port_.setMode(lpt::kModeSpp);
    found.mode = port_.currentMode();
    port_.setMode(lpt::kModeSpp);
    // SDA released, LED off, SCL pulled low through the adapter.
    port_.writeData(0);
    port_.writeControl(0);
    port_.writeStatus(0);
    found.adapterFound = port_.getPin(pins::kPresence);
    return found;
}

void AdapterPort::close() {
    setLed(false);
    port_.setMode(savedMode_);
    port_.closeDriver();
}

void AdapterPort::setLed(bool on) { port_.setPin(pins::kLed, on); }

}  // namespace eeprog
