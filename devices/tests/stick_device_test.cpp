// The simulated stick controller's terminal commands, on the logic alone: what
// each line answers, what it changes and what it puts on the line.
#include "stick_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace devices::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The first line of "state": next address, wrap and answer count.
std::string Head(StickDevice& stick) {
    const std::string state = stick.command("state");
    return state.substr(0, state.find('\n'));
}

struct TerminalCase {
    const char* line;
    std::string reply;
    Bytes sent;                               // what the command put on the line
    std::function<bool(StickDevice&)> holds;  // after the command; none to skip
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

std::function<bool(StickDevice&)> HeadIs(std::string head) {
    return [head](StickDevice& s) { return Head(s) == head; };
}

// The untouched controller, as "state" shows it.
const std::string kFresh = "next address 00, wraps after FE, answered 0";
const std::string kNotANumber = " is not a number (decimal, or hexadecimal after 0x or $)";
const std::string kSweepUsage = "; usage: sweep COUNT | sweep every MS [COUNT] | sweep off";

// 255 records [value, address] of an all-zero picture.
Bytes ZeroPictureRecords() {
    Bytes records;
    for (int a = 0; a < StickDevice::kPictureSize; ++a) {
        records.push_back(0);
        records.push_back(static_cast<std::uint8_t>(a));
    }
    return records;
}

class StickTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(StickTerminal, CommandLineGivesItsReplyStateAndBytes) {
    StickDevice stick;
    Bytes sent;
    stick.setSink([&](const void* data, std::size_t size) {
        sent.insert(sent.end(), static_cast<const std::uint8_t*>(data),
                    static_cast<const std::uint8_t*>(data) + size);
    });
    EXPECT_EQ(stick.command(GetParam().line), GetParam().reply);
    EXPECT_EQ(sent, GetParam().sent);
    if (GetParam().holds) {
        EXPECT_TRUE(GetParam().holds(stick)) << Head(stick);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, StickTerminal,
    ::testing::Values(
        TerminalCase{"start 010",
                     "next address 10",
                     {},
                     HeadIs("next address 0A, wraps after FE, answered 0")},
        TerminalCase{"start 0x1f",
                     "next address 31",
                     {},
                     HeadIs("next address 1F, wraps after FE, answered 0")},
        TerminalCase{"start $FF",
                     "next address 255",
                     {},
                     HeadIs("next address FF, wraps after FE, answered 0")},
        TerminalCase{
            "start 256", "'256' is out of range 0..255; usage: start ADDRESS", {}, HeadIs(kFresh)},
        TerminalCase{"start 0x100",
                     "'0x100' is out of range 0..255; usage: start ADDRESS",
                     {},
                     HeadIs(kFresh)},
        TerminalCase{"start twelve",
                     "'twelve'" + kNotANumber + "; usage: start ADDRESS",
                     {},
                     HeadIs(kFresh)},
        TerminalCase{
            "start 1.5", "'1.5'" + kNotANumber + "; usage: start ADDRESS", {}, HeadIs(kFresh)},
        TerminalCase{
            "start", "a number from 0..255 is missing; usage: start ADDRESS", {}, HeadIs(kFresh)},
        TerminalCase{"wrap ff",
                     "address wraps after ff",
                     {},
                     HeadIs("next address 00, wraps after FF, answered 0")},
        TerminalCase{"wrap 7", "usage: wrap fe|ff", {}, HeadIs(kFresh)}));

INSTANTIATE_TEST_SUITE_P(
    Answers, StickTerminal,
    ::testing::Values(TerminalCase{"stop 3",
                                   "answers 3 more bytes, then stays silent",
                                   {},
                                   HeadIs("next address 00, wraps after FE, answered 0 of 3")},
                      TerminalCase{
                          "stop 0x100001",
                          "'0x100001' is out of range 0..1048576; usage: stop COUNT | stop off",
                          {},
                          HeadIs(kFresh)},
                      TerminalCase{"stop off", "answers every byte", {}, HeadIs(kFresh)}));

INSTANTIATE_TEST_SUITE_P(
    Sweeps, StickTerminal,
    ::testing::Values(
        TerminalCase{"sweep 4660", "sent sweep 4660", {0x12, 0x34}, nullptr},
        TerminalCase{"sweep $FFFF", "sent sweep 65535", {0xFF, 0xFF}, nullptr},
        TerminalCase{"sweep 007", "sent sweep 7", {0x00, 0x07}, nullptr},
        TerminalCase{"sweep 65536", "'65536' is out of range 0..65535" + kSweepUsage, {}, nullptr},
        TerminalCase{"sweep -5", "'-5' is out of range 0..65535" + kSweepUsage, {}, nullptr},
        TerminalCase{"sweep every 20 0x10", "sweep 16 every 20 ms", {}, nullptr},
        TerminalCase{"sweep every 0",
                     "'0' is out of range 1..60000; usage: sweep every MS [COUNT]",
                     {},
                     nullptr},
        TerminalCase{"sweep every 20 x",
                     "'x'" + kNotANumber + "; usage: sweep every MS [COUNT]",
                     {},
                     nullptr},
        TerminalCase{"sweep off", "periodic sweep messages off", {}, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    Picture, StickTerminal,
    ::testing::Values(TerminalCase{"fill 0x5A",
                                   "picture filled",
                                   {},
                                   [](StickDevice& s) {
                                       for (int a = 0; a < 256; ++a)
                                           if (s.stored(a) != 0x5A) return false;
                                       return true;
                                   }},
                      TerminalCase{"fill 300",
                                   "'300' is out of range 0..255; usage: fill VALUE",
                                   {},
                                   [](StickDevice& s) { return s.stored(0) == 0; }},
                      TerminalCase{"send", "sent 255 records", ZeroPictureRecords(), nullptr},
                      TerminalCase{"lose 510",
                                   "'510' is out of range 0..509; usage: lose AT",
                                   {},
                                   HeadIs(kFresh)},
                      TerminalCase{"jump", "unknown command", {}, HeadIs(kFresh)}));

// A byte lost on the line: only the next thing sent comes without it.
TEST(StickLostByte, TheNextThingSentComesWithoutItOnce) {
    Bytes picture = ZeroPictureRecords();
    picture.pop_back();
    const struct {
        const char* line;
        std::function<void(StickDevice&)> then;  // sends twice
        Bytes sent;
    } cases[] = {
        {"lose 1",
         [](StickDevice& s) {
             const std::uint8_t bytes[] = {0x42, 0x43};
             s.onBytes(bytes, 2);
         },
         {0x42, 0x43, 0x01}},
        {"lose 0",
         [](StickDevice& s) {
             s.command("sweep 4660");
             s.command("sweep 4660");
         },
         {0x34, 0x12, 0x34}},
        {"lose 509",
         [](StickDevice& s) {
             s.command("send");
             s.command("sweep 1");
         },
         [&] {
             Bytes b = picture;
             b.insert(b.end(), {0x00, 0x01});
             return b;
         }()},
        {"lose 2",
         [](StickDevice& s) {
             s.command("sweep 4660");
             s.command("sweep 1");
         },
         {0x12, 0x34, 0x00, 0x01}},  // too short to lose byte 2: nothing lost, nothing saved
    };
    for (const auto& c : cases) {
        StickDevice stick;
        Bytes sent;
        stick.setSink([&](const void* data, std::size_t size) {
            sent.insert(sent.end(), static_cast<const std::uint8_t*>(data),
                        static_cast<const std::uint8_t*>(data) + size);
        });
        EXPECT_EQ(stick.command(c.line).rfind("the next thing sent loses its byte", 0), 0u)
            << c.line;
        c.then(stick);
        EXPECT_EQ(sent, c.sent) << c.line;
    }
}

}  // namespace
}  // namespace devices::testing
