// The light-stick picture: 255 columns of 8 pixels, kept as the column bytes the
// stick itself stores (bit i = row i lit, bit 0 = top row), with the grid
// geometry the editor draws it in and the hexadecimal listing of its bytes.
#pragma once

#include <QStringList>
#include <array>
#include <cstdint>

namespace veltrope {

inline constexpr int kColumns = 255;
inline constexpr int kRows = 8;

class Picture {
public:
    // Column value: bit i set when the pixel in row i is lit.
    std::uint8_t GetColumn(int column) const { return columns_.at(index(column)); }
    // Only the low 8 bits of value count.
    void SetColumn(int value, int column) {
        columns_.at(index(column)) = static_cast<std::uint8_t>(value & 0xFF);
    }

    bool lit(int row, int column) const;
    void toggle(int row, int column);
    void clearAll();
    void setAll();
    // Towards column 0; column 0 is lost and column 254 becomes unlit.
    void shiftLeft();
    // Towards column 254; column 254 is lost and column 0 becomes unlit.
    void shiftRight();

    const std::array<std::uint8_t, kColumns>& bytes() const { return columns_; }
    bool operator==(const Picture&) const = default;

private:
    static std::size_t index(int column) { return static_cast<std::size_t>(column); }
    std::array<std::uint8_t, kColumns> columns_{};
};

// Grid geometry in pixels. Columns widen towards the end of the picture:
// 7 + floor(7c / 510), i.e. 7, 8, 9 and 10 pixels.
inline constexpr int kSquareHeight = 20;
constexpr int ColumnWidth(int column) { return 7 + (7 * column) / 510; }
constexpr int ColumnLeft(int column) {
    int x = 0;
    for (int c = 0; c < column; ++c) x += ColumnWidth(c);
    return x;
}
// An empty strip of one square's height lies above row 0.
constexpr int RowTop(int row) { return kSquareHeight * (row + 1); }
inline constexpr int kGridWidth = ColumnLeft(kColumns);
inline constexpr int kGridHeight = RowTop(kRows);

// The column under x, or -1 when x lies outside every column.
int ColumnAt(int x);
// The row under y, or -1 when y lies outside every row.
int RowAt(int y);

// The 255 column bytes as 16 lines of lower-case hexadecimal, sixteen values to
// a line (fifteen on the last), every value followed by one space.
QStringList PictureListing(const Picture& picture);

}  // namespace veltrope
