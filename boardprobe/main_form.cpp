#include "main_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>

#include "lamp.h"
#include "app_shell.h"
#include "com_setup_dialog.h"
#include "dialogs.h"
#include "event_port.h"
#include "port_error_text.h"
#include "radio_group.h"
#include "widget_factories.h"

namespace boardprobe {

namespace {

// Letters that look alike are spelled out: the port A captions end in the
// Cyrillic "А" (U+0410), the port B ones in the Latin "B", and the "COM" of
// the settings button is Latin. Each is translated where it is shown.
const char* const kCaption = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Проверка монтажной платы");
const char* const kSetupCom = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Настройка COM порта");
const char* const kOpenPort = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Открыть порт");
const char* const kClosePort = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Закрыть порт");
const char* const kDirectionBox = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Настройка порта  ");
const char* const kOutput = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Передача данных");
const char* const kInput = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Прием данных");
const char* const kSendA = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Записать в порт \u0410");
const char* const kGetA = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Принять данные из порта \u0410");
const char* const kSendB = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Записать в порт B");
const char* const kGetB = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Принять данные из порта B");
const char* const kLogBox = QT_TRANSLATE_NOOP("boardprobe::TForm1", "Журнал");

}  // namespace

// The exchange's line: the port component, with the transmit lamp blinking
// for every byte sent. The receive lamp blinks in the window's receive event.
class TForm1::PortLine : public BoardLine {
public:
    PortLine(ui::EventSerialPort& port, ui::Lamp& lamp) : port_(port), lamp_(lamp) {}
    bool isOpen() const override { return port_.connected(); }
    void send(std::uint8_t byte) override {
        if (port_.write(&byte, 1) != 1) {
            // The write time-out ran out: said as the port says a failed write.
            throw ui::Error(
                PortErrorText(ui::PortOperation::Write, ETIMEDOUT,
                              QString::fromLocal8Bit(serial::SystemErrorText(ETIMEDOUT)), false));
        }
        lamp_.flash();
    }
    std::optional<std::uint8_t> receive() override {
        std::uint8_t byte = 0;
        if (port_.read(&byte, 1) != 1) return std::nullopt;
        return byte;
    }

private:
    ui::EventSerialPort& port_;
    ui::Lamp& lamp_;
};

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    connectPort();
    line_ = std::make_unique<PortLine>(*ComPort, *ComLed5);
    BoardView& view = *this;
    exchange_ = std::make_unique<BoardExchange>(*line_, view);
    FormCreate();
}

TForm1::~TForm1() {
    // The port goes first, quietly: its close event must not reach half-destroyed controls.
    delete ComPort;
    ComPort = nullptr;
}

