// The converter's one message: four bytes, address, command, data and a
// CRC-8 over the first three, the same in both directions. Also the codes the
// data byte carries for each line parameter, and the list items they map to.
#pragma once

#include <QStringList>
#include <array>
#include <cstdint>
#include <span>

namespace linkset {

using Packet = std::array<std::uint8_t, 4>;

// Command codes. The RS-232 command of each pair is its RS-485 one minus 10, a
// set command is its read command minus 1.
enum Command : std::uint8_t {
    cmdIdentify = 0,
    cmdSetAddress = 2,
    cmdSet232BaudRate = 11,
    cmdRead232BaudRate = 12,
    cmdSet232StopBits = 13,
    cmdRead232StopBits = 14,
    cmdSet232ByteSize = 15,
    cmdRead232ByteSize = 16,
    cmdSet232Parity = 17,
    cmdRead232Parity = 18,
    cmdSet485BaudRate = 21,
    cmdRead485BaudRate = 22,
    cmdSet485StopBits = 23,
    cmdRead485StopBits = 24,
    cmdSet485ByteSize = 25,
    cmdRead485ByteSize = 26,
    cmdSet485Parity = 27,
    cmdRead485Parity = 28,
};

// CRC-8, polynomial 0x31 reflected (0x8C), register started at 0xFF, no final XOR.
std::uint8_t PacketCrc(const std::uint8_t* bytes, int count);

// What a typed field puts on the line: the low 8 bits of its integer.
constexpr std::uint8_t LowByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

Packet BuildPacket(std::uint8_t address, std::uint8_t command, std::uint8_t data);
// Whether the fourth byte is the check value of the first three.
bool IsValidPacket(std::span<const std::uint8_t, 4> bytes);

// The line parameters, each with its list items (shared by the PC side and
// both converter sides) and its codes. Positions are list positions; -1 is no
// selection.
enum class Parameter { BaudRate, StopBits, ByteSize, Parity };

QStringList ParameterItems(Parameter parameter);
// The data byte that a set command carries for the item at `position`.
std::uint8_t CodeOfPosition(Parameter parameter, int position);
// The item a received code selects; -1 when it selects none.
int PositionOfCode(Parameter parameter, std::uint8_t code);

// The bit rate of a baud-rate list position, 0 outside the list.
unsigned long BaudRateAt(int position);
// The list position of a bit rate; -1 when the list lacks it.
int BaudRatePosition(unsigned long rate);

}  // namespace linkset
