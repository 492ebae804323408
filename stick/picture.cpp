/*
 * Edits the picture's column bytes, maps grid pixels back to squares, and lists the bytes as
 * hexadecimal text.
 */
#include "picture.h"

#include <algorithm>

namespace veltrope {

// E.g. column value 0x05 has bits 0 and 2 set, so rows 0 and 2 are lit.
bool Picture::lit(int row, int column) const { return (GetColumn(column) >> row) & 1; }

void Picture::toggle(int row, int column) { SetColumn(GetColumn(column) ^ (1 << row), column); }

void Picture::clearAll() { columns_.fill(0x00); }

void Picture::setAll() { columns_.fill(0xFF); }

void Picture::shiftLeft() {
    std::copy(columns_.begin() + 1, columns_.end(), columns_.begin());
    columns_.back() = 0;
}

void Picture::shiftRight() {
    std::copy_backward(columns_.begin(), columns_.end() - 1, columns_.end());
    columns_.front() = 0;
}

int ColumnAt(int x) {
    if (x < 0 || x >= kGridWidth) return -1;
    int column = 0;
    while (ColumnLeft(column + 1) <= x) ++column;
    return column;
}

int RowAt(int y) {
    if (y < RowTop(0) || y >= kGridHeight) return -1;
    // Rows span y = 20 to 179; e.g. y = 45 gives 45 / 20 - 1 = 1.
    return y / kSquareHeight - 1;
}

QStringList PictureListing(const Picture& picture) {
    // Each byte becomes two lower-case digits, high nibble first.
    static const char digits[] = "0123456789abcdef";
    QStringList lines;
    QString line;
    for (int c = 0; c < kColumns; ++c) {
        const std::uint8_t v = picture.GetColumn(c);
        line += QLatin1Char(digits[v >> 4]);
        line += QLatin1Char(digits[v & 0xF]);
        line += QLatin1Char(' ');
        if ((c + 1) % 16 == 0 || c == kColumns - 1) {
            lines.append(line);
            line.clear();
        }
    }
    return lines;
}

}  // namespace veltrope
