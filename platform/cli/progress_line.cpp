/*
 * Draws a one-line progress report that overwrites itself using a carriage return and an
 * erase-to-end-of-line sequence. start resets the counts and draws; update redraws only once per
 * kInterval, except for the final step; say lifts the line off for a message and then puts it
 * back; finish erases it. onScreen_ records whether a line is drawn, so that clear writes only
 * when there is something to erase. With shown_ false, only say's messages reach the stream.
 */
#include "progress_line.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>

namespace cli {

namespace {

constexpr int kBarWidth = 24;

void Put(std::FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, bool shown, Clock clock)
    : out_(out), shown_(shown), clock_(std::move(clock)) {}

ProgressLine::~ProgressLine() { finish(); }

bool ProgressLine::ShownOn(std::FILE* out, bool quiet) { return !quiet && isatty(fileno(out)); }

void ProgressLine::start(const QString& operation, std::uint64_t total, const QString& unit) {
    // The previous operation's line is erased first, so the new one does not start on top of it.
    finish();
    operation_ = operation;
    unit_ = unit;
    total_ = total;
    done_ = 0;
    started_ = clock_();
    draw();
}

void ProgressLine::update(std::uint64_t done) {
    // done_ is clamped to total_, so an overshoot reads as 100%. The count is stored even when
    // hidden, so say can later redraw from it.
    done_ = std::min(done, total_);
    if (!shown_) return;
    // Once done_ reaches total_, the interval is ignored and the final step is always drawn.
    if (done_ < total_ && clock_() - drawn_ < kInterval) return;
    draw();
}

void ProgressLine::say(const QString& message) {
    // The line is redrawn after the message only if it was showing before, so a hidden or finished
    // line stays off.
    const bool wasOnScreen = onScreen_;
    clear();
    Put(out_, message + u'\n');
    std::fflush(out_);
    if (wasOnScreen) draw();
}

void ProgressLine::finish() { clear(); }

QString ProgressLine::text(std::uint64_t done, std::chrono::steady_clock::duration elapsed) const {
    // A total of zero counts as complete. Example: 16384 of 65536 gives part 0.25, which fills 6
    // of the 24 cells and shows 25%.
    const double part = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    const int filled = static_cast<int>(part * kBarWidth);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    QString line = QStringLiteral("%1 [%2%3] %4%  %5/%6  %7:%8")
                       .arg(operation_)
                       .arg(QString(filled, u'#'), QString(kBarWidth - filled, u'.'))
                       .arg(static_cast<int>(part * 100), 3)
                       .arg(done)
                       .arg(total_)
                       .arg(seconds / 60)
                       .arg(seconds % 60, 2, 10, QChar(u'0'));
    const double inSeconds = std::chrono::duration<double>(elapsed).count();
    // The rate is truncated to whole steps: 16384 steps in 5 s is 3276.8, which shows as 3276.
    if (!unit_.isEmpty() && inSeconds > 0)
        line += QCoreApplication::translate("cli", "  %1 %2/с")
                    .arg(static_cast<qint64>(done / inSeconds))
                    .arg(unit_);
    return line;
}

void ProgressLine::draw() {
    if (!shown_) return;
    // drawn_ is the time that update measures kInterval from.
    drawn_ = clock_();
    // Back to the line's start and the rest of it cleared: a shorter line leaves nothing behind.
    Put(out_, u'\r' + text(done_, drawn_ - started_) + QStringLiteral("\x1b[K"));
    std::fflush(out_);
    onScreen_ = true;
}

void ProgressLine::clear() {
    if (!onScreen_) return;
    Put(out_, QStringLiteral("\r\x1b[K"));
    std::fflush(out_);
    onScreen_ = false;
}

}  // namespace cli
