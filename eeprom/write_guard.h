// Before a chip is written on a kernel I2C adapter. The computer's own buses
// (its SMBus, a display cable's DDC) carry a memory module's SPD chip or a
// monitor's EDID at the very addresses a 24Cxx answers at, and I2C_RDWR
// writes there without asking whether a kernel driver holds them. What sysfs
// says about the adapter decides: a bound driver refuses the write, a name
// that marks the computer's own bus asks first. Reads never come here.
#pragma once

#include <QString>
#include <vector>

#include "i2c_dev.h"
#include "transfers.h"

namespace eeprog {

struct WriteCheck {
    enum class Verdict { Clear, Refused, Ask } verdict = Verdict::Clear;
    QString text;  // why it is refused, or the question
};

// How sysfs names the device at an address on adapter N: "N-00XX".
QString ClientName(int number, int address);

// The 7-bit addresses a chip takes: 50H, and with one address byte one more
// for every 256 cells (a 24C16 takes 50H to 57H).
std::vector<int> ChipAddresses(const ChipGeometry& chip);

// True when the adapter's name says it is the computer's SMBus or a display bus.
bool IsComputersOwnBus(const QString& adapterName);

// What the sysfs tree under entry.root says about writing at these addresses
// on adapter entry.number; an adapter it cannot place is not held back.
WriteCheck CheckWrite(const i2cdev::SysfsEntry& entry, const std::vector<int>& addresses);

// Checks, then says why not or asks through the view (No by default); true
// when the write may go ahead.
bool MayWrite(const i2cdev::SysfsEntry& entry, const ChipGeometry& chip, TransferView& view);

}  // namespace eeprog
