// Driving windows from a test: controls found by name, waits that pump events
// until something holds, and modal windows acted on from inside their own loop.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// Every text in `window` and below it that a user can read and that holds
// Cyrillic, each as "<object>: <text>": the string properties of the widgets
// and their actions (texts, titles, tooltips, items' current text, ...) and
// every item and header of their item models. Empty for a window all in English.
QStringList CyrillicTexts(const QWidget& window);

// While one lives, the application shows `program`'s English texts and the
// shared ones, as under an English locale; the Russian comes back after.
class EnglishTexts {
public:
    explicit EnglishTexts(const QString& program);
    ~EnglishTexts();
    EnglishTexts(const EnglishTexts&) = delete;
    EnglishTexts& operator=(const EnglishTexts&) = delete;
};

// How long any wait of a test may take: generous for a loaded machine, and a
// wait ends as soon as its condition holds.
inline constexpr std::chrono::milliseconds kWaitBound{5000};

// Runs the event loop until `condition` holds, at most `bound`. The failure
// names what was awaited: ASSERT_TRUE(WaitUntil(..., "the answer")).
::testing::AssertionResult WaitUntil(const std::function<bool()>& condition,
                                     const std::string& what = "the condition",
                                     std::chrono::milliseconds bound = kWaitBound);

// Runs the event loop until every event posted before the call has been
// handled, at most `bound`. For checks that something does NOT happen: once
// nothing more can be posted for it, what had been on its way has arrived.
::testing::AssertionResult WaitForPostedEvents(std::chrono::milliseconds bound = kWaitBound);

// Runs `act` once, from inside whichever event loop runs when `condition`
// first holds: a window's nested pump, a modal loop, a WaitUntil. The
// condition is looked at on every pass of the loop (a 1 ms timer), never before
// the loop first runs. Arm it before the command that runs the loop and keep
// it until that command returns: it acts no more once it is gone. An act that
// throws fails the test, instead of unwinding through Qt's event handling.
class When {
public:
    When(std::function<bool()> condition, std::function<void()> act);
    When(const When&) = delete;
    When& operator=(const When&) = delete;

    // The act has run.
    bool done() const { return done_; }

private:
    void poll();

    std::function<bool()> condition_;
    std::function<void()> act_;
    QTimer timer_;
    bool done_ = false;
};

// Turns the mouse wheel by `notches` over the middle of `widget`, towards the
// user when positive (which scrolls down, and moves a list to its next item).
// The event goes as the system's own does: spontaneous, to the shown window,
// which hands it to the control under the pointer; from there it climbs to the
// parents until one takes it, and it focuses a control that takes its focus
// from the wheel. Fails when another control lies over the middle of `widget`.
::testing::AssertionResult TurnWheel(QWidget& widget, int notches);

// A control the test looks for is not there. GoogleTest reports the text as
// the test's failure, instead of the crash a null pointer would give.
class MissingControl : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

std::string MissingControlText(const QObject& parent, const QString& name, const char* type,
                               const QList<QObject*>& sameType);

// The descendant of `parent` of type W named `name`; never null. A missing one
// throws MissingControl naming the control and the W's that are there.
template <class W>
W* Control(const QObject& parent, const QString& name) {
    if (W* found = parent.findChild<W*>(name)) return found;
    QList<QObject*> sameType;
    for (W* w : parent.findChildren<W*>()) sameType << w;
    throw MissingControl(
        MissingControlText(parent, name, W::staticMetaObject.className(), sameType));
}

// A test of one window: its controls by name, clicked and typed into as a
// user's commands reach them. The fixture names its window.
class WindowTest : public ::testing::Test {
protected:
    virtual QWidget& window() = 0;

    template <class W>
    W* control(const char* name) {
        return Control<W>(window(), QString::fromLatin1(name));
    }
    void click(const char* button);
    // Sets the whole text at once; the edit's change event fires as for typing.
    // An editable combo box is typed into under its own name.
    void type(const char* edit, const QString& text);
    QString text(const char* edit);
};

// Acts on modal windows as a user would, from inside the modal loop. Arm it
// before the command that shows the window; the command returns once the act
// has closed it. A window that does not open within the bound, or that is still
// open a bound after its act, fails the test; one left open is then closed, so
// that the test ends instead of hanging in the modal loop. An armed window that
// never opened fails the test when the driver goes.
class ModalDriver {
public:
    explicit ModalDriver(std::chrono::milliseconds bound = kWaitBound);
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // Runs `act` on the next modal window of type W (one armed window per type at a time).
    template <class W>
    void onNext(std::function<void(W&)> act) {
        arm(
            W::staticMetaObject.className(),
            [](QWidget* w) { return qobject_cast<W*>(w) != nullptr; },
            [act = std::move(act)](QWidget& w) { act(*qobject_cast<W*>(&w)); });
    }
    // Ends the next modal dialog of type D with `result` (QDialog::Accepted,
    // QDialog::Rejected or a result of its own).
    template <class D>
    void answerNext(int result) {
        onNext<D>([result](D& dialog) { static_cast<QDialog&>(dialog).done(result); });
    }
    // True when every armed window has opened and closed again.
    bool idle() const;

private:
    class Watch;
    void arm(const char* type, std::function<bool(QWidget*)> matches,
             std::function<void(QWidget&)> act);

    std::chrono::milliseconds bound_;
    std::vector<std::unique_ptr<Watch>> watches_;
};

}  // namespace testsupport
