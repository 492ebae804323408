#include "board_protocol.h"

#include "int_conversion.h"

namespace boardprobe {

std::uint8_t DataByte(const QString& text) {
    // Two's complement low byte, as the board takes it.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(ui::StrToInt(text)) & 0xFFu);
}

QString AnswerText(std::uint8_t byte) { return QString::number(byte); }

}  // namespace boardprobe
