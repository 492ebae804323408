/*
 * Checks that text becomes an int in decimal or in hex (marked "$", "0x" or "x"), after leading
 * blanks and one sign, and is otherwise refused. The accepted table requires StrToInt and
 * TryStrToInt to give the same value. The refused table requires TryStrToInt to give nullopt and
 * StrToInt to throw ui::Error with one fixed message naming the text. StrToIntWithin, bounded to
 * 0..1000, must refuse out-of-range numbers with that same message.
 */
#include "int_conversion.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "app_shell.h"

namespace {

// One accepted text and the int that both converters must return for it.
struct Valid {
    const char* text;
    int value;
};

class StrToIntAccepts : public ::testing::TestWithParam<Valid> {};

TEST_P(StrToIntAccepts, GivesTheValue) {
    const Valid c = GetParam();
    EXPECT_EQ(ui::StrToInt(QString::fromUtf8(c.text)), c.value);
    EXPECT_EQ(ui::TryStrToInt(QString::fromUtf8(c.text)), c.value);
}

// Hex is read as a 32-bit pattern: "$80000000" is INT_MIN and "$FFFFFFFF" is -1. Extra leading
// zeros ("$000000001") are allowed, but "$100000000" is refused.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntAccepts,
                         ::testing::Values(Valid{"0", 0}, Valid{"  42", 42}, Valid{"\t 7", 7},
                                           Valid{"-1", -1}, Valid{"+7", 7}, Valid{"007", 7},
                                           Valid{"$FF", 255}, Valid{"$ff", 255}, Valid{"0x10", 16},
                                           Valid{"0X1f", 31}, Valid{"x1F", 31}, Valid{"-$10", -16},
                                           Valid{" -0x10", -16}, Valid{"2147483647", INT_MAX},
                                           Valid{"-2147483648", INT_MIN},
                                           Valid{"$7FFFFFFF", INT_MAX}, Valid{"$80000000", INT_MIN},
                                           Valid{"$FFFFFFFF", -1}, Valid{"$000000001", 1}));

class StrToIntRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(StrToIntRefuses, WithTheConversionMessageNamingTheText) {
    const QString text = QString::fromUtf8(GetParam());
    EXPECT_EQ(ui::TryStrToInt(text), std::nullopt);
    try {
        ui::StrToInt(text);
        FAIL() << "no error for '" << GetParam() << "'";
    } catch (const ui::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        EXPECT_EQ(QString::fromUtf8(e.what()), e.message());
    }
}

// Leading blanks pass but trailing ones do not ("12 "). "2147483648" and "-2147483649" are one
// step past the int range.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntRefuses,
                         ::testing::Values("", " ", "abc", "1.5", "12 ", "1 2", "2147483648",
                                           "-2147483649", "99999999999999999999", "$", "0x", "x",
                                           "-", "--1", "+-1", "- 1", "$100000000", "$G", "1e3",
                                           "0x$1", "абв", "%1"));

TEST(StrToIntWithinTest, RefusesNumbersOutsideTheFieldsRangeAsItRefusesText) {
    const struct {
        const char* text;
        std::optional<int> value;  // none: refused
    } cases[] = {{"0", 0},     {" 1000", 1000}, {"$3E8", 1000}, {"-1", {}},
                 {"1001", {}}, {"60000", {}},   {"abc", {}},    {"", {}}};
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.value) {
            EXPECT_EQ(ui::StrToIntWithin(text, 0, 1000), *c.value) << c.text;
            continue;
        }
        try {
            ui::StrToIntWithin(text, 0, 1000);
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const ui::Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

}  // namespace
