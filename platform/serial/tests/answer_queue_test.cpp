#include "answer_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace serial::detail {
namespace {

struct Command {
    Kind kind;
    unsigned asked;  // on the wire
    bool givenUp = false;
};
// What libgensio reports: the command it chose, and the answer's wire value,
// which it hands over less the chosen kind's base.
struct Reply {
    Kind chosen;
    int err;
    unsigned wire;
};
using Got = std::optional<std::pair<int, unsigned>>;  // error and wire value; none: unanswered

struct PairingCase {
    const char* name;
    std::vector<Command> commands;
    std::vector<Reply> replies;
    std::vector<Got> expected;  // per command
};

class AnswerPairingTest : public ::testing::TestWithParam<PairingCase> {};

TEST_P(AnswerPairingTest, EachAnswerReachesItsCommand) {
    const auto& c = GetParam();
    AnswerQueue queue;
    std::vector<AnswerPtr> answers;
    for (const auto& command : c.commands) {
        answers.push_back(std::make_shared<Answer>());
        if (command.givenUp) answers.back()->wait(Clock::now());
        queue.sent(command.kind, command.asked, answers.back());
    }
    for (const auto& r : c.replies)
        queue.answered(r.chosen, r.err, r.wire - RangeOf(r.chosen).base);
    ASSERT_EQ(answers.size(), c.expected.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        Got got;
        if (answers[i]->wait(Clock::now())) got = {answers[i]->err(), answers[i]->value()};
        EXPECT_EQ(got, c.expected[i]) << "command " << i;
    }
}

constexpr int kTimedOut = 1;  // any error gensio reports for a command

INSTANTIATE_TEST_SUITE_P(
    Replies, AnswerPairingTest,
    ::testing::Values(PairingCase{"InOrder",
                                  {{Kind::Baud, 9600}, {Kind::DataSize, 8}},
                                  {{Kind::Baud, 0, 9600}, {Kind::DataSize, 0, 8}},
                                  {Got{{0, 9600}}, Got{{0, 8}}}},
                      // ser2net on a pty never answers DTR: gensio hands the query's
                      // answer to the DTR command, shifted by its base.
                      PairingCase{"UnansweredModemControlKeepsWaiting",
                                  {{Kind::Dtr, kDtrOn}, {Kind::Baud, 0}},
                                  {{Kind::Dtr, 0, 9600}},
                                  {std::nullopt, Got{{0, 9600}}}},
                      PairingCase{"ShiftedAnswerFindsItsKind",
                                  {{Kind::Break, kBreakOn}, {Kind::Rts, kRtsOff}},
                                  {{Kind::Break, 0, kRtsOff}},
                                  {std::nullopt, Got{{0, kRtsOff}}}},
                      // A command given up may still be answered late; an answer naming
                      // the value a later command asked for is that one's.
                      PairingCase{"LateAnswerPairsByValue",
                                  {{Kind::Baud, 9600, true}, {Kind::Baud, 19200}},
                                  {{Kind::Baud, 0, 19200}, {Kind::Baud, 0, 9600}},
                                  {Got{{0, 9600}}, Got{{0, 19200}}}},
                      PairingCase{"TimeOutGoesToTheCommandGivenUp",
                                  {{Kind::Parity, kParityEven}, {Kind::Baud, 9600, true}},
                                  {{Kind::Baud, kTimedOut, 0}},
                                  {std::nullopt, Got{{kTimedOut, 0}}}},
                      // No line holds 200 data bits; the waiter still learns of it and
                      // the line, not the queue, refuses it.
                      PairingCase{"AnswerNoLineCanHold",
                                  {{Kind::DataSize, 8}},
                                  {{Kind::DataSize, 0, 200}},
                                  {Got{{0, 200}}}},
                      PairingCase{"UnsettledAnswerGoesToTheOldest",
                                  {{Kind::Parity, kParityOdd}, {Kind::Parity, kParityEven}},
                                  {{Kind::Parity, 0, kParityMark}},
                                  {Got{{0, kParityMark}}, std::nullopt}},
                      PairingCase{"UnsettledTimeOutGoesToTheOldest",
                                  {{Kind::StopBits, 1}, {Kind::Flow, kFlowNone}},
                                  {{Kind::Flow, kTimedOut, 0}},
                                  {Got{{kTimedOut, 0}}, std::nullopt}},
                      PairingCase{"NothingWaiting", {}, {{Kind::Baud, 0, 9600}}, {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace serial::detail
