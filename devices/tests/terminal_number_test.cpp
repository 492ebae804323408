#include "terminal_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace devices {
namespace {

struct NumberCase {
    const char* text;
    std::uint32_t min, max;
    bool ok;
    std::uint32_t value;  // when ok
    std::string error;    // when not
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

const std::string kNoNumber = " is not a number (decimal, or hexadecimal after 0x or $)";

class TerminalNumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(TerminalNumberTable, ReadsOrRefusesWithTheReason) {
    const NumberCase& c = GetParam();
    const TerminalNumber n = ParseTerminalNumber(c.text, c.min, c.max);
    EXPECT_EQ(n.ok(), c.ok) << n.error;
    if (c.ok)
        EXPECT_EQ(n.value, c.value);
    else
        EXPECT_EQ(n.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Accepted, TerminalNumberTable,
                         ::testing::Values(NumberCase{"0", 0, 255, true, 0, {}},
                                           NumberCase{"255", 0, 255, true, 255, {}},
                                           NumberCase{"010", 0, 255, true, 10, {}},  // no octal
                                           NumberCase{"0x1F", 0, 255, true, 31, {}},
                                           NumberCase{"0XfF", 0, 255, true, 255, {}},
                                           NumberCase{"$a0", 0, 255, true, 160, {}},
                                           NumberCase{"0x0010", 0, 255, true, 16, {}},
                                           NumberCase{
                                               "4294967295", 0, 4294967295u, true, 4294967295u, {}},
                                           NumberCase{"-0", 0, 9, true, 0, {}}));

INSTANTIATE_TEST_SUITE_P(
    Refused, TerminalNumberTable,
    ::testing::Values(NumberCase{"", 0, 255, false, 0, "a number from 0..255 is missing"},
                      NumberCase{"256", 0, 255, false, 0, "'256' is out of range 0..255"},
                      NumberCase{"0", 1, 60000, false, 0, "'0' is out of range 1..60000"},
                      NumberCase{"-1", 0, 255, false, 0, "'-1' is out of range 0..255"},
                      NumberCase{"0x100", 0, 255, false, 0, "'0x100' is out of range 0..255"},
                      // Far past any 64-bit value: refused as too big, not wrapped around.
                      NumberCase{"99999999999999999999999", 0, 4294967295u, false, 0,
                                 "'99999999999999999999999' is out of range 0..4294967295"},
                      NumberCase{"0x", 0, 255, false, 0, "'0x'" + kNoNumber},
                      NumberCase{"$", 0, 255, false, 0, "'$'" + kNoNumber},
                      NumberCase{"-", 0, 255, false, 0, "'-'" + kNoNumber},
                      NumberCase{"+5", 0, 255, false, 0, "'+5'" + kNoNumber},
                      NumberCase{" 5", 0, 255, false, 0, "' 5'" + kNoNumber},
                      NumberCase{"5 ", 0, 255, false, 0, "'5 '" + kNoNumber},
                      NumberCase{"1e3", 0, 9999, false, 0, "'1e3'" + kNoNumber},
                      NumberCase{"0b101", 0, 255, false, 0, "'0b101'" + kNoNumber},
                      NumberCase{"12g", 0, 255, false, 0, "'12g'" + kNoNumber},
                      NumberCase{"0x1G", 0, 255, false, 0, "'0x1G'" + kNoNumber},
                      NumberCase{"$-1", 0, 255, false, 0, "'$-1'" + kNoNumber}));

}  // namespace
}  // namespace devices
