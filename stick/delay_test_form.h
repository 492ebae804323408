// TDelayTestForm: lists the sweep times the stick controller reports while it
// is swept. It only listens on the main window's channel; it sends nothing.
#pragma once

#include <QDialog>
#include <functional>

class QListWidget;
class QTimer;

namespace veltrope {

class StickSession;

class TDelayTestForm : public QDialog {
    Q_OBJECT
public:
    // A controller that sends without end fills the list for as long as the
    // window stays open: older lines go, the newest stay.
    static constexpr int kSweepLines = 5000;

    // Listens on the session's channel, whichever it holds at each poll.
    explicit TDelayTestForm(StickSession& session, QWidget* parent = nullptr);

    void FormActivate();
    void FormDeactivate();
    void Timer1Timer();
    // Lists a line last, dropping the oldest beyond kSweepLines.
    void addLine(const QString& line);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs one channel step, which says whether a channel was there to use;
    // without one, or after a channel error, the polling stops (before the
    // error is shown, so it is reported once and not again at every tick).
    void pollStep(const std::function<bool()>& step);

    StickSession& session_;
    // A poll may wait in slices and handle events meanwhile, the timer's
    // among them; ticks never overlap.
    bool polling_ = false;
    QListWidget* ListBox1;
    QTimer* Timer1;
};

}  // namespace veltrope
