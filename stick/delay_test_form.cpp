#include "delay_test_form.h"

#include <QHideEvent>
#include <QListWidget>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdint>

#include "app_shell.h"
#include "com_port.h"
#include "controller_texts.h"

namespace veltrope {

TDelayTestForm::TDelayTestForm(std::function<TComPort*()> channel, QWidget* parent)
    : QDialog(parent), channel_(std::move(channel)) {
    setObjectName(QStringLiteral("DelayTestForm"));
    setWindowTitle(QStringLiteral("Измерение времени развертки"));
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
    if (!event->spontaneous()) FormActivate();
}

void TDelayTestForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormDeactivate();
}

void TDelayTestForm::pollStep(const std::function<void(TComPort&)>& step) {
    ui::Guard(
        [&] {
            TComPort* port = channel_();
            if (!port) {
                Timer1->stop();
                return;
            }
            try {
                step(*port);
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
    pollStep([](TComPort& port) { port.Purge(kPurgeAll); });
}

void TDelayTestForm::FormDeactivate() { Timer1->stop(); }

void TDelayTestForm::Timer1Timer() {
    pollStep([this](TComPort& port) {
        std::uint8_t message[2] = {0, 0};
        unsigned received = 0;
        port.Read(message, 2, received);
        if (received < 2) return;  // a part message is dropped
        ListBox1->addItem(SweepLine(message[0], message[1]));
    });
}

}  // namespace veltrope
