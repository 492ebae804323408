#include "lamp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "widget_testing.h"

namespace {

constexpr int kWaitMs = 5000;

QColor Centre(ui::Lamp& lamp) {
    const QImage image = lamp.grab().toImage();
    return image.pixelColor(image.rect().center());
}

TEST(Lamp, SteadyStateHoldsUntilChanged) {
    ui::Lamp lamp(QColor(0, 200, 0));
    lamp.resize(lamp.sizeHint());
    EXPECT_FALSE(lamp.isLit());
    const QColor dark = Centre(lamp);
    lamp.setOn(true);
    EXPECT_TRUE(lamp.isOn());
    EXPECT_TRUE(lamp.isLit());
    const QColor lit = Centre(lamp);
    EXPECT_GT(lit.green(), dark.green());
    lamp.setOn(false);
    EXPECT_FALSE(lamp.isLit());
    EXPECT_EQ(Centre(lamp), dark);
}

// Waits, handling no event meanwhile, until the glow's end is due: then the
// timer has not yet acted on it, whatever the time.
bool GlowEndDueButUnhandled(const QTimer& glow) {
    const auto until = std::chrono::steady_clock::now() + testsupport::kWaitBound;
    for (;;) {
        const int remaining = glow.remainingTime();
        if (remaining == 0) return true;
        if (remaining < 0 || std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Flashes in a row keep the lamp lit until a glow after the last one; then it
// shows its steady state again.
TEST(Lamp, ASecondFlashGlowsAnewAndThenTheSteadyStateShowsAgain) {
    for (const bool steady : {false, true}) {
        SCOPED_TRACE(steady ? "steady on" : "steady off");
        ui::Lamp lamp(QColor(255, 0, 0));
        lamp.setOn(steady);
        auto* glow = lamp.findChild<QTimer*>();
        ASSERT_NE(glow, nullptr);
        lamp.flash();
        // The first glow is over, but nothing has ended it yet: only a glow of
        // the second flash's own keeps the lamp lit after the next look.
        ASSERT_TRUE(GlowEndDueButUnhandled(*glow)) << "the flash started no glow";
        QElapsedTimer sinceSecondFlash;
        sinceSecondFlash.start();
        lamp.flash();
        bool litThroughout = true;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                if (!glow->isActive()) return true;
                litThroughout &= lamp.isLit();
                return false;
            },
            "the glow's end"));
        EXPECT_GE(sinceSecondFlash.elapsed(), ui::Lamp::kGlowMs / 2)
            << "the glow ended when the first flash's would have";
        EXPECT_TRUE(litThroughout) << "the lamp went dark while it glowed";
        EXPECT_EQ(lamp.isLit(), steady);
        EXPECT_EQ(lamp.isOn(), steady);
    }
}

TEST(Lamp, TurningOffDuringAGlowLeavesItDarkOnceTheGlowEnds) {
    ui::Lamp lamp(QColor(255, 220, 0));
    lamp.setOn(true);
    lamp.flash();
    lamp.setOn(false);
    EXPECT_TRUE(lamp.isLit());  // still glowing
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lamp.isLit(); }, kWaitMs));
}

}  // namespace
