/*
 * Shows, in a modal list, the lines the session's sweep poll returns, polling on a 30 ms timer
 * while the dialog is shown. A program-made show starts the timer, clears the list and purges the
 * channel; each tick polls once and appends any line it gets; a program-made hide stops the timer.
 * Every channel step goes through pollStep, which stops the timer when the step finds no channel
 * or throws, and the polling_ flag keeps a tick that arrives during a poll's event pumping from
 * starting a second poll.
 */
#include "delay_test_form.h"

#include <QHideEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app_shell.h"
#include "stick_session.h"

namespace veltrope {

TDelayTestForm::TDelayTestForm(StickSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
    setObjectName(QStringLiteral("DelayTestForm"));
    setWindowTitle(tr("Измерение времени развертки"));
    setModal(true);
    setGeometry(192, 127, 785, 369);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ListBox1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(30);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TDelayTestForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show and hide events come from the window system, not from exec() or close(), so
    // they neither restart nor stop the polling.
    if (!event->spontaneous()) FormActivate();
}

void TDelayTestForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormDeactivate();
}

void TDelayTestForm::pollStep(const std::function<bool()>& step) {
    ui::Guard(
        [&] {
            try {
                if (!step()) Timer1->stop();
            } catch (...) {
                Timer1->stop();
                throw;
            }
        },
        this);
}

void TDelayTestForm::FormActivate() {
    Timer1->start();
    ListBox1->clear();
    pollStep([this] { return session_.PurgeForSweep(); });
}

void TDelayTestForm::addLine(const QString& line) {
    ListBox1->addItem(line);
    while (ListBox1->count() > kSweepLines) delete ListBox1->takeItem(0);
}

void TDelayTestForm::FormDeactivate() { Timer1->stop(); }

void TDelayTestForm::Timer1Timer() {
    // The Done object's destructor clears the flag however the lambda is left, a throw included,
    // so a failed poll cannot block every later tick.
    if (polling_) return;
    polling_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{polling_};
    pollStep([this] {
        // A wait goes on while the window is up; closing it ends the wait.
        const StickSession::SweepPoll poll =
            session_.PollSweep([this] { return Timer1->isActive(); });
        if (poll.line) addLine(*poll.line);
        return poll.channelOpen;
    });
}

}  // namespace veltrope
