#include "int_conversion.h"

#include <cstdint>

#include "app_shell.h"

namespace ui {

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

}  // namespace

// Follows the Delphi run-time's Val: blanks only in front, then a sign, then
// "$", "x" or "0x" for hexadecimal. Hexadecimal takes the full 32 bits and
// wraps ("$FFFFFFFF" is -1); decimal keeps to the signed range.
std::optional<int> TryStrToInt(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }

    if (i == n) return std::nullopt;  // no digits at all

    std::uint64_t value = 0;
    for (; i < n; ++i) {
        const int digit = hex ? HexDigit(text[i])
                              : (text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - '0' : -1);
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }

    if (hex) {
        const auto bits = static_cast<std::uint32_t>(value);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (value > limit) return std::nullopt;
    return static_cast<int>(negative ? -static_cast<std::int64_t>(value)
                                     : static_cast<std::int64_t>(value));
}

namespace {

[[noreturn]] void NotAnInteger(const QString& text) {
    throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

}  // namespace

int StrToInt(const QString& text) {
    if (const auto value = TryStrToInt(text)) return *value;
    NotAnInteger(text);
}

int StrToIntWithin(const QString& text, int lowest, int highest) {
    const int value = StrToInt(text);
    if (value < lowest || value > highest) NotAnInteger(text);
    return value;
}

}  // namespace ui
