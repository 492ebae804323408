/*
 * Implements the two halves of the pairing declared in the header. Answer keeps all its state
 * under one mutex: give records only the first answer and wakes the waiter, while wait and
 * takeOrGiveUp mark the caller as having given up when nothing came. AnswerQueue::answered reads
 * those marks to route errors to the oldest command given up, and falls back to the oldest command
 * when no rule matches.
 */
#include "answer_queue.h"

#include <algorithm>

namespace serial::detail {

void Answer::give(int err, unsigned value) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    err_ = err;
    value_ = value;
    cv_.notify_all();
}

bool Answer::wait(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (cv_.wait_until(lock, until, [&] { return done_; })) return true;
    gaveUp_ = true;
    return false;
}

bool Answer::givenUp() {
    std::lock_guard lock(mutex_);
    return gaveUp_;
}

std::optional<unsigned> Answer::takeOrGiveUp() {
    std::lock_guard lock(mutex_);
    if (done_ && !err_) return value_;
    // An answer that came with an error still counts as done, so the caller is not marked as
    // having given up.
    gaveUp_ = !done_;
    return std::nullopt;
}

void AnswerQueue::sent(Kind kind, unsigned wire, AnswerPtr answer) {
    waiting_.push_back({kind, wire, std::move(answer)});
}

void AnswerQueue::answered(Kind chosen, int err, unsigned value) {
    if (waiting_.empty()) return;
    const WireRange range = RangeOf(chosen);
    // The base is added back to recover the wire value; with a hypothetical base of 100 and a
    // reported 5, wire is 105.
    const unsigned wire = value + range.base;
    const bool chosenKind = range.holds(wire);
    const auto mayBe = [&](const Pending& p) {
        if (chosenKind) return p.kind == chosen;
        return p.kind != chosen && RangeOf(p.kind).holds(wire);
    };
    auto it = waiting_.end();
    if (err != 0) {
        it = std::find_if(waiting_.begin(), waiting_.end(),
                          [](const Pending& p) { return p.answer->givenUp(); });
    } else {
        it = std::find_if(waiting_.begin(), waiting_.end(),
                          [&](const Pending& p) { return mayBe(p) && p.asked == wire; });
        if (it == waiting_.end()) it = std::find_if(waiting_.begin(), waiting_.end(), mayBe);
    }
    // The queue is known to be non-empty here, because of the check at the top.
    if (it == waiting_.end()) it = waiting_.begin();
    it->answer->give(err, err == 0 ? wire : 0);
    waiting_.erase(it);
}

}  // namespace serial::detail
