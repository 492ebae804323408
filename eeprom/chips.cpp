/*
 * Holds the fixed chip table and the arithmetic that turns a chip's last address and a cell number
 * into address-byte counts, device bytes and hex text.
 */
#include "chips.h"

namespace eeprog {

const std::vector<ChipType>& ChipCatalogue() {
    static const std::vector<ChipType> catalogue{
        {QStringLiteral("24C01"), 0x007F, 8},   {QStringLiteral("24C02"), 0x00FF, 8},
        {QStringLiteral("24C04"), 0x01FF, 16},  {QStringLiteral("24C08"), 0x03FF, 16},
        {QStringLiteral("24C16"), 0x07FF, 16},  {QStringLiteral("24C32"), 0x0FFF, 32},
        {QStringLiteral("24C64"), 0x1FFF, 32},  {QStringLiteral("24C128"), 0x3FFF, 64},
        {QStringLiteral("24C256"), 0x7FFF, 64}, {QStringLiteral("24C512"), 0xFFFF, 128},
    };
    return catalogue;
}

std::optional<ChipType> ChipNamed(const QString& text) {
    for (const ChipType& chip : ChipCatalogue())
        if (chip.name == text) return chip;
    return std::nullopt;
}

// 0x07FF (24C16) gives 1, 0x0FFF (24C32) gives 2.
int AddrBytesFor(std::uint16_t LastAddr) { return LastAddr <= 0x07FF ? 1 : 2; }

std::uint8_t DeviceByteFor(int AddrBytes, std::uint32_t cell) {
    if (AddrBytes != 1) return 0xA0;
    // Cell 0x5A3 on a 24C16: bits 10..8 are 5, so the device byte is A0H + 0AH = AAH.
    return static_cast<std::uint8_t>(0xA0 + 2 * ((cell >> 8) & 0x07));
}

QString Hex(std::uint32_t value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace eeprog
