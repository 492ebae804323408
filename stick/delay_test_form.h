// TDelayTestForm: lists the sweep times the stick controller reports while it
// is swept. It only listens on the main window's channel; it sends nothing.
#pragma once

#include <QDialog>
#include <functional>

class QListWidget;
class QTimer;

namespace veltrope {

class TComPort;

class TDelayTestForm : public QDialog {
    Q_OBJECT
public:
    // channel: the main window's channel at the moment of asking, or null.
    explicit TDelayTestForm(std::function<TComPort*()> channel, QWidget* parent = nullptr);

    void FormActivate();
    void FormDeactivate();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs one channel step; a channel error stops the polling before it is
    // shown, so it is reported once and not again at every tick.
    void pollStep(const std::function<void(TComPort&)>& step);

    std::function<TComPort*()> channel_;
    QListWidget* ListBox1;
    QTimer* Timer1;
};

}  // namespace veltrope
