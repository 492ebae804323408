// How Linkset's window looks and takes the mouse wheel and keys: the whole
// form on screen, whole list items, a disabled button that looks disabled.
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <functional>
#include <optional>
#include <string>

#include "linkset_rig.h"

namespace linkset::testing_rig {
namespace {

// The window as it opens on a screen with room for the whole form.
class LinksetOpened : public ::testing::Test {
protected:
    // Shows the form and waits until it is exposed, so geometry, scroll-bar visibility and screen
    // checks see a laid-out window rather than a hidden one.
    LinksetOpened() {
        form_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form_));
    }
    // Looks the scroll area up by name on every call.
    QScrollArea& scroll() { return *testsupport::Control<QScrollArea>(form_, "ScrollBox"); }
    // The user makes the window smaller than the form.
    void shrink() {
        // Halving both sides makes the window smaller than the form in each direction; the scroll
        // bars appear only after the layout runs, hence the wait. The ASSERT returns only from
        // this helper, not from the calling test.
        form_.resize(form_.width() / 2, form_.height() / 2);
        ASSERT_TRUE(WaitUntil([&] { return scroll().verticalScrollBar()->isVisible(); },
                              "the window scrolling"));
    }

    // Declared before form_, so it is constructed before the window and destroyed after it.
    ui::RecordingDialogs dialogs_;
    // The window is built with a callable that yields the single name COM1.
    TMainForm form_{[] { return QStringList{QStringLiteral("COM1")}; }};
};

TEST_F(LinksetOpened, ShowsTheWholeFormAndScrollsOnlyWhenMadeSmaller) {
    // The later visibility checks mean nothing if the frame does not fit the available screen
    // area, so this one stops the test.
    ASSERT_TRUE(form_.screen()->availableGeometry().contains(form_.frameGeometry()))
        << "the screen has no room for the window";
    EXPECT_FALSE(scroll().horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll().verticalScrollBar()->isVisible());
    const QWidget* viewport = scroll().viewport();
    const char* const controls[] = {"btnConnect",
                                    "btnDisconnect",
                                    "ButtonInit",
                                    "SpeedButtonAll",
                                    "SpeedButton1",
                                    "SpeedButtonAdressFind",
                                    "SpeedButtonNewAdress",
                                    "SpeedButtonBaudRateFind",
                                    "btnSend",
                                    "cbSetDTR",
                                    "cbSetRTS",
                                    "Edit2",
                                    "Memo1",
                                    "Button2"};
    for (const char* name : controls) {
        const QWidget* control = testsupport::Control<QWidget>(form_, name);
        // Maps the control's top-left corner into viewport coordinates, so controls nested in
        // group boxes are compared in one coordinate system.
        const QRect where(control->mapTo(viewport, QPoint(0, 0)), control->size());
        EXPECT_TRUE(viewport->rect().contains(where)) << name;
    }
    shrink();
    // Only the horizontal bar is checked here because shrink already waited for the vertical one.
    EXPECT_TRUE(scroll().horizontalScrollBar()->isVisible());
}

TEST_F(LinksetOpened, ClosedListsShowTheWholeOfEveryItem) {
    auto check = [&](const char* when) {
        for (QComboBox* list : form_.findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            // The edit field's rectangle is the part of the closed list that shows the current
            // item, without the arrow button.
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            // Checks every item, not just the current one, because any item may be chosen and
            // shown in that field.
            for (int i = 0; i < list->count(); ++i) {
                EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width())
                    << when << ": " << list->objectName().toStdString() << " "
                    << list->itemText(i).toStdString();
            }
        }
    };
    check("opened");
    shrink();
    // Shrinking may narrow the lists, so the same check runs again afterwards.
    check("made smaller");
}

TEST_F(LinksetWindow, AWheelOverAListWithoutFocusScrollsTheWindowAndChangesNothing) {
    connectAndReadBack();
    showActive();
    auto* scroll = control<QScrollArea>("ScrollBox");
    QScrollBar* bar = scroll->verticalScrollBar();
    // 360×240 is smaller than the form, so the vertical bar must appear.
    form_.resize(360, 240);
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }, "the window scrolling"));
    // Focus goes to a line edit so that none of the lists has it when the wheel turns.
    control<QLineEdit>("Edit2")->setFocus();
    const std::size_t before = sentCount();
    for (const char* name : kChosenLists) {
        auto* list = control<QComboBox>(name);
        scroll->ensureWidgetVisible(list);
        const int index = list->currentIndex();
        const int scrolled = bar->value();
        // The wheel turns one way, or the other if the bar is already at its maximum, so the bar's
        // value can change whichever way the window was scrolled.
        ASSERT_TRUE(testsupport::TurnWheel(*list, scrolled < bar->maximum() ? 1 : -1)) << name;
        EXPECT_EQ(list->currentIndex(), index) << name;
        EXPECT_FALSE(list->hasFocus()) << name;
        EXPECT_NE(bar->value(), scrolled) << name;
    }
    // A request a list had sent would be on the line before the one asked now.
    click("ButtonInit");
    // waits until at least four more bytes than before are in; a request sent by any list would
    // occupy exactly these four positions.
    const Bytes line = sent(before + 4);
    EXPECT_EQ(Bytes(line.begin() + before, line.begin() + before + 4), Identify(37));
    // The window's own rate is unchanged, so no list's wheel turn reached the port either.
    EXPECT_EQ(converter_.programBaudRate(), 115200u);
}

