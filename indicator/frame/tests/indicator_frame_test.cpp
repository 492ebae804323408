// The conventions that put values into the frame's bytes.
#include "indicator_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace indicator {
namespace {

TEST(IndicatorFrame, BytesGoOutInLineOrderWithPin15AfterTheEightBitOutputs) {
    IndicatorFrame f;
    f.Address = 0xA0;
    f.Pin12 = 1;
    f.Pin13 = 2;
    f.Pin14 = 3;
    f.Pin16 = 4;
    f.Pin17 = 5;
    f.Pin18 = 6;
    f.Pin19 = 7;
    SetPin15(f, 440);
    f.DigitalPins = DigitalPinsOf({true, true, true, true, true});
    // 440 is 0x1B8, so Pin 15 goes out as low byte 0xB8 then high byte 0x01. Its two bytes follow
    // Pin19, and all five digital outputs on give 0x1F.
    EXPECT_EQ(f.bytes(),
              (std::array<std::uint8_t, 11>{0xA0, 1, 2, 3, 4, 5, 6, 7, 0xB8, 0x01, 0x1F}));
    // A default-built frame sends eleven zero bytes.
    EXPECT_EQ(IndicatorFrame{}.bytes(), (std::array<std::uint8_t, 11>{}));
}

TEST(IndicatorFrame, OutputsAreClampedAboveAndSentAsTheirLowBits) {
    struct Case {
        std::int64_t value;
        std::uint8_t eightBit, pin15Low, pin15High;
    };
    // 1024 and above clamp to 1023 (0x3FF), which gives low 0xFF and high 0x03. 256 is 0x100,
    // which gives low 0x00 and high 0x01.
    const Case cases[] = {
        {0, 0x00, 0x00, 0x00},
        {255, 0xFF, 0xFF, 0x00},
        {256, 0xFF, 0x00, 0x01},
        {440, 0xFF, 0xB8, 0x01},
        {1023, 0xFF, 0xFF, 0x03},
        {1024, 0xFF, 0xFF, 0x03},
        {2147483647, 0xFF, 0xFF, 0x03},
        // Not clamped below: a negative value keeps its low bits.
        {-1, 0xFF, 0xFF, 0x00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EightBitOutput(c.value), c.eightBit) << c.value;
        IndicatorFrame f;
        SetPin15(f, c.value);
        EXPECT_EQ(f.Pin15Low, c.pin15Low) << c.value;
        EXPECT_EQ(f.Pin15High, c.pin15High) << c.value;
    }
}

TEST(IndicatorFrame, EachOnOffOutputHasItsOwnBit) {
    EXPECT_EQ(DigitalPinsOf({}), 0x00);
    EXPECT_EQ(DigitalPinsOf({true, false, false, false, false}), 0x01);
    EXPECT_EQ(DigitalPinsOf({false, true, false, false, false}), 0x02);
    EXPECT_EQ(DigitalPinsOf({false, false, true, false, false}), 0x04);
    EXPECT_EQ(DigitalPinsOf({false, false, false, true, false}), 0x08);
    EXPECT_EQ(DigitalPinsOf({false, false, false, false, true}), 0x10);
    // Outputs 1, 3 and 5 set bits 0x01, 0x04 and 0x10, which sum to 0x15.
    EXPECT_EQ(DigitalPinsOf({true, false, true, false, true}), 0x15);
}

}  // namespace
}  // namespace indicator
