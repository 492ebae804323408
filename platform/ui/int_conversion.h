// Integer conversion as the Delphi run-time library does it: leading blanks,
// a sign, "$" or "0x" for hexadecimal, the signed 32-bit range.
#pragma once

#include <QString>
#include <optional>

namespace ui {

std::optional<int> TryStrToInt(const QString& text);
// Throws ui::Error("'<text>' is not a valid integer value") when the text is no integer.
int StrToInt(const QString& text);
// StrToInt for a field that takes only lowest to highest: a number outside
// them is refused with the same message, as the field holds no value it takes.
int StrToIntWithin(const QString& text, int lowest, int highest);

}  // namespace ui
