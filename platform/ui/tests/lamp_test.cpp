#include "lamp.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTimer>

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

TEST(Lamp, FlashGlowsAWhileAndThenShowsTheSteadyStateAgain) {
    for (const bool steady : {false, true}) {
        ui::Lamp lamp(QColor(255, 0, 0));
        lamp.setOn(steady);
        lamp.flash();
        EXPECT_TRUE(lamp.isLit()) << steady;
        // Flashes in a row keep it lit; the glow ends after the last one.
        QTest::qWait(ui::Lamp::kGlowMs / 2);
        lamp.flash();
        EXPECT_TRUE(lamp.isLit()) << steady;
        auto* glow = lamp.findChild<QTimer*>();
        ASSERT_NE(glow, nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !glow->isActive(); }, kWaitMs));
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
