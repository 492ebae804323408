#include "converter_packet.h"

#include <QCoreApplication>

#include <algorithm>

namespace linkset {

namespace {

constexpr unsigned long kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                        19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Only these rates have a code; every other rate sends 0.
struct BaudCode {
    int position;
    std::uint8_t code;
};
constexpr BaudCode kBaudCodes[] = {{4, 2},  {5, 4},  {6, 9},   {7, 14},
                                   {8, 19}, {9, 38}, {11, 57}, {12, 115}};

// Parity list positions: none, odd, even, mark, space; the converter knows
// none (0), even (1) and odd (2).
constexpr std::uint8_t kParityCodes[] = {0, 2, 1, 0, 0};

}  // namespace

std::uint8_t PacketCrc(const std::uint8_t* bytes, int count) {
    std::uint8_t crc = 0xFF;
    for (int i = 0; i < count; ++i) {
        std::uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = (crc ^ byte) & 1;
            crc >>= 1;
            if (low) crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

Packet BuildPacket(std::uint8_t address, std::uint8_t command, std::uint8_t data) {
    Packet packet{address, command, data, 0};
    packet[3] = PacketCrc(packet.data(), 3);
    return packet;
}

bool IsValidPacket(std::span<const std::uint8_t, 4> bytes) {
    return PacketCrc(bytes.data(), 3) == bytes[3];
}

// The parities in the language the user reads now, so a list is made anew
// each time.
QStringList ParameterItems(Parameter parameter) {
    static const QStringList baudRates = [] {
        QStringList items;
        for (unsigned long rate : kBaudRates) items << QString::number(rate);
        return items;
    }();
    static const QStringList stopBits = {QStringLiteral("1"), QStringLiteral("2")};
    static const QStringList byteSizes = {QStringLiteral("5"), QStringLiteral("6"),
                                          QStringLiteral("7"), QStringLiteral("8")};
    static const char* const parities[] = {
        QT_TRANSLATE_NOOP("linkset", "Бит четности отсутствует."),
        QT_TRANSLATE_NOOP("linkset", "Дополнение до нечетности."),
        QT_TRANSLATE_NOOP("linkset", "Дополнение до четности."),
        QT_TRANSLATE_NOOP("linkset", "Бит четности всегда установлен."),
        QT_TRANSLATE_NOOP("linkset", "Бит четности всегда сброшен.")};
    switch (parameter) {
        case Parameter::BaudRate:
            return baudRates;
        case Parameter::StopBits:
            return stopBits;
        case Parameter::ByteSize:
            return byteSizes;
        case Parameter::Parity:
            break;
    }
    QStringList items;
    for (const char* parity : parities) items << QCoreApplication::translate("linkset", parity);
    return items;
}

std::uint8_t CodeOfPosition(Parameter parameter, int position) {
    switch (parameter) {
        case Parameter::BaudRate: {
            const auto* found =
                std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
                             [&](const BaudCode& c) { return c.position == position; });
            return found == std::end(kBaudCodes) ? 0 : found->code;
        }
        case Parameter::StopBits:
            return position == 0 ? 1 : 2;
        case Parameter::ByteSize:
            return position == 2 ? 7 : 8;  // "5" and "6" are not the converter's: they send 8
        case Parameter::Parity:
            break;
    }
    return position >= 0 && position < static_cast<int>(std::size(kParityCodes))
               ? kParityCodes[position]
               : 0;
}

int PositionOfCode(Parameter parameter, std::uint8_t code) {
    switch (parameter) {
        case Parameter::BaudRate: {
            const auto* found = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
                                             [&](const BaudCode& c) { return c.code == code; });
            return found == std::end(kBaudCodes) ? -1 : found->position;
        }
        case Parameter::StopBits:
            return code == 1 ? 0 : code == 2 ? 1 : -1;
        case Parameter::ByteSize:
            return code == 7 ? 2 : code == 8 ? 3 : -1;
        case Parameter::Parity:
            break;
    }
    return code == 0 ? 0 : code == 1 ? 2 : code == 2 ? 1 : -1;
}

unsigned long BaudRateAt(int position) {
    return position >= 0 && position < static_cast<int>(std::size(kBaudRates))
               ? kBaudRates[position]
               : 0;
}

int BaudRatePosition(unsigned long rate) {
    const auto* found = std::find(std::begin(kBaudRates), std::end(kBaudRates), rate);
    return found == std::end(kBaudRates) ? -1 : static_cast<int>(found - std::begin(kBaudRates));
}

}  // namespace linkset