TEST_F(LinksetWindow, AFocusedListTakesTheWheelAndTheKeysAsTheUsersChoice) {
    connectAndReadBack();
    showActive();
    auto* list = control<QComboBox>("ComboBox232StopBits");
    // Precondition: the cases below step from 1 to 2 and back.
    ASSERT_EQ(list->currentText(), QStringLiteral("1"));
    list->setFocus();
    ASSERT_TRUE(list->hasFocus());
    // Reads the converter's parameter 14 on its own thread, the value this list writes.
    auto stopBits = [&] { return converter_.onDevice([](auto& d) { return d.parameter(14); }); };
    struct Case {
        const char* what;
        std::function<void()> turn;
        int stopBits;
    };
    // Cases run in order and each starts from the previous result: the wheel takes 1 to 2, Up
    // takes 2 back to 1. The ASSERT returns only from its lambda.
    const Case cases[] = {
        {"a wheel notch", [&] { ASSERT_TRUE(testsupport::TurnWheel(*list, 1)); }, 2},
        {"the up key", [&] { QTest::keyClick(list, Qt::Key_Up); }, 1},
    };
    for (const Case& c : cases) {
        c.turn();
        // The converter must take the value first, then the list must show it as read back.
        EXPECT_TRUE(WaitUntil([&] { return stopBits() == c.stopBits; }, c.what));
        EXPECT_TRUE(WaitUntil([&] { return list->currentText() == QString::number(c.stopBits); },
                              std::string(c.what) + " read back"));
    }
}

// The colours a button's caption is drawn in: its pixels that differ from
// the same button drawn without a caption.
struct Caption {
    bool purple;
    bool disabledText;  // the colour any disabled button's caption has
};

// Grabs the button twice, the second time with its text cleared and then restored. Pixels that
// differ between the two grabs belong to the caption, and each is compared with purple and with
// the palette's disabled button-text colour.
Caption CaptionOf(QAbstractButton& button) {
    // Both grabs are converted to one format so that raw pixel values compare equal.
    const QImage drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString text = button.text();
    button.setText(QString());
    const QImage blank = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    button.setText(text);
    const QRgb purple = QColor(0x80, 0x00, 0x80).rgb();
    const QRgb disabled =
        QApplication::palette(&button).color(QPalette::Disabled, QPalette::ButtonText).rgb();
    // Stays false on both counts when no pixel differs, for example when the caption is empty.
    Caption caption{false, false};
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            if (pixel == blank.pixel(x, y)) continue;
            caption.purple = caption.purple || pixel == purple;
            caption.disabledText = caption.disabledText || pixel == disabled;
        }
    }
    return caption;
}

TEST_F(LinksetWindow, TheAutomaticSetupButtonLooksDisabledWhileItIsDisabled) {
    auto* button = control<QToolButton>("SpeedButtonAll");
    const Caption atStart = CaptionOf(*button);
    connectQuick();
    const Caption connected = CaptionOf(*button);
    std::optional<Caption> running;
    auto* progress = control<QProgressBar>("ProgressBar1");
    // Once the progress bar shows the run has begun, captures the caption mid-run and then clicks
    // SpeedButton1.
    When look([&] { return progress->value() >= 1; },
              [&] {
                  running = CaptionOf(*button);
                  click("SpeedButton1");
              });
    click("SpeedButtonAll");
    // Confirms the callback ran, so running holds a value before it is dereferenced below.
    ASSERT_TRUE(look.done());
    const std::pair<const char*, Caption> cases[] = {
        {"at start", atStart}, {"connected", connected}, {"during its run", *running}};
    for (const auto& [when, caption] : cases) {
        // Only the connected, idle button should be enabled: a purple caption with no disabled
        // colour. At start and during its run the reverse is expected.
        const bool enabled = std::string(when) == "connected";
        EXPECT_EQ(caption.purple, enabled) << when;
        EXPECT_EQ(caption.disabledText, !enabled) << when;
    }
}

}  // namespace
}  // namespace linkset::testing_rig
