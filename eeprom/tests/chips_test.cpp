// The chip catalogue with its device bytes, and how often a long transfer repaints.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "adapter_rig.h"
#include "chips.h"
#include "transfers.h"

namespace {

using namespace eeprog;

TEST(ChipCatalogue, TenChipsInSelectorOrderWithTheirSizeAddressingAndPage) {
    struct Row {
        const char* name;
        int size;
        int addrBytes;
        int page;
    };
    const Row rows[] = {{"24C01", 128, 1, 8},     {"24C02", 256, 1, 8},
                        {"24C04", 512, 1, 16},    {"24C08", 1024, 1, 16},
                        {"24C16", 2048, 1, 16},   {"24C32", 4096, 2, 32},
                        {"24C64", 8192, 2, 32},   {"24C128", 16384, 2, 64},
                        {"24C256", 32768, 2, 64}, {"24C512", 65536, 2, 128}};
    const auto& catalogue = ChipCatalogue();
    ASSERT_EQ(catalogue.size(), std::size(rows));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        EXPECT_EQ(catalogue[i].name, QString::fromLatin1(rows[i].name));
        // Sizes are LastAddr + 1. AddrBytesFor gives one address byte up to the 24C16's 2048
        // cells, and two from the 24C32's 4096 cells on.
        EXPECT_EQ(catalogue[i].LastAddr + 1, rows[i].size) << rows[i].name;
        EXPECT_EQ(AddrBytesFor(catalogue[i].LastAddr), rows[i].addrBytes) << rows[i].name;
        EXPECT_EQ(catalogue[i].PageSize, rows[i].page) << rows[i].name;
        EXPECT_EQ(ChipNamed(QString::fromLatin1(rows[i].name))->LastAddr, catalogue[i].LastAddr);
    }
    // Matching is exact: a lowercase name, a trailing space, an empty or partial name, and a size
    // outside the list all find nothing.
    for (const char* other : {"24c16", "24C16 ", "", "24C", "24C1024"})
        EXPECT_FALSE(ChipNamed(QString::fromLatin1(other))) << other;
}

TEST(ChipCatalogue, UpperCellBitsTravelInTheDeviceByteOnlyWithOneAddressByte) {
    struct Case {
        int addrBytes;
        std::uint32_t cell;
        std::uint8_t device;
    };
    // With one address byte, the cell bits above the low eight move into the device byte from bit
    // 1. 0x01FF gives 1 << 1 = 0x02, so 0xA2; 0x0700 gives 0x0E, so 0xAE. With two address bytes
    // the device byte stays 0xA0.
    const Case cases[] = {{1, 0x0000, 0xA0}, {1, 0x00FF, 0xA0}, {1, 0x0100, 0xA2},
                          {1, 0x01FF, 0xA2}, {1, 0x0700, 0xAE}, {1, 0x07FF, 0xAE},
                          {2, 0x0100, 0xA0}, {2, 0xFFFF, 0xA0}};
    for (const Case& c : cases)
        EXPECT_EQ(DeviceByteFor(c.addrBytes, c.cell), c.device) << std::hex << c.cell;
}

TEST(RepaintPacing, TheFirstCellAndThenOneCellPerIntervalRepaint) {
    using namespace std::chrono_literals;
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    // The pacer reads time only through this clock, so the steps below move it exactly.
    RepaintPacer pacer([&] { return now; });
    std::vector<bool> due;
    for (const auto step : {0ms, 1ms, 38ms, 1ms, 39ms, 100ms, 0ms}) {
        now += step;
        due.push_back(pacer.due());
    }
    // At 0, 1, 39, 40 (due), 79 (39 later: not yet), 179 (due), 179.
    EXPECT_EQ(due, (std::vector<bool>{true, false, false, true, false, true, false}));
}

}  // namespace
