/*
 * Tests ProgressLine against an in-memory stream and a clock the test moves by hand, so redraw
 * timing and the exact bytes written are checked without a terminal or real waiting. SetUp opens
 * the stream with open_memstream, and TearDown closes it before freeing its buffer.
 */
#include "progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Standard error as a string, and a clock the test moves.
class ProgressLineTest : public ::testing::Test {
protected:
    // open_memstream updates buffer and size only on flush or close, which is why written flushes
    // before it reads them.
    void SetUp() override { out = open_memstream(&buffer, &size); }
    void TearDown() override {
        if (out) std::fclose(out);
        std::free(buffer);
    }
    std::string written() {
        std::fflush(out);
        return std::string(buffer, size);
    }
    cli::ProgressLine::Clock clock() {
        // The lambda captures this and reads `now` on each call, so advancing `now` advances the
        // line's time.
        return [this] { return now; };
    }

    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    Clock::time_point now{};
};

TEST_F(ProgressLineTest, TheLineSaysOperationBarPercentCountTimeAndRate) {
    cli::ProgressLine line(out, true, clock());
    line.start(QStringLiteral("Запись"), 65536, QStringLiteral("байт"));
    struct Case {
        std::uint64_t done;
        Clock::duration elapsed;
        const char* text;
    };
    // 65536 steps in 75 s gives 873.8, truncated to 873, and 75 s reads as 1:15. A quarter of 24
    // cells is 6.
    const Case cases[] = {
        {0, 0s, "Запись [........................]   0%  0/65536  0:00"},
        {16384, 5s, "Запись [######..................]  25%  16384/65536  0:05  3276 байт/с"},
        {65536, 75s, "Запись [########################] 100%  65536/65536  1:15  873 байт/с"},
    };
    for (const Case& c : cases) EXPECT_EQ(line.text(c.done, c.elapsed).toStdString(), c.text);
    line.start(QStringLiteral("Поиск"), 9, {});
    // 3 of 9 is 0.333, which fills 8 cells and shows 33%.
    EXPECT_EQ(line.text(3, 2s).toStdString(), "Поиск [########................]  33%  3/9  0:02")
        << "no unit, no rate";
}

TEST_F(ProgressLineTest, RedrawsInPlaceAtIntervalsAndAlwaysTheLastStep) {
    cli::ProgressLine line(out, true, clock());
    line.start(QStringLiteral("Чтение"), 100, QStringLiteral("байт"));
    const std::string first = written();
    EXPECT_EQ(first.rfind('\r', 0), 0u) << "drawn from the line's start";
    // start draws at 0 ms. Updates 10 ms apart reach 100, 200, ... 900 ms, each at least kInterval
    // after the last draw, giving 9 redraws; 990 ms is only 90 ms after the last one. That makes
    // 10 in all.
    for (int done = 1; done < 100; ++done) {
        now += 10ms;
        line.update(static_cast<std::uint64_t>(done));
    }
    const std::string drawn = written();
    // 990 ms at one redraw per 100 ms, and the start.
    std::size_t redraws = 0;
    for (char c : drawn) redraws += c == '\r';
    EXPECT_EQ(redraws, 10u) << drawn;
    // Only 90 ms after the last draw, yet the final step is drawn because done equals total.
    line.update(100);
    EXPECT_NE(written().find(" 100%  100/100"), std::string::npos);
    line.say(QStringLiteral("Сравнение успешно!"));
    line.finish();
    const std::string all = written();
    // clear writes "\r\x1b[K", then the message and its newline, then draw starts again with '\r'.
    EXPECT_NE(all.find("\r\x1b[KСравнение успешно!\n\r"), std::string::npos)
        << "the line goes, the message comes, the line comes back";
    // finish's clear writes exactly four bytes: '\r', ESC, '[' and 'K'.
    EXPECT_EQ(all.substr(all.size() - 4), "\r\x1b[K") << "finish leaves no line behind";
}

TEST_F(ProgressLineTest, OffATerminalOnlyTheMessagesAreWritten) {
    // With shown false, nothing is ever drawn and onScreen_ stays false, so clear and finish write
    // nothing and only say's text appears.
    cli::ProgressLine line(out, false, clock());
    line.start(QStringLiteral("Чтение"), 100, QStringLiteral("байт"));
    line.update(50);
    now += 1s;
    line.update(100);
    line.say(QStringLiteral("Готово"));
    line.finish();
    EXPECT_EQ(written(), "Готово\n");
    EXPECT_FALSE(cli::ProgressLine::ShownOn(out, false)) << "a memory stream is no terminal";
}

}  // namespace
