// The board's side of the exchange as the program sees it: one-byte commands,
// one answer byte per read, and the text-to-byte rule of the write fields.
#pragma once

#include <QString>
#include <cstdint>

namespace boardprobe {

enum BoardCommand : std::uint8_t {
    WritePortA = 0x00,  // followed by the data byte
    ReadPortA = 0x01,   // the board answers one byte
    WritePortB = 0x02,
    ReadPortB = 0x03,
    PortAOutput = 0x0A,
    PortAInput = 0x0B,
    PortBOutput = 0x14,
    PortBInput = 0x15,
};

// Whose answer byte is awaited.
enum class PendingReadPort { None = 0, PortA = 1, PortB = 2 };

// The byte a write field's text puts on the line: the whole text as a 32-bit
// integer (throws ui::Error with the conversion message), its low 8 bits
// without a range check, so 300 gives 0x2C and -1 gives 0xFF.
std::uint8_t DataByte(const QString& text);

// The decimal text an answer byte is shown as ("0" to "255").
QString AnswerText(std::uint8_t byte);

}  // namespace boardprobe