void TForm1::buildWindow() {
    setWindowTitle(tr(kCaption));

    bSetupCOM = new QPushButton(tr(kSetupCom), this);
    bSetupCOM->setObjectName(QStringLiteral("bSetupCOM"));
    Button_Open = new QPushButton(tr(kOpenPort), this);
    Button_Open->setObjectName(QStringLiteral("Button_Open"));

    ComLed5 = new ui::Lamp(QColor(255, 0, 0), this);
    ComLed5->setObjectName(QStringLiteral("ComLed5"));
    ComLed6 = new ui::Lamp(QColor(255, 220, 0), this);
    ComLed6->setObjectName(QStringLiteral("ComLed6"));

    auto* top = new QHBoxLayout;
    top->addWidget(bSetupCOM);
    top->addWidget(Button_Open);
    top->addStretch();
    top->addWidget(ComLed5);
    top->addWidget(new QLabel(QStringLiteral("Tx"), this));
    top->addSpacing(8);
    top->addWidget(ComLed6);
    top->addWidget(new QLabel(QStringLiteral("Rx"), this));

    auto* directions = new QGroupBox(tr(kDirectionBox), this);
    rgPORTA = new RadioGroup(QStringLiteral("PORTA "), {tr(kOutput), tr(kInput)}, directions);
    rgPORTA->setObjectName(QStringLiteral("rgPORTA"));
    rgPORTB = new RadioGroup(QStringLiteral("PORTB "), {tr(kOutput), tr(kInput)}, directions);
    rgPORTB->setObjectName(QStringLiteral("rgPORTB"));
    rgPORTA->setItemIndex(0);
    rgPORTB->setItemIndex(0);
    auto* directionLayout = new QHBoxLayout(directions);
    directionLayout->addWidget(rgPORTA);
    directionLayout->addWidget(rgPORTB);

    auto dataBox = [this](const QString& title, QLineEdit*& edit, const QString& editName,
                          QToolButton*& send, const QString& sendName, const QString& sendText,
                          QToolButton*& get, const QString& getName, const QString& getText) {
        auto* box = new QGroupBox(title, this);
        edit = new QLineEdit(box);
        edit->setObjectName(editName);
        send = ui::SpeedButton(sendName, sendText, box, ui::ButtonFace::Flat);
        get = ui::SpeedButton(getName, getText, box, ui::ButtonFace::Flat);
        get->setEnabled(false);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(edit);
        layout->addWidget(send);
        layout->addWidget(get);
        return box;
    };
    auto* boxA = dataBox(QStringLiteral("PORTA "), eDataPORTA, QStringLiteral("eDataPORTA"),
                         sbSendPORTA, QStringLiteral("sbSendPORTA"), tr(kSendA), sbGetPORTA,
                         QStringLiteral("sbGetPORTA"), tr(kGetA));
    auto* boxB = dataBox(QStringLiteral("PORTB "), eDataPORTB, QStringLiteral("eDataPORTB"),
                         sbSendPORTB, QStringLiteral("sbSendPORTB"), tr(kSendB), sbGetPORTB,
                         QStringLiteral("sbGetPORTB"), tr(kGetB));
    auto* data = new QHBoxLayout;
    data->addWidget(boxA);
    data->addWidget(boxB);

    auto* logBox = new QGroupBox(tr(kLogBox), this);
    ListBox1 = ui::Named(new QListWidget(logBox), "ListBox1");
    auto* logLayout = new QVBoxLayout(logBox);
    logLayout->addWidget(ListBox1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(directions);
    layout->addLayout(data);
    layout->addWidget(logBox, 1);

    AnswerTimer = ui::Named(new QTimer(this), "AnswerTimer");
    AnswerTimer->setSingleShot(true);
    // A coarse timer may fire a little early; the wait is a promise to the user.
    AnswerTimer->setTimerType(Qt::PreciseTimer);
    connect(AnswerTimer, &QTimer::timeout, this, &TForm1::AnswerTimerTimer);

    portA_ = {BoardPort::A, rgPORTA, eDataPORTA, sbSendPORTA, sbGetPORTA};
    portB_ = {BoardPort::B, rgPORTB, eDataPORTB, sbSendPORTB, sbGetPORTB};

    connect(bSetupCOM, &QPushButton::clicked, this, &TForm1::bSetupCOMClick);
    connect(Button_Open, &QPushButton::clicked, this, &TForm1::Button_OpenClick);
    connect(rgPORTA, &RadioGroup::itemClicked, this, &TForm1::rgPORTAClick);
    connect(rgPORTB, &RadioGroup::itemClicked, this, &TForm1::rgPORTBClick);
    connect(sbSendPORTA, &QToolButton::clicked, this, &TForm1::sbSendPORTAClick);
    connect(sbSendPORTB, &QToolButton::clicked, this, &TForm1::sbSendPORTBClick);
    connect(sbGetPORTA, &QToolButton::clicked, this, &TForm1::sbGetPORTAClick);
    connect(sbGetPORTB, &QToolButton::clicked, this, &TForm1::sbGetPORTBClick);
}

void TForm1::connectPort() {
    ComPort = new ui::EventSerialPort(this);
    ComPort->setObjectName(QStringLiteral("ComPort"));
    ComPort->setPortName(QStringLiteral("COM1"));
    ComPort->setBaudRate(9600);
    ComPort->setDataBits(8);
    ComPort->setParity(serial::NOPARITY);
    ComPort->setStopBits(serial::ONESTOPBIT);
    ComPort->setFlowControl(ui::FlowControl::None);
    ComPort->setLinesOnOpen(false, false);
    ComPort->setTimeouts({serial::MAXDWORD, 0, 0, 0, kWriteDeadlineMs});
    ComPort->setWording(
        [this](ui::PortOperation operation, serial::DWORD code, const QString& systemText) {
            return PortErrorText(operation, code, systemText, opening_);
        });
    connect(ComPort, &ui::EventSerialPort::afterOpen, this, &TForm1::ComPortOpen);
    connect(ComPort, &ui::EventSerialPort::afterClose, this, &TForm1::ComPortClose);
    connect(ComPort, &ui::EventSerialPort::rxChar, this, &TForm1::ComPortRxChar);
}

void TForm1::FormCreate() { exchange_->ForgetPendingRead(); }

void TForm1::bSetupCOMClick() {
    ui::Guard(
        [this] {
            TComSetupDialog dialog(PortSettings::Of(*ComPort), this);
            if (dialog.exec() != QDialog::Accepted) return;
            ApplyPortSettings(*ComPort, dialog.settings(), [this] { openComPort(); });
        },
        this);
}

void TForm1::Button_OpenClick() {
    ui::Guard(
        [this] {
            if (ComPort->connected())
                ComPort->close();
            else
                openComPort();
        },
        this);
}

void TForm1::openComPort() {
    struct Opening {
        bool& flag;
        explicit Opening(bool& f) : flag(f) { flag = true; }
        ~Opening() { flag = false; }
    } opening(opening_);
    ComPort->open();
}

void TForm1::ComPortOpen() {
    ui::Guard([this] { Button_Open->setText(tr(kClosePort)); }, this);
}

void TForm1::ComPortClose() {
    ui::Guard([this] { Button_Open->setText(tr(kOpenPort)); }, this);
}

void TForm1::rgPORTAClick() { directionClick(portA_); }
void TForm1::rgPORTBClick() { directionClick(portB_); }
void TForm1::sbSendPORTAClick() { sendClick(portA_); }
void TForm1::sbSendPORTBClick() { sendClick(portB_); }
void TForm1::sbGetPORTAClick() { getClick(portA_); }
void TForm1::sbGetPORTBClick() { getClick(portB_); }

void TForm1::directionClick(const BoardPortControls& port) {
    ui::Guard(
        [this, &port] {
            exchange_->SetDirection(
                port.port, port.direction->itemIndex() == 0 ? Direction::Output : Direction::Input);
        },
        this);
}

void TForm1::sendClick(const BoardPortControls& port) {
    ui::Guard([this, &port] { exchange_->Write(port.port); }, this);
}

void TForm1::getClick(const BoardPortControls& port) {
    ui::Guard([this, &port] { exchange_->RequestRead(port.port); }, this);
}

void TForm1::ComPortRxChar(int) {
    ui::Guard(
        [this] {
            ComLed6->flash();
            exchange_->RxChar();
        },
        this);
}

void TForm1::AnswerTimerTimer() {
    ui::Guard([this] { exchange_->AnswerTimeUp(); }, this);
}

const TForm1::BoardPortControls& TForm1::controlsOf(BoardPort port) const {
    return port == BoardPort::A ? portA_ : portB_;
}

bool TForm1::hasData(BoardPort port) const { return !controlsOf(port).data->text().isEmpty(); }

std::uint8_t TForm1::dataByte(BoardPort port) const {
    return DataByte(controlsOf(port).data->text());
}

void TForm1::showDirection(BoardPort port, Direction direction) {
    const BoardPortControls& controls = controlsOf(port);
    controls.get->setEnabled(direction == Direction::Input);
    controls.send->setEnabled(direction == Direction::Output);
}

void TForm1::showAnswer(BoardPort port, const QString& text) {
    controlsOf(port).data->setText(text);
}

void TForm1::showNotice(const QString& text) { ui::MessageBox(this, text); }

void TForm1::appendLog(const QString& line) {
    while (ListBox1->count() >= kLogLines) delete ListBox1->takeItem(0);
    ListBox1->addItem(line);
    ListBox1->scrollToBottom();
}

void TForm1::startAnswerWait(std::chrono::milliseconds wait) { AnswerTimer->start(wait); }

}  // namespace boardprobe
