// The progress of a long command on a terminal: one line on standard error,
// redrawn in place (operation, bar, percent, count, elapsed time, rate), as
// the programmers people run from a terminal show it. Off a terminal, or when
// asked to be quiet, nothing but the messages.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

namespace cli {

class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // A terminal takes about ten redraws a second without flicker, and the
    // work goes on at full speed between them.
    static constexpr std::chrono::milliseconds kInterval{100};

    // Shown on `out` when `shown`; ShownOn says whether it should be.
    explicit ProgressLine(std::FILE* out, bool shown,
                          Clock clock = &std::chrono::steady_clock::now);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    static bool ShownOn(std::FILE* out, bool quiet);

    // A new operation of `total` steps; `unit` names a step for the rate
    // ("байт"), and an empty one leaves the rate out.
    void start(const QString& operation, std::uint64_t total, const QString& unit);
    // `done` steps so far; drawn at the interval, and always the last one.
    void update(std::uint64_t done);
    // Clears the line, prints the message, and draws the line again below it.
    void say(const QString& message);
    // Clears the line: the outcome is said after it.
    void finish();

    // The line as it reads after `done` steps and `elapsed` time.
    QString text(std::uint64_t done, std::chrono::steady_clock::duration elapsed) const;

private:
    void draw();
    void clear();

    std::FILE* out_;
    bool shown_;
    Clock clock_;
    QString operation_;
    QString unit_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point drawn_{};
    bool onScreen_ = false;
};

}  // namespace cli
