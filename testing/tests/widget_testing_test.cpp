// The window-driving helpers, including the failures they must report: a
// helper that stays silent about a missing window or control would let a
// broken test pass.
#include "widget_testing.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace testsupport {
namespace {

using namespace std::chrono_literals;

TEST(WaitUntil, PumpsEventsUntilTheConditionHolds) {
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(WaitUntil([&] { return fired; }, "the timer"));
}

TEST(WaitUntil, FailureNamesWhatWasAwaited) {
    const auto result = WaitUntil([] { return false; }, "the answer", 30ms);
    EXPECT_FALSE(result);
    EXPECT_STREQ(result.message(), "waited 30 ms for the answer, in vain");
}

TEST(WaitForPostedEvents, ReturnsOnceEverythingPostedBeforeHasRun) {
    std::vector<int> ran;
    QObject one, other;  // receivers of their own: the order holds across receivers
    for (int i = 0; i < 3; ++i)
        QMetaObject::invokeMethod(
            i == 1 ? &other : &one, [&ran, i] { ran.push_back(i); }, Qt::QueuedConnection);
    EXPECT_TRUE(WaitForPostedEvents());
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

// Lets the event loop run until a 1 ms timer has fired `ticks` times.
::testing::AssertionResult RunTicks(int ticks) {
    int fired = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
    timer.start(1);
    return WaitUntil([&] { return fired >= ticks; }, "the timer's ticks");
}

TEST(When, ActsOnceFromInsideTheLoopThatRunsWhenTheConditionHolds) {
    QEventLoop loop;  // as a window's own pump: only the act ends it
    int looks = 0, acts = 0;
    bool inside = false;
    When when([&] { return ++looks >= 3; },
              [&] {
                  ++acts;
                  inside = loop.isRunning();
                  loop.quit();
              });
    EXPECT_EQ(looks, 0) << "looked before any loop ran";
    EXPECT_FALSE(when.done());
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(kWaitBound);
    loop.exec();
    EXPECT_TRUE(when.done());
    EXPECT_EQ(acts, 1);
    EXPECT_TRUE(inside);

    ASSERT_TRUE(RunTicks(5));
    EXPECT_EQ(looks, 3) << "looked again after acting";
    EXPECT_EQ(acts, 1);
}

TEST(When, GoneBeforeTheConditionHoldsItNeverActs) {
    bool holds = false, acted = false;
    {
        When when([&] { return holds; }, [&] { acted = true; });
        ASSERT_TRUE(RunTicks(2));
    }
    holds = true;
    ASSERT_TRUE(RunTicks(5));
    EXPECT_FALSE(acted);
}

TEST(When, AnActThatThrowsFailsTheTest) {
    QWidget form;
    EXPECT_NONFATAL_FAILURE(
        {
            When when([] { return true; }, [&] { Control<QPushButton>(form, "StopBtn")->click(); });
            (void)WaitUntil([&] { return when.done(); }, "the act");
        },
        "the act of a When threw: no QPushButton named 'StopBtn'");
}

TEST(Control, FindsTheNamedControlOrSaysWhatIsThere) {
    QWidget form;
    form.setObjectName("Form1");
    auto* ok = new QPushButton(&form);
    ok->setObjectName("OKBtn");
    (new QPushButton(&form))->setObjectName("CancelBtn");
    EXPECT_EQ(Control<QPushButton>(form, "OKBtn"), ok);
    try {
        Control<QPushButton>(form, "HelpBtn");
        ADD_FAILURE() << "found a missing control";
    } catch (const MissingControl& e) {
        EXPECT_STREQ(e.what(),
                     "no QPushButton named 'HelpBtn' in QWidget 'Form1'; its QPushButtons: "
                     "OKBtn, CancelBtn");
    }
    try {
        Control<QLineEdit>(form, "OKBtn");
        ADD_FAILURE() << "took a button for an edit field";
    } catch (const MissingControl& e) {
        EXPECT_STREQ(e.what(),
                     "no QLineEdit named 'OKBtn' in QWidget 'Form1'; it has no QLineEdit at all");
    }
}

// A dialog as the programs show theirs: created beforehand, run modally later.
class ModalDriverTest : public ::testing::Test {
protected:
    ModalDriverTest() {
        auto* edit = new QLineEdit(&dialog);
        edit->setObjectName("Value");
    }
    QDialog dialog;
};

TEST_F(ModalDriverTest, ActsInsideTheModalLoopAndAnswers) {
    ModalDriver driver;
    QString seen;
    driver.onNext<QDialog>([&](QDialog& d) {
        seen = d.isVisible() && QApplication::activeModalWidget() == &d ? "modal" : "not modal";
        Control<QLineEdit>(d, "Value")->setText("42");
        d.accept();
    });
    EXPECT_FALSE(driver.idle());
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(seen, "modal");
    EXPECT_EQ(Control<QLineEdit>(dialog, "Value")->text(), "42");
    EXPECT_TRUE(driver.idle());

    // Armed again for the next showing.
    driver.answerNext<QDialog>(QDialog::Rejected);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(driver.idle());
}

TEST_F(ModalDriverTest, AWindowThatNeverOpensFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver(50ms);
            driver.onNext<QDialog>([](QDialog& d) { d.accept(); });
            (void)WaitUntil([] { return false; }, "nothing", 200ms);
        },
        "no modal QDialog opened within 50 ms");
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver;
            driver.answerNext<QDialog>(QDialog::Accepted);
        },
        "a modal QDialog was expected but never opened");
}

TEST_F(ModalDriverTest, AnActThatLeavesTheWindowOpenFailsAndTheWindowIsClosed) {
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver(100ms);
            driver.onNext<QDialog>([](QDialog&) {});
            result = dialog.exec();
        },
        "the modal QDialog was still open 100 ms after the test acted on it; closed it");
    EXPECT_EQ(result, QDialog::Rejected);
}

TEST_F(ModalDriverTest, AFailingActIsReportedAndTheWindowClosed) {
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver driver;
            driver.onNext<QDialog>([](QDialog& d) { Control<QPushButton>(d, "OKBtn")->click(); });
            result = dialog.exec();
        },
        "acting on the modal QDialog: no QPushButton named 'OKBtn'");
    EXPECT_EQ(result, QDialog::Rejected);
}

}  // namespace
}  // namespace testsupport
