/*
 * Tests Picture, a row of 255 eight-bit columns whose bit 0 is the top row. It also tests the
 * picture's hex listing, the grid's pixel geometry, and the texts that show the controller's
 * reports.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include "controller_texts.h"
#include "qt_printers.h"

namespace veltrope {
namespace {

// Line("00 ", 16) is one full listing line of 48 characters, each entry ending in a space.
QString Line(const QString& value, int count) { return value.repeated(count); }

// 255 columns at 16 a line make 15 full lines (240 columns) and a 16th line of 15. Clearing after
// setting all checks that clearAll undoes every bit.
TEST(PictureListing, ClearedPictureListsFifteenFullLinesAndOneShort) {
    Picture p;
    p.setAll();
    p.clearAll();
    const QStringList lines = PictureListing(p);
    ASSERT_EQ(lines.size(), 16);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(lines[i], Line("00 ", 16)) << i;
    EXPECT_EQ(lines[15], Line("00 ", 15));
}

TEST(PictureListing, SetAllListsLowerCaseFf) {
    Picture p;
    p.setAll();
    for (int c = 0; c < kColumns; ++c) ASSERT_EQ(p.GetColumn(c), 255);
    const QStringList lines = PictureListing(p);
    EXPECT_EQ(lines[0], Line("ff ", 16));
    EXPECT_EQ(lines[15], Line("ff ", 15));
}

TEST(PictureListing, TopRowIsBitZeroAndBottomRowIsBitSeven) {
    Picture top, bottom;
    // toggle takes the row first: row 0 gives 0x01 and row 7 gives 0x80.
    top.toggle(0, 0);
    bottom.toggle(7, 0);
    EXPECT_TRUE(PictureListing(top)[0].startsWith("01 00 "));
    EXPECT_TRUE(PictureListing(bottom)[0].startsWith("80 00 "));
    Picture mixed;
    mixed.SetColumn(0xAB, 17);
    EXPECT_EQ(PictureListing(mixed)[1], "00 ab " + Line("00 ", 14));
}

TEST(PictureListing, LastLineHoldsColumns240To254) {
    Picture p;
    p.SetColumn(0x0F, 240);
    p.SetColumn(0xF0, 254);
    // Column 240 opens the last line and 254 is its 15th entry, with 13 columns between them.
    EXPECT_EQ(PictureListing(p)[15], "0f " + Line("00 ", 13) + "f0 ");
}

TEST(Picture, SetColumnKeepsOnlyTheLowEightBits) {
    Picture p;
    // 0x1A5 keeps 0xA5, binary 10100101: bits 0 and 7 are set and bit 1 is clear.
    p.SetColumn(0x1A5, 3);
    EXPECT_EQ(p.GetColumn(3), 0xA5);
    EXPECT_TRUE(p.lit(0, 3));
    EXPECT_FALSE(p.lit(1, 3));
    EXPECT_TRUE(p.lit(7, 3));
}

// Shifting left drops column 0 and fills the last column with zero; shifting right does the mirror
// and loses column 254.
TEST(Picture, ShiftLeftLosesColumnZeroAndClearsTheLast) {
    Picture p;
    p.SetColumn(0xFF, 0);
    p.SetColumn(0x12, 1);
    p.SetColumn(0x34, 254);
    p.shiftLeft();
    EXPECT_EQ(p.GetColumn(0), 0x12);
    EXPECT_EQ(p.GetColumn(253), 0x34);
    EXPECT_EQ(p.GetColumn(254), 0x00);
}

TEST(Picture, ShiftRightMovesColumnZeroOnAndLosesTheLast) {
    Picture p;
    p.SetColumn(0x81, 0);
    p.SetColumn(0x34, 254);
    p.SetColumn(0x56, 253);
    p.shiftRight();
    EXPECT_EQ(p.GetColumn(0), 0x00);
    EXPECT_EQ(p.GetColumn(1), 0x81);
    EXPECT_EQ(p.GetColumn(254), 0x56);
}

struct ColumnPlace {
    int column, left, width;
};
void PrintTo(const ColumnPlace& c, std::ostream* os) { *os << "column " << c.column; }

class GridGeometry : public testing::TestWithParam<ColumnPlace> {};

TEST_P(GridGeometry, ColumnsWidenTowardsTheEnd) {
    const ColumnPlace c = GetParam();
    EXPECT_EQ(ColumnLeft(c.column), c.left);
    EXPECT_EQ(ColumnWidth(c.column), c.width);
    // Every pixel of the column finds it, and the pixels either side do not.
    EXPECT_EQ(ColumnAt(c.left), c.column);
    EXPECT_EQ(ColumnAt(c.left + c.width - 1), c.column);
    EXPECT_NE(ColumnAt(c.left - 1), c.column);
    EXPECT_NE(ColumnAt(c.left + c.width), c.column);
}

// Widths step from 7 to 10 pixels every 73 columns: 73 × 7 = 511, 511 + 73 × 8 = 1095, 1095 + 73 ×
// 9 = 1752 and 1752 + 35 × 10 = 2102. Column 254 therefore ends at 2112, the grid width.
INSTANTIATE_TEST_SUITE_P(Columns, GridGeometry,
                         testing::Values(ColumnPlace{0, 0, 7}, ColumnPlace{72, 504, 7},
                                         ColumnPlace{73, 511, 8}, ColumnPlace{146, 1095, 9},
                                         ColumnPlace{219, 1752, 10}, ColumnPlace{254, 2102, 10}),
                         [](const auto& info) {
                             return "column" + std::to_string(info.param.column);
                         });

// Rows are 20 pixels high from y = 20: RowTop(7) = 20 + 7 × 20 = 160, so rows cover 20 to 179.
// Anything outside that gives -1, as does an x outside 0 to 2111.
TEST(GridGeometry, RowsStartBelowAnEmptyStrip) {
    EXPECT_EQ(kGridWidth, 2112);
    EXPECT_EQ(RowTop(0), 20);
    EXPECT_EQ(RowTop(7), 160);
    EXPECT_EQ(RowAt(19), -1);
    EXPECT_EQ(RowAt(20), 0);
    EXPECT_EQ(RowAt(179), 7);
    EXPECT_EQ(RowAt(180), -1);
    EXPECT_EQ(ColumnAt(2112), -1);
    EXPECT_EQ(ColumnAt(-1), -1);
}

// RecordLine takes the value, then the address, but shows the address first, in upper-case hex.
// SweepLine treats its first byte as the high one: 0x12 and 0x34 make 0x1234 = 4660.
TEST(ControllerTexts, LinesAsTheControllerReportIsShown) {
    EXPECT_EQ(RecordLine(0x3C, 0x1F), "Адрес: 1F: 3C");
    EXPECT_EQ(RecordLine(0x0a, 0x00), "Адрес: 00: 0A");
    EXPECT_EQ(FailedWriteLine(0), "Ошибка записи по адресу:00");
    EXPECT_EQ(FailedWriteLine(42), "Ошибка записи по адресу:2A");
    EXPECT_EQ(SweepLine(0x00, 0x00), "Длительность развертки: 0 (0000)");
    EXPECT_EQ(SweepLine(0xFF, 0xFF), "Длительность развертки: 65535 (FFFF)");
    EXPECT_EQ(SweepLine(0x12, 0x34), "Длительность развертки: 4660 (1234)");
}

}  // namespace
}  // namespace veltrope
