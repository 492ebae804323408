#include "line_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace serial::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
    const char* name;
    bool marked, stripNull;
    std::vector<Bytes> reads;  // as the tty handed them over
    Bytes expected;
};

class MarkedInputTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(MarkedInputTest, Decodes) {
    MarkedInputDecoder decoder;
    Bytes out;
    for (Bytes chunk : GetParam().reads) {
        const auto n = decoder.decode(chunk.data(), chunk.size(), GetParam().marked,
                                      GetParam().stripNull, '?');
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
    }
    EXPECT_EQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MarkedInputTest,
    ::testing::Values(
        DecodeCase{
            "UnmarkedPassesEverything", false, false, {{0xFF, 0x00, 0x41}}, {0xFF, 0x00, 0x41}},
        DecodeCase{"DoubledFF", true, false, {{0x41, 0xFF, 0xFF, 0x42}}, {0x41, 0xFF, 0x42}},
        DecodeCase{"ParityErrorBecomesErrorChar",
                   true,
                   false,
                   {{0x41, 0xFF, 0x00, 0x58, 0x42}},
                   {0x41, '?', 0x42}},
        DecodeCase{"MarkSplitAfterFF", true, false, {{0x41, 0xFF}, {0x00, 0x58}}, {0x41, '?'}},
        DecodeCase{"MarkSplitAfterZero", true, false, {{0xFF, 0x00}, {0x58, 0x43}}, {'?', 0x43}},
        DecodeCase{"DoubledFFSplit", true, false, {{0xFF}, {0xFF}, {0x01}}, {0xFF, 0x01}},
        DecodeCase{"NullsStripped", false, true, {{0, 1, 0, 0, 2, 0}}, {1, 2}},
        DecodeCase{"MarkedAndStripped", true, true, {{0, 0xFF, 0xFF, 0, 0xFF, 0, 7}}, {0xFF, '?'}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace serial::detail
