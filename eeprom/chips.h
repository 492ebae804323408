// The catalogue of the supported 24Cxx EEPROMs and how a cell is addressed on each.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace eeprog {

struct ChipType {
    QString name;            // as the chip selector lists it
    std::uint16_t LastAddr;  // highest cell address
    // The smallest write page any maker gives this size: a page write never
    // wraps inside a chip whose pages are bigger.
    std::uint16_t PageSize;
};

// "24C01" to "24C512", in the selector's order.
const std::vector<ChipType>& ChipCatalogue();

// The chip a selector text names (exact, case-sensitive), or nothing.
std::optional<ChipType> ChipNamed(const QString& text);

// Cell-address bytes: 1 up to a 16-Kbit chip, 2 above.
int AddrBytesFor(std::uint16_t LastAddr);

// With one address byte, cell bits 10..8 travel in bits 3..1 of the device
// byte; with two the device byte is always A0H.
std::uint8_t DeviceByteFor(int AddrBytes, std::uint32_t cell);

// Upper-case hexadecimal with at least `digits` digits.
QString Hex(std::uint32_t value, int digits);

}  // namespace eeprog
