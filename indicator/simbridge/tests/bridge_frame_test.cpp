// Reply texts to numbers and the numbers to frame bytes, without a socket.
#include "bridge_frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "app_shell.h"
#include "reply_parsers.h"

namespace simbridge {
namespace {

using Bytes = std::array<std::uint8_t, 11>;

TEST(ReplyParsers, OnlyDigitsAfterTheFirstBackslashCount) {
    struct Case {
        const char* reply;
        const char* a;
        const char* b;
        const char* c;
    };
    // Trace of "\\1.23.45" through Bparams: n is 8. The first point, at position 3, sets limit 5,
    // so "2" at position 4 is kept (8-4+1 = 5) and "3" is not. The second point, at position 6,
    // sets limit 2, so "4" at position 7 is kept and "5" is not, giving "124". For "\\.5", limit
    // is 1, so the "5" is kept and no "0" is appended.
    const Case cases[] = {
        {"\\12.34", "12", "123", "12"},
        {"\\-7.5", "7", "-75", "-7"},
        {"\\-3", "3", "-30", "-3"},
        {"", "0", "00", "0"},
        {"180.5", "0", "00", "0"},  // no backslash: nothing counts
        {"R/42\\180.5", "180", "1805", "180"},
        {"12\\34", "34", "340", "34"},
        {"\\1\\2", "12", "120", "12"},  // a second backslash is just dropped
        {"\\1a2 3", "123", "1230", "123"},
        {"\\-", "0", "-00", "-0"},
        {"\\5.", "5", "50", "5"},  // the point last: no tenth, a "0" appended
        {"\\.5", "0", "5", "0"},
        {"\\1.23.45", "1", "124", "1"},  // each point sets the limit anew
        {"\\25.6", "25", "256", "25"},
        {"\\7.-5", "7", "-7", "7"},  // the minus holds the tenth's place
        {"\\0.0", "0", "00", "0"},
    };
    for (const Case& c : cases) {
        const QString reply = QString::fromLatin1(c.reply);
        EXPECT_EQ(Aparams(reply), QString::fromLatin1(c.a)) << c.reply;
        EXPECT_EQ(Bparams(reply), QString::fromLatin1(c.b)) << c.reply;
        EXPECT_EQ(Cparams(reply), QString::fromLatin1(c.c)) << c.reply;
    }
}

// Replies with one key's reply set, the rest empty.
Replies With(const char* key, const char* reply) {
    Replies r;
    // A key missing from RequestKeys leaves every reply empty.
    for (std::size_t i = 0; i < kKeyCount; ++i)
        if (RequestKeys()[i] == QString::fromLatin1(key)) r[i] = QString::fromLatin1(reply);
    return r;
}

TEST(BridgeFrame, SilenceGivesTheAllZeroFrame) {
    // Empty replies parse as "0" (Bparams gives "00"), so byte 3 is 0/2+128 = 0x80, the last byte
    // is Code(0) = 4, and byte 0 is the address 255.
    EXPECT_EQ(BridgeFrame(Replies{}).bytes(),
              (Bytes{0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    ASSERT_EQ(RequestKeys().size(), 11u);
    EXPECT_EQ(RequestKeys()[0], QStringLiteral("R/42"));
    EXPECT_EQ(RequestKeys()[10], QStringLiteral("R/58"));
}

TEST(BridgeFrame, EachKeyIsScaledAndLimitedIntoItsByte) {
    struct Case {
        const char* key;
        const char* reply;
        std::size_t byte;  // its frame byte
        int value;
    };
    // Worked values: "\\180.5" for R/42 gives 180, and 180*256/360 = 128. For R/32, "\\-12.34"
    // gives -123 tenths, -123/2 = -61, and -61+128 = 67. R/50's "\\-17" gives 17 because Aparams
    // drops the minus. For R/82, -0.6 is -6 tenths, below -5 but not below -9, so the code is 1.
    // R/56's "\\2" gives (0*2+2)*8+4 = 0x14.
    const Case cases[] = {
        {"R/42", "\\180.5", 1, 128},
        {"R/42", "\\359.9", 1, 255},
        {"R/42", "\\360", 1, 255},
        {"R/42", "\\-90", 1, 64},
        {"R/42", "180.5", 1, 0},
        {"R/30", "\\1023", 2, 255},
        {"R/30", "\\1019.9", 2, 254},
        {"R/32", "\\-12.34", 3, 67},
        {"R/32", "\\25.6", 3, 255},
        {"R/32", "\\-30", 3, 0},
        {"R/32", "\\0", 3, 128},
        {"R/50", "\\255", 4, 255},
        {"R/50", "\\256", 4, 255},
        {"R/50", "\\-17", 4, 17},
        {"R/74", "\\-1", 5, 0},
        {"R/74", "\\254.9", 5, 254},
        {"R/74", "\\300", 5, 255},
        {"R/70", "\\75", 6, 128},
        {"R/70", "\\-75", 6, 0},
        {"R/70", "\\150", 6, 255},
        {"R/64", "\\2500", 7, 128},
        {"R/64", "\\5000", 7, 255},
        {"R/82", "\\-1.0", 10, 0},
        {"R/82", "\\-0.6", 10, 1},
        {"R/82", "\\-0.3", 10, 2},
        {"R/82", "\\-0.2", 10, 4},
        {"R/82", "\\0", 10, 4},
        {"R/82", "\\-0.9", 10, 1},
        {"R/82", "\\-0.5", 10, 2},
        {"R/56", "\\2", 10, 0x14},
        // Where 32 bits would overflow, the wide product is limited like any large value.
        {"R/42", "\\2147483647", 1, 255},
        {"R/64", "\\2147483647", 7, 255},
        {"R/70", "\\-2147483648", 6, 0},
        {"R/70", "\\2147483647", 6, 255},
        // ((2147483647 * 2) * 8 + 4) mod 256 is 0xF4, in 32 bits and in 64.
        {"R/58", "\\2147483647", 10, 0xF4},
    };
    for (const Case& c : cases) {
        const Bytes bytes = BridgeFrame(With(c.key, c.reply)).bytes();
        EXPECT_EQ(bytes[c.byte], c.value) << c.key << " " << c.reply;
    }
}

TEST(BridgeFrame, Pin15AndTheDigitalPins) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> replies;
        std::uint8_t low, high, digital;
    };
    // R/40's 5000 gives 50000/98 = 510 = 0x1FE, split into low 0xFE and high 0x01; 10100 gives
    // 1030, which the frame holds at 0x3FF. For the digital byte, R/56 at 1 and R/82 at -0.4 give
    // 1*8 + code 2 = 0x0A, and R/58 at 1 and R/82 at -0.6 give 2*8 + code 1 = 0x11.
    const Case cases[] = {
        {{{"R/40", "\\5000"}}, 0xFE, 0x01, 0x04},
        {{{"R/40", "\\10100"}}, 0xFF, 0x03, 0x04},
        {{{"R/40", "\\2147483647"}}, 0xFF, 0x03, 0x04},
        {{{"R/56", "\\1"}, {"R/58", "\\1"}, {"R/82", "\\0"}}, 0, 0, 0x1C},
        {{{"R/56", "\\1"}, {"R/58", "\\1"}, {"R/82", "\\-1.0"}}, 0, 0, 0x18},
        {{{"R/56", "\\1"}, {"R/82", "\\-0.4"}}, 0, 0, 0x0A},
        {{{"R/58", "\\1"}, {"R/82", "\\-0.6"}}, 0, 0, 0x11},
    };
    for (const Case& c : cases) {
        Replies r;
        // Merges several With results; each one fills only its own key's slot, so later pairs
        // never clear earlier ones.
        for (const auto& [key, reply] : c.replies) {
            const Replies one = With(key, reply);
            for (std::size_t i = 0; i < kKeyCount; ++i)
                if (!one[i].isEmpty()) r[i] = one[i];
        }
        const Bytes bytes = BridgeFrame(r).bytes();
        EXPECT_EQ(bytes[8], c.low) << c.replies[0].first;
        EXPECT_EQ(bytes[9], c.high) << c.replies[0].first;
        EXPECT_EQ(bytes[10], c.digital) << c.replies[0].first;
    }
}

TEST(BridgeFrame, DigitsPastTheIntegerRangeAreAConversionError) {
    struct Case {
        const char* key;
        const char* reply;
        const char* message;
    };
    // For R/32, Bparams appends "0" to a reply without a point, so 214748365 becomes 2147483650,
    // past the 32-bit maximum. Cparams keeps R/74's minus, giving -2147483649, below the minimum.
    // Each message quotes the parsed text, not the reply.
    const Case cases[] = {
        {"R/42", "\\99999999999", "'99999999999' is not a valid integer value"},
        {"R/32", "\\214748365", "'2147483650' is not a valid integer value"},
        {"R/74", "\\-2147483649", "'-2147483649' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        try {
            BridgeFrame(With(c.key, c.reply));
            ADD_FAILURE() << c.reply << " converted";
        } catch (const ui::Error& e) {
            // Only ui::Error is caught, so any other exception fails the run instead of passing
            // here.
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.reply;
        }
    }
    // The tenths of the largest integer still fit.
    EXPECT_EQ(BridgeFrame(With("R/32", "\\214748364.7")).bytes()[3], 255);
}

}  // namespace
}  // namespace simbridge
