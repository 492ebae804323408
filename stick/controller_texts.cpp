#include "controller_texts.h"

namespace veltrope {

namespace {

QString Hex2(unsigned v) {
    return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString RecordLine(std::uint8_t value, std::uint8_t address) {
    return QStringLiteral("Адрес: ") + Hex2(address) + QStringLiteral(": ") + Hex2(value);
}

QString FailedWriteLine(int column) {
    return QStringLiteral("Ошибка записи по адресу:") + Hex2(static_cast<unsigned>(column));
}

QString SweepLine(std::uint8_t high, std::uint8_t low) {
    return QStringLiteral("Длительность развертки: ") + QString::number(high * 256 + low) +
           QStringLiteral(" (") + Hex2(high) + Hex2(low) + QStringLiteral(")");
}

}  // namespace veltrope
