// ReadFile's time-out rules, against a far end that sends on a schedule.
// Bounds on elapsed time are generous: they tell the rules apart, nothing finer.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "blocked_thread.h"
#include "pty_port.h"

namespace serial::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Send {
    std::chrono::milliseconds at;  // after the read starts
    std::vector<std::uint8_t> bytes;
};

struct ReadCase {
    const char* name;
    COMMTIMEOUTS timeouts;
    std::vector<std::uint8_t> waiting;  // already queued when the read starts
    std::vector<Send> sends;
    DWORD count;
    DWORD expectRead;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds below;
};

// Lets test listings name the case instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTimeoutTest : public PtyPortTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTimeoutTest, FollowsTheWindowsRule) {
    const ReadCase& c = GetParam();
    ASSERT_TRUE(SetCommTimeouts(port, &c.timeouts));
    if (!c.waiting.empty()) {
        farSends(c.waiting);
        waitForInput(static_cast<DWORD>(c.waiting.size()));
    }

    const auto start = Clock::now();
    std::thread farEnd([&] {
        for (const Send& s : c.sends) {
            std::this_thread::sleep_until(start + s.at);
            farSends(s.bytes);
        }
    });
    std::vector<std::uint8_t> buffer(c.count + 1, 0xEE);
    DWORD read = 12345;
    const bool ok = ReadFile(port, buffer.data(), c.count, &read);
    const auto elapsed = Clock::now() - start;
    farEnd.join();

    ASSERT_TRUE(ok) << LastErrorText();
    EXPECT_EQ(read, c.expectRead);
    EXPECT_GE(elapsed, c.atLeast);
    EXPECT_LT(elapsed, c.below);
    EXPECT_EQ(buffer[c.count], 0xEE) << "wrote past the count";
}

constexpr DWORD M = MAXDWORD;
const std::vector<std::uint8_t> k3{1, 2, 3};

INSTANTIATE_TEST_SUITE_P(
    Rules, ReadTimeoutTest,
    ::testing::Values(
        ReadCase{"ImmediateWithNothingQueued", {M, 0, 0, 0, 0}, {}, {}, 10, 0, 0ms, 1000ms},
        ReadCase{"ImmediateTakesWhatIsQueued", {M, 0, 0, 0, 0}, k3, {}, 10, 3, 0ms, 1000ms},
        ReadCase{"ImmediateStopsAtTheCount", {M, 0, 0, 0, 0}, k3, {}, 2, 2, 0ms, 1000ms},
        ReadCase{"FirstByteWaitsUpToTheConstant", {M, M, 300, 0, 0}, {}, {}, 10, 0, 300ms, 3000ms},
        ReadCase{"FirstByteReturnsWhenBytesCome",
                 {M, M, 5000, 0, 0},
                 {},
                 {{100ms, k3}},
                 10,
                 3,
                 100ms,
                 4000ms},
        ReadCase{"FirstByteTakesWhatIsQueued", {M, M, 5000, 0, 0}, k3, {}, 10, 3, 0ms, 1000ms},
        ReadCase{"TotalConstant", {0, 0, 300, 0, 0}, {}, {}, 4, 0, 300ms, 3000ms},
        ReadCase{"TotalMultiplierTimesCount", {0, 100, 0, 0, 0}, {}, {}, 4, 0, 400ms, 3000ms},
        ReadCase{"TotalGivesWhatCameByTheEnd",
                 {0, 0, 400, 0, 0},
                 {},
                 {{50ms, k3}},
                 10,
                 3,
                 400ms,
                 3000ms},
        ReadCase{"TotalEndsEarlyWhenTheCountIsMet",
                 {0, 0, 5000, 0, 0},
                 {},
                 {{50ms, k3}},
                 3,
                 3,
                 50ms,
                 4000ms},
        ReadCase{
            "IntervalEndsAfterAGap", {100, 0, 0, 0, 0}, {}, {{50ms, k3}}, 10, 3, 150ms, 3000ms},
        ReadCase{"IntervalRestartsWithEachByte",
                 {600, 0, 0, 0, 0},
                 {},
                 {{0ms, {1, 2}}, {150ms, {3, 4}}, {300ms, {5, 6}}},
                 10,
                 6,
                 900ms,
                 5000ms},
        ReadCase{"TotalEndsBeforeALongInterval",
                 {5000, 0, 300, 0, 0},
                 {},
                 {{0ms, {1}}, {100ms, {2}}},
                 10,
                 2,
                 300ms,
                 4000ms},
        ReadCase{"AllZeroWaitsForTheWholeCount",
                 {0, 0, 0, 0, 0},
                 {},
                 {{0ms, {1, 2}}, {300ms, {3, 4}}},
                 4,
                 4,
                 300ms,
                 5000ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyPortTest, ReadOfNothingReturnsAtOnce) {
    setTimeouts(0, 0, 0);  // would otherwise wait for the whole count
    char c;
    DWORD n = 7;
    ASSERT_TRUE(ReadFile(port, &c, 0, &n));
    EXPECT_EQ(n, 0u);
}

// A read with its own deadline: the rest of what it asks for may come while
// it waits, it ends as soon as that has come, and the port's own immediate
// reads stay as they were.
TEST_F(PtyPortTest, ReadWithinTakesWhatComesUntilItsCountOrDeadline) {
    setTimeouts(MAXDWORD, 0, 0);
    farSends({1, 2});
    waitForInput(2);
    const pid_t reader = testsupport::ThisThreadId();
    std::thread farEnd([&] {
        if (!testsupport::WaitUntilPolling(reader)) ADD_FAILURE() << "the read did not wait";
        farSends({3, 4, 5});
    });
    std::vector<std::uint8_t> buffer(8, 0xEE);
    DWORD read = 0;
    const auto start = Clock::now();
    const bool ok = ReadFileWithin(port, buffer.data(), 4, &read, 10000);
    farEnd.join();
    ASSERT_TRUE(ok) << LastErrorText();
    EXPECT_LT(Clock::now() - start, 5000ms);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0xEE}));

    waitForInput(1);
    ASSERT_TRUE(ReadFileWithin(port, buffer.data(), 4, &read, 100)) << LastErrorText();
    EXPECT_EQ(read, 1u);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_GE(Clock::now() - start, 100ms);

    const auto immediate = Clock::now();
    ASSERT_TRUE(ReadFile(port, buffer.data(), 4, &read));
    EXPECT_EQ(read, 0u);
    EXPECT_LT(Clock::now() - immediate, 1000ms);
}

}  // namespace
}  // namespace serial::testing
