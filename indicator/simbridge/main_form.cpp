/*
 * Builds the bridge window and serves as the session's view. The constructor builds the UDP client
 * from the settings, lays out the warnings, the input and output boxes, the status label and the
 * switch button, then starts a timer at the tick interval. A button click calls session_.Press and
 * each timer tick calls session_.Tick, both through ui::Guard. The session calls back into
 * showStatus, chosenPort, keepDrawing and showError. The session, its board and the two links are
 * members, built in declaration order before the constructor body runs.
 */
#include "main_form.h"

#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app_shell.h"
#include "widget_factories.h"

namespace simbridge {

namespace {

using ui::Named;

// Translated where shown, in the language installed by then.
const char* const kOn = QT_TRANSLATE_NOOP("simbridge::TForm1", "ВКЛ");
const char* const kOff = QT_TRANSLATE_NOOP("simbridge::TForm1", "ВЫКЛ");
const char* const kSearching = QT_TRANSLATE_NOOP("simbridge::TForm1", "ПОИСК СОЕДИНЕНИЯ");
const char* const kConnected = QT_TRANSLATE_NOOP("simbridge::TForm1", "СОЕДИНЕНИЕ УСТАНОВЛЕНО");
const char* const kLost = QT_TRANSLATE_NOOP("simbridge::TForm1", "СОЕДИНЕНИЕ ПОТЕРЯНО");
// The status label's usual text colour; showStatus changes it to red only for Lost.
const QColor kLime(0, 255, 0);
const char* const kStopped = QT_TRANSLATE_NOOP("simbridge::TForm1", "ОСТАНОВЛЕНО");
const char* const kNoConnection = QT_TRANSLATE_NOOP("simbridge::TForm1", "НЕТ СОЕДИНЕНИЯ!");

// A bold, red, centred label for the warnings at the top; a pointSize of 0 or less keeps the
// label's default size, as Label5 and Label6 use.
QLabel* Warning(const QString& text, int pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    if (pointSize > 0) font.setPointSize(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// A SocketError from IdUDPClient1 in the initialiser list ends construction before any widget is
// built.
TForm1::TForm1(QWidget* parent, const BridgeSettings& settings)
    : QWidget(parent), IdUDPClient1(settings.simulatorPort, settings.receiveTimeout) {
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    Timer1 = Named(new QTimer(this), "Timer1");
    // The count is in milliseconds, as QTimer expects; the default of 200 gives five ticks a
    // second.
    Timer1->setInterval(static_cast<int>(settings.tickInterval.count()));
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
}

void TForm1::buildWindow() {
    setWindowTitle(QStringLiteral("Simbridge"));
    // Minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Only the first warning line gets 16 points; the two lines under it pass 0.
    Label4 = Named(Warning(tr("Внимание!"), 16, this), "Label4");
    Label5 = Named(Warning(tr("Включай это приложение"), 0, this), "Label5");
    Label6 = Named(Warning(tr("только при запущенном симуляторе!"), 0, this), "Label6");

    GroupBox1 = Named(new QGroupBox(tr("Вход"), this), "GroupBox1");
    // These are fixed texts and are not built from settings.simulatorPort, so a different port in
    // the settings leaves them unchanged.
    Label3 = Named(new QLabel(QStringLiteral("IP 127.0.0.1"), GroupBox1), "Label3");
    Label7 = Named(new QLabel(QStringLiteral("Port  21100"), GroupBox1), "Label7");
    auto* input = new QVBoxLayout(GroupBox1);
    input->addWidget(Label3);
    input->addWidget(Label7);
    input->addStretch();

    GroupBox2 = Named(new QGroupBox(tr("Выход"), this), "GroupBox2");
    // The rate shown is written separately from BoardOnPort::kBaudRate (38400); changing one does
    // not change the other.
    Label8 = Named(new QLabel(tr("38400 бит/с"), GroupBox2), "Label8");
    RadioButton1 = Named(new QRadioButton(QStringLiteral("COM1"), GroupBox2), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(QStringLiteral("COM2"), GroupBox2), "RadioButton2");
    // Checked to match the session's starting portName_ of COM2; chosenPort reads this pair on
    // every press.
    RadioButton2->setChecked(true);
    auto* output = new QVBoxLayout(GroupBox2);
    output->addWidget(Label8);
    output->addWidget(RadioButton1);
    output->addWidget(RadioButton2);

    Label1 = Named(new QLabel(this), "Label1");
    // Without auto-fill, the black Window colour set below would not paint the label's background.
    Label1->setAutoFillBackground(true);
    QPalette status = Label1->palette();
    status.setColor(QPalette::Window, Qt::black);
    status.setColor(QPalette::WindowText, kLime);
    Label1->setPalette(status);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont statusFont = Label1->font();
    statusFont.setBold(true);
    Label1->setFont(statusFont);
    // A fixed size with word wrap, so a longer status text wraps onto another line instead of
    // widening the window.
    Label1->setFixedSize(260, 48);

    // Starts with the switch-on text; showStatus changes it to kOff whenever IsOn holds.
    Button1 = Named(new QPushButton(tr(kOn), this), "Button1");
    Label2 = Named(new QLabel(QStringLiteral("Win2000   Ver1.7   Ormand "), this), "Label2");

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(GroupBox1);
    boxes->addWidget(GroupBox2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label4);
    layout->addWidget(Label5);
    layout->addWidget(Label6);
    layout->addLayout(boxes);
    layout->addWidget(Label1, 0, Qt::AlignHCenter);
    layout->addWidget(Button1);
    layout->addWidget(Label2, 0, Qt::AlignRight);
    // Fixes the window at its layout's size hint; with no maximise button it stays that size.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

// The session shows its own errors; the guard only keeps a failing error
// display from reaching the event loop.
void TForm1::Button1Click() {
    ui::Guard([this] { session_.Press(); }, this);
}

void TForm1::Timer1Timer() {
    // keepDrawing lets timer events through, so this can run again while a tick waits; Tick skips
    // such a call instead of nesting.
    ui::Guard([this] { session_.Tick(); }, this);
}

void TForm1::showStatus(BridgeStatus status) {
    // The button names what a press would do: switch off while the bridge is on.
    Button1->setText(tr(IsOn(status) ? kOff : kOn));
    // Red, as the warnings above it, so a lost link is not read as the usual lime.
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText, status == BridgeStatus::Lost ? QColor(Qt::red) : kLime);
    Label1->setPalette(palette);
    switch (status) {
        // Off leaves the label's text as it was.
        case BridgeStatus::Off:
            break;
        case BridgeStatus::Searching:
            Label1->setText(tr(kSearching));
            break;
        case BridgeStatus::Connected:
            Label1->setText(tr(kConnected));
            break;
        case BridgeStatus::Lost:
            Label1->setText(tr(kLost));
            break;
        case BridgeStatus::Stopped:
            Label1->setText(tr(kStopped));
            break;
        case BridgeStatus::NoConnection:
            Label1->setText(tr(kNoConnection));
            break;
    }
}

QString TForm1::chosenPort() const {
    // Lower case, unlike the radio labels and the session's initial "COM2"; the session passes it
    // on to sendFrame as it is.
    return RadioButton2->isChecked() ? QStringLiteral("com2") : QStringLiteral("com1");
}

void TForm1::keepDrawing() {
    // The window keeps drawing while a tick waits; clicks wait for the tick's end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Runs inside a tick that is still marked as running, so ticks that fall due while the error is
// shown are skipped.
void TForm1::showError(const QString& text) { ui::ShowError(text, this); }

}  // namespace simbridge
