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

const QString kOn = QStringLiteral("ВКЛ");
const QString kOff = QStringLiteral("ВЫКЛ");
const QString kSearching = QStringLiteral("ПОИСК СОЕДИНЕНИЯ");
const QString kConnected = QStringLiteral("СОЕДИНЕНИЕ УСТАНОВЛЕНО");
const QString kStopped = QStringLiteral("ОСТАНОВЛЕНО");
const QString kNoConnection = QStringLiteral("НЕТ СОЕДИНЕНИЯ!");
constexpr serial::DWORD kBaudRate = 38400;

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

TForm1::TForm1(QWidget* parent, const BridgeSettings& settings)
    : QWidget(parent), IdUDPClient1(settings.simulatorPort, settings.receiveTimeout) {
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    Timer1 = Named(new QTimer(this), "Timer1");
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

    Label4 = Named(Warning(QStringLiteral("Внимание!"), 16, this), "Label4");
    Label5 = Named(Warning(QStringLiteral("Включай это приложение"), 0, this), "Label5");
    Label6 = Named(Warning(QStringLiteral("только при запущенном симуляторе!"), 0, this), "Label6");

    GroupBox1 = Named(new QGroupBox(QStringLiteral("Вход"), this), "GroupBox1");
    Label3 = Named(new QLabel(QStringLiteral("IP 127.0.0.1"), GroupBox1), "Label3");
    Label7 = Named(new QLabel(QStringLiteral("Port  21100"), GroupBox1), "Label7");
    auto* input = new QVBoxLayout(GroupBox1);
    input->addWidget(Label3);
    input->addWidget(Label7);
    input->addStretch();

    GroupBox2 = Named(new QGroupBox(QStringLiteral("Выход"), this), "GroupBox2");
    Label8 = Named(new QLabel(QStringLiteral("38400 бит/с"), GroupBox2), "Label8");
    RadioButton1 = Named(new QRadioButton(QStringLiteral("COM1"), GroupBox2), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(QStringLiteral("COM2"), GroupBox2), "RadioButton2");
    RadioButton2->setChecked(true);
    auto* output = new QVBoxLayout(GroupBox2);
    output->addWidget(Label8);
    output->addWidget(RadioButton1);
    output->addWidget(RadioButton2);

    Label1 = Named(new QLabel(this), "Label1");
    Label1->setAutoFillBackground(true);
    QPalette status = Label1->palette();
    status.setColor(QPalette::Window, Qt::black);
    status.setColor(QPalette::WindowText, QColor(0, 255, 0));  // lime
    Label1->setPalette(status);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont statusFont = Label1->font();
    statusFont.setBold(true);
    Label1->setFont(statusFont);
    Label1->setFixedSize(260, 48);

    Button1 = Named(new QPushButton(kOn, this), "Button1");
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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::Button1Click() {
    // A press while a tick runs counts once that tick has sent its frame.
    if (ticking_) {
        ++pressesDuringTick_;
        return;
    }
    ui::Guard([this] { toggleBridge(); }, this);
}

void TForm1::toggleBridge() {
    if (BridgeOn) {
        Button1->setText(kOn);
        BridgeOn = false;
        Label1->setText(kStopped);
    } else {
        Label1->setText(kSearching);
        Button1->setText(kOff);
        BridgeOn = true;
    }
    // The radio buttons have no handler: a new choice counts from the next press.
    portName_ = RadioButton2->isChecked() ? QStringLiteral("com2") : QStringLiteral("com1");
}

void TForm1::myerrsockhandle() {
    Label1->setText(kNoConnection);
    BridgeOn = false;
    Button1->setText(kOn);
}

void TForm1::Timer1Timer() {
    // Ticks fall due while one waits for replies or shows an error: they are
    // skipped, never nested.
    if (!BridgeOn || ticking_) return;
    ticking_ = true;
    ui::Guard([this] { tick(); }, this);
    ticking_ = false;
    for (; pressesDuringTick_ > 0; --pressesDuringTick_)
        ui::Guard([this] { toggleBridge(); }, this);
}

void TForm1::tick() {
    // The window keeps drawing while it waits; clicks wait for the tick's end.
    const auto keepDrawing = [] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    try {
        const auto& keys = RequestKeys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            IdUDPClient1.send(keys[i]);
            replies_[i] = IdUDPClient1.receive(keepDrawing);
        }
        Label1->setText(kConnected);
    } catch (const SocketError&) {
        myerrsockhandle();
    } catch (const ZeroLengthReply& e) {
        report(Failure::ZeroLength, e.message());
        return;
    }
    if (!BridgeOn) return;

    indicator::IndicatorFrame frame;
    try {
        // Everything converted before the port opens.
        frame = BridgeFrame(replies_);
    } catch (const ui::Error& e) {
        report(Failure::Conversion, e.message());
        return;
    }
    try {
        indicator::SendIndicatorFrame(XComm1, portName_, kBaudRate, frame);
    } catch (const indicator::DeviceError& e) {
        report(
            e.kind() == indicator::DeviceError::Kind::CannotOpen ? Failure::Port : Failure::Other,
            e.message());
        return;
    }
    lastFailure_.reset();
}

void TForm1::report(Failure failure, const QString& text) {
    if (lastFailure_ == failure) return;
    lastFailure_ = failure;
    ui::ShowError(text, this);
}

}  // namespace simbridge
