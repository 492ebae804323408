// Field texts to frame bytes, without a window.
#include "panel_frame.h"

#include <gtest/gtest.h>

#include "app_shell.h"

namespace pinpanel {
namespace {

TEST(CheckDigit, KeepsTheDigitsOnlyAndLimitsTheValue) {
    struct Case {
        const char* text;
        int eightBit;   // CheckDigit
        int low, high;  // CheckDigit2
    };
    // Every non-digit is dropped before the value is read, so "-5" gives 5, "3.7" gives 37 and " 4
    // 4 0 " gives 440. For CheckDigit2, 300 is 0x12C, which gives low 0x2C and high 0x01.
    const Case cases[] = {
        {"12a3", 123, 123, 0},
        {"-5", 5, 5, 0},
        {"3.7", 37, 37, 0},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"300", 255, 0x2C, 0x01},
        {"0255", 255, 255, 0},
        {"256", 255, 0x00, 0x01},
        {"2000", 255, 0xFF, 0x03},
        {"-1", 1, 1, 0},
        {"1023", 255, 0xFF, 0x03},
        {"440", 255, 0xB8, 0x01},
        {" 4 4 0 ", 255, 0xB8, 0x01},
        {"2147483647", 255, 0xFF, 0x03},
        // Only the ASCII digits count: an Arabic-Indic seven is dropped.
        {"1\u06677", 17, 17, 0},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(CheckDigit(text), c.eightBit) << c.text;
        const TenBitOutput ten = CheckDigit2(text);
        EXPECT_EQ(ten.low, c.low) << c.text;
        EXPECT_EQ(ten.high, c.high) << c.text;
    }
}

// The message quotes the cleaned digits. "-2147483648" loses its sign and becomes 2147483648, one
// past the 32-bit maximum, so it throws even though it would fit as a negative value.
TEST(CheckDigit, DigitsBeyondTheIntegerRangeAreAConversionErrorNamingTheCleanedDigits) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"2147483648", "'2147483648' is not a valid integer value"},
        {"-2147483648", "'2147483648' is not a valid integer value"},
        {"99 999 999 999", "'99999999999' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        // Each text goes through both CheckDigit and CheckDigit2, since both read their value
        // through the same digit conversion.
        for (int ten = 0; ten < 2; ++ten) {
            try {
                if (ten)
                    CheckDigit2(QString::fromLatin1(c.text));
                else
                    CheckDigit(QString::fromLatin1(c.text));
                ADD_FAILURE() << c.text << " converted";
            } catch (const ui::Error& e) {
                EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.text;
            }
        }
    }
}

TEST(PanelFrame, FieldsGoToTheirBytesAndTheFirstBadFieldIsNamed) {
    PanelFields fields{
        QStringLiteral("256"),
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
         QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")},
        QStringLiteral("256"),
        {false, true, false, true, false}};
    // Address 256 clamps to 0xFF. Pin 15 at 256 gives 0x00, 0x01. Checks 2 and 4 give 0x02 | 0x08
    // = 0x0A.
    EXPECT_EQ(PanelFrame(fields).bytes(),
              (std::array<std::uint8_t, 11>{0xFF, 1, 2, 3, 4, 5, 6, 7, 0x00, 0x01, 0x0A}));

    // Two fields are now too large. Pin17's field is converted before Pin 15's, so the message
    // names 5555555555.
    fields.eightBit[4] = QStringLiteral("5555555555");
    fields.pin15 = QStringLiteral("7777777777");
    try {
        PanelFrame(fields);
        ADD_FAILURE() << "converted";
    } catch (const ui::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("'5555555555' is not a valid integer value"));
    }
}

}  // namespace
}  // namespace pinpanel
