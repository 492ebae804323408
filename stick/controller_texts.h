// The lines the tool writes about what the stick controller sent.
#pragma once

#include <QString>
#include <cstdint>

namespace veltrope {

// "Адрес: 1F: 3C" — address, then value, upper-case hexadecimal.
QString RecordLine(std::uint8_t value, std::uint8_t address);
// "Ошибка записи по адресу:2A"
QString FailedWriteLine(int column);
// "Длительность развертки: 4660 (1234)" — a sweep time message, high byte first.
QString SweepLine(std::uint8_t high, std::uint8_t low);

}  // namespace veltrope
