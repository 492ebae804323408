// Pairing a server's answers with the COM-PORT-OPTION commands they answer.
// Plain logic: the remote line feeds it what libgensio reports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "rfc2217_codec.h"

namespace serial::detail {

using Clock = std::chrono::steady_clock;

// One answer the server may give to a command, waited for in the caller's
// thread and given in the network's.
class Answer {
public:
    // The first answer counts.
    void give(int err, unsigned value);
    // Waits until `until`; false when no answer came, and then the caller
    // has given up on it.
    bool wait(Clock::time_point until);
    bool givenUp();
    // The answer, if it has come without error; else the caller stops
    // waiting for it.
    std::optional<unsigned> takeOrGiveUp();
    // Once wait() has returned true.
    int err() const { return err_; }
    unsigned value() const { return value_; }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false, gaveUp_ = false;
    int err_ = 0;
    unsigned value_ = 0;
};
using AnswerPtr = std::shared_ptr<Answer>;

// Commands libgensio holds, oldest first.
//
// libgensio hands an answer to the first command it holds of the answer's
// kind or whose range of values does not hold the answer's, less that
// command's base, and keeps a command the server left unanswered for
// seconds: an answer after one such goes to the wrong command, shifted. What
// we know is which of our commands gensio chose: its base gives back the
// value on the wire, and a value in its range says the answer is of its kind;
// else it is of a kind whose range holds it. The server answers in order,
// each command once at most, but late answers to commands given up still
// come: an answer is for the oldest command it may be for that asked for its
// value, or else for the oldest it may be for. A time-out is for the oldest
// command given up. What no rule settles goes to the oldest command.
class AnswerQueue {
public:
    // A command has gone out asking for `wire`.
    void sent(Kind kind, unsigned wire, AnswerPtr answer);
    // libgensio's answer to the command of kind `chosen` it picked: its
    // error, or the value less that kind's base.
    void answered(Kind chosen, int err, unsigned value);
    bool empty() const { return waiting_.empty(); }

private:
    struct Pending {
        Kind kind;
        unsigned asked;  // on the wire
        AnswerPtr answer;
    };
    std::deque<Pending> waiting_;
};

}  // namespace serial::detail
