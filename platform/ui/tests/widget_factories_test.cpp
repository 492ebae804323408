/*
 * Drives the list made by DropDownList inside real shown windows. Inside a scroll area, a wheel
 * turned over the list must change its choice only while the list holds the focus, and must
 * otherwise scroll the area. A list filled after it was shown must still widen to its longest
 * item. The fixture builds its form once per test, and the wheel test resets the index, the focus
 * and the scroll position between its cases.
 */
#include "widget_factories.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <vector>

#include "widget_testing.h"

namespace {

// A list in the middle of a form taller than its scroll area, and a field that
// can hold the focus instead of it.
class DropDownListInAForm : public ::testing::Test {
protected:
    // The 400-pixel spacings above and below the list make the form taller than the 200-pixel
    // area. This leaves the bar room to move in either direction once the list is brought into
    // view.
    DropDownListInAForm() {
        auto* form = new QWidget;
        auto* layout = new QVBoxLayout(form);
        field_ = new QLineEdit(form);
        layout->addWidget(field_);
        layout->addSpacing(400);
        list_ = ui::DropDownList(
            QStringLiteral("list"),
            {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, form);
        list_->setCurrentIndex(1);
        layout->addWidget(list_);
        layout->addSpacing(400);
        area_.setWidget(form);
        area_.resize(200, 200);
        area_.show();
        area_.activateWindow();
        // hasFocus reports keyboard focus only in the active window, so the focused cases depend
        // on this wait succeeding.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&area_));
        area_.ensureWidgetVisible(list_);
        // activated is emitted for a choice made on the list, not for setCurrentIndex, so picked_
        // records only what the wheel chose.
        QObject::connect(list_, &QComboBox::activated,
                         [this](int index) { picked_.push_back(index); });
    }

    QScrollArea area_;
    QLineEdit* field_ = nullptr;
    QComboBox* list_ = nullptr;
    std::vector<int> picked_;
};

TEST_F(DropDownListInAForm, AWheelPicksOnlyWhenTheListHasTheFocusAndScrollsTheFormOtherwise) {
    struct Case {
        const char* what;
        bool focused;
        int notches;
        int index;  // afterwards
        std::vector<int> picked;
    };
    // For example, a focused notch down from index 1 moves the list to 2 and reports 2. The
    // unfocused rows keep index 1 and report nothing.
    const Case cases[] = {
        {"unfocused, down", false, 1, 1, {}},
        {"unfocused, up", false, -1, 1, {}},
        {"focused, down", true, 1, 2, {2}},
        {"focused, up", true, -1, 0, {0}},
    };
    QScrollBar* bar = area_.verticalScrollBar();
    for (const Case& c : cases) {
        // Each case starts from the same middle item with nothing recorded, so one case's result
        // cannot leak into the next.
        list_->setCurrentIndex(1);
        picked_.clear();
        (c.focused ? static_cast<QWidget*>(list_) : field_)->setFocus();
        ASSERT_EQ(list_->hasFocus(), c.focused) << c.what;
        const int scrolled = bar->value();
        ASSERT_TRUE(testsupport::TurnWheel(*list_, c.notches)) << c.what;
        EXPECT_EQ(list_->currentIndex(), c.index) << c.what;
        EXPECT_EQ(picked_, c.picked) << c.what;
        EXPECT_EQ(list_->hasFocus(), c.focused) << c.what;
        if (c.focused) {
            EXPECT_EQ(bar->value(), scrolled) << c.what;
        } else {
            // A positive notch must raise the bar's value and a negative one must lower it. The
            // check below ensures the bar moved at all, which the check here alone does not prove
            // for an up notch.
            EXPECT_EQ(bar->value() > scrolled, c.notches > 0) << c.what;
            EXPECT_NE(bar->value(), scrolled) << c.what;
        }
        // Brings the list back into view so that the next case's wheel lands on it again.
        area_.ensureWidgetVisible(list_);
    }
}

TEST(DropDownList, ClosedItStaysWideEnoughForItsLongestItemAsItemsCome) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* list = ui::DropDownList(QStringLiteral("list"), {QStringLiteral("1")}, &form);
    layout->addWidget(list);
    form.show();
    // Filled after it was shown, as a port list is when the ports change.
    const QString longest = QStringLiteral("Бит четности всегда установлен.");
    // Adding the item after show() checks that the width is recomputed later, not just fixed at
    // the first layout.
    list->addItem(longest);
    list->setCurrentIndex(1);
    // Lets the posted layout and resize events run before the width is read.
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_GE(list->width(), list->fontMetrics().horizontalAdvance(longest));
}

}  // namespace
