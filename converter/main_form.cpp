/*
 * Handles the events of Linkset's main window and hands the converter work to the session. The
 * form owns the event-driven port BComPort1, wraps it in port_, and builds session_ over that port
 * with the form itself as the view the session reads and reports through. Every user action runs
 * inside ui::Guard with the form as parent. The PC-side line handlers first tell the session the
 * line changed, then apply the new value and initialize the converter again. The port's close
 * event, from any cause, returns the controls to their disconnected state.
 */
#include "main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app_shell.h"
#include "int_conversion.h"
#include "lamp.h"
#include "message_log.h"
#include "port_error_text.h"

namespace linkset {

// The default PortLister: a failed query of the system's port list becomes a ui::Error carrying
// the system's message, decoded from the local 8-bit encoding.
QStringList SystemPorts() {
    std::error_code error;
    QStringList ports = ui::AvailablePorts(&error);
    if (error) {
        throw ui::Error(TMainForm::tr("Ошибка обращения к системному реестру\n%1")
                            .arg(QString::fromLocal8Bit(error.message().c_str())));
    }
    return ports;
}

// BComPort1, port_ and session_ already exist here, made by their member initializers in
// declaration order; buildWindow must run before setUpPort and FormCreate, which use the controls
// it creates.
TMainForm::TMainForm(PortLister listPorts, QWidget* parent)
    : QWidget(parent), listPorts_(std::move(listPorts)) {
    setObjectName(QStringLiteral("MainForm"));
    buildWindow();
    setUpPort();
    FormCreate();
}

TMainForm::~TMainForm() {
    // The port goes first, quietly: its close event must not reach half-destroyed controls.
    delete BComPort1;
    BComPort1 = nullptr;
}

void TMainForm::setUpPort() {
    BComPort1->setObjectName(QStringLiteral("BComPort1"));
    // These are only the starting line; btnConnectClick overwrites the name and the line from the
    // lists before it opens the port.
    BComPort1->setPortName(QStringLiteral("COM2"));
    BComPort1->setBaudRate(9600);
    BComPort1->setDataBits(8);
    BComPort1->setParity(serial::NOPARITY);
    BComPort1->setStopBits(serial::ONESTOPBIT);
    SetUpConverterPort(*BComPort1);
    connect(BComPort1, &ui::EventSerialPort::rxChar, this, &TMainForm::BComPort1RxChar);
    connect(BComPort1, &ui::EventSerialPort::ctsChanged, this, &TMainForm::BComPort1CTSChange);
    connect(BComPort1, &ui::EventSerialPort::dsrChanged, this, &TMainForm::BComPort1DSRChange);
    connect(BComPort1, &ui::EventSerialPort::rlsdChanged, this, &TMainForm::BComPort1RLSDChange);
    connect(BComPort1, &ui::EventSerialPort::afterClose, this, &TMainForm::BComPort1Close);

    keptBytesReminder_ = new QTimer(this);
    keptBytesReminder_->setSingleShot(true);
    // The reminder is single-shot; when it fires, the session's KeptBytesDue runs guarded like any
    // other handler.
    connect(keptBytesReminder_, &QTimer::timeout, this,
            [this] { ui::Guard([this] { session_.KeptBytesDue(); }, this); });
}

void TMainForm::FormCreate() {
    session_.setReceiveMode(rmIdle);
    ui::Guard(
        [this] {
            const QStringList ports = listPorts_();
            cbPort->addItems(ports);
            cbPort->setCurrentIndex(ports.isEmpty() ? -1 : 0);
        },
        this);
    cbBaudRate->setCurrentIndex(kStartBaudPosition);
    for (ui::Lamp* lamp : {Image1, Image2, Image3}) lamp->setOn(false);
    setSetupButtonsEnabled(false);
    clearParameters();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Closing the port lets the session learn of the closed line through BComPort1Close.
    btnDisconnectClick();
    event->accept();
}

void TMainForm::btnConnectClick() {
    ui::Guard(
        [this] {
            // Every line parameter is set before open, so the port opens with what the lists show.
            BComPort1->setPortName(cbPort->currentText());
            // Example: with the port still at the 9600 from setUpPort, the rate list moves to
            // BaudRatePosition(9600).
            if (cbBaudRate->currentIndex() < 0) {
                // No rate chosen (a search found none): keep the one the line
                // has, and show it.
                cbBaudRate->setCurrentIndex(BaudRatePosition(BComPort1->baudRate()));
            } else {
                applyBaudRate();
            }
            applyByteSize();
            applyStopBits();
            applyParity();
            BComPort1->open();
            // If the port did not open, the controls stay disconnected and the session is not
            // started.
            if (!BComPort1->connected()) return;
            btnConnect->setEnabled(false);
            cbPort->setEnabled(false);
            btnDisconnect->setEnabled(true);
            for (QCheckBox* box : {cbSetDTR, cbSetRTS}) {
                box->setEnabled(true);
                box->setChecked(true);
            }
            btnSend->setEnabled(true);
            // Read once here; from then on the CTS, DSR and RLSD change events keep the lamps
            // current.
            setLampsFromModemStatus();
            setSetupButtonsEnabled(true);
            session_.InitConverter();
        },
        this);
}

void TMainForm::btnDisconnectClick() {
    ui::Guard([this] { BComPort1->close(); }, this);
}

void TMainForm::BComPort1Close() {
    // The session hears first, then the controls go back to what FormCreate gives them, with the
    // lamps off and the parameter lists cleared.
    session_.LineChanged();
    btnConnect->setEnabled(true);
    cbPort->setEnabled(true);
    btnDisconnect->setEnabled(false);
    for (QWidget* control : std::initializer_list<QWidget*>{cbSetDTR, cbSetRTS, btnSend}) {
        control->setEnabled(false);
    }
    for (ui::Lamp* lamp : {Image1, Image2, Image3}) lamp->setOn(false);
    setSetupButtonsEnabled(false);
    clearParameters();
}

void TMainForm::setSetupButtonsEnabled(bool enabled) {
    for (QWidget* button :
         std::initializer_list<QWidget*>{SpeedButtonAdressFind, SpeedButtonBaudRateFind,
                                         SpeedButtonAll, ButtonInit, SpeedButtonNewAdress}) {
        button->setEnabled(enabled);
    }
}

void TMainForm::setLampsFromModemStatus() {
    const serial::DWORD status = BComPort1->modemStatus();
    Image1->setOn(status & serial::MS_CTS_ON);
    Image2->setOn(status & serial::MS_DSR_ON);
    Image3->setOn(status & serial::MS_RLSD_ON);
}

void TMainForm::pcParameterChanged(const std::function<void()>& apply) {
    ui::Guard(
        [&] {
            // The session is told of the change before the port's line changes.
            session_.LineChanged();
            try {
                apply();
            } catch (const ui::PortError&) {
                showPortLine();
                throw;
            }
            // After the change the port waits 10 before the converter is initialized again on the
            // new line.
            session_.port().wait(10);
            session_.InitConverter();
        },
        this);
}

void TMainForm::cbBaudRateChange() {
    pcParameterChanged([this] { applyBaudRate(); });
}

void TMainForm::cbByteSizeChange() {
    pcParameterChanged([this] { applyByteSize(); });
}

void TMainForm::cbParityChange() {
    pcParameterChanged([this] { applyParity(); });
}

void TMainForm::cbStopBitsChange() {
    pcParameterChanged([this] { applyStopBits(); });
}

// The PC-side lists give the port its line: the rate and the data bits 5 to 8
// and the five parities by position, one stop bit for "1" and two otherwise.
void TMainForm::applyBaudRate() { BComPort1->setBaudRate(BaudRateAt(cbBaudRate->currentIndex())); }

// Data bits run from 5 at position 0, so the start position 3 gives 8.
void TMainForm::applyByteSize() { BComPort1->setDataBits(5 + cbByteSize->currentIndex()); }

void TMainForm::applyParity() {
    // The list position is the parity value itself, so the list order must match the serial parity
    // constants, with NOPARITY at position 0.
    BComPort1->setParity(static_cast<serial::BYTE>(cbParity->currentIndex()));
}

void TMainForm::applyStopBits() {
    // Compared by text: any entry but "1" gives two stop bits.
    BComPort1->setStopBits(cbStopBits->currentText() == QStringLiteral("1") ? serial::ONESTOPBIT
                                                                            : serial::TWOSTOPBITS);
}

// A refused value is taken back by the port, which keeps what the line does.
void TMainForm::showPortLine() {
    cbBaudRate->setCurrentIndex(BaudRatePosition(BComPort1->baudRate()));
    // The inverse of each apply step: 8 data bits go back to position 3, one stop bit to position
    // 0 and any other count to 1.
    cbByteSize->setCurrentIndex(BComPort1->dataBits() - 5);
    cbParity->setCurrentIndex(BComPort1->parity());
    cbStopBits->setCurrentIndex(BComPort1->stopBits() == serial::ONESTOPBIT ? 0 : 1);
}

void TMainForm::BComPort1CTSChange(bool on) { Image1->setOn(on); }
void TMainForm::BComPort1DSRChange(bool on) { Image2->setOn(on); }
void TMainForm::BComPort1RLSDChange(bool on) { Image3->setOn(on); }

void TMainForm::cbSetDTRClick() {
    ui::Guard([this] { BComPort1->setDtr(cbSetDTR->isChecked()); }, this);
}

void TMainForm::cbSetRTSClick() {
    ui::Guard([this] { BComPort1->setRts(cbSetRTS->isChecked()); }, this);
}

void TMainForm::EditTransmitter4Change() {
    ui::Guard(
        [this] {
            // The CRC field is derived: each change of the first three fields rewrites it with
            // PacketCrc over their values passed through LowByte.
            std::uint8_t bytes[3];
            for (int i = 0; i < 3; ++i)
                bytes[i] = LowByte(ui::StrToInt(EditTransmitter[i]->text()));
            EditTransmitter[3]->setText(QString::number(PacketCrc(bytes, 3)));
        },
        this);
}

void TMainForm::btnSendClick() {
    ui::Guard(
        [this] {
            if (!BComPort1->connected()) return;
            Packet packet{};
            // All four fields go as typed, the CRC field included, so a CRC edited by hand is sent
            // unchanged.
            for (int i = 0; i < 4; ++i)
                packet[i] = LowByte(ui::StrToInt(EditTransmitter[i]->text()));
            session_.port().send(packet);
        },
        this);
}

void TMainForm::Button2Click() { Memo1->clear(); }

void TMainForm::BComPort1RxChar(int count) {
    // The port's watcher waits for this handler: an error box opens only after it returned.
    ui::DeferErrorDisplay defer;
    ui::Guard([&] { session_.RxChar(count); }, this);
}

void TMainForm::SpeedButtonAdressFindClick() {
    ui::Guard([this] { session_.AddressFind(); }, this);
}

void TMainForm::SpeedButtonBaudRateFindClick() {
    ui::Guard([this] { session_.BaudRateFind(); }, this);
}

void TMainForm::SpeedButtonAllClick() {
    ui::Guard([this] { session_.AutoSetup(); }, this);
}

void TMainForm::SpeedButton1Click() { session_.RequestStop(); }

void TMainForm::ButtonInitClick() {
    ui::Guard([this] { session_.InitConverter(); }, this);
}

void TMainForm::SpeedButtonNewAdressClick() {
    ui::Guard([this] { session_.NewAddress(); }, this);
}

void TMainForm::EditAdressChange() {
    // This fires on every text change, so each keystroke in the address field initializes the
    // converter again.
    ui::Guard([this] { session_.InitConverter(); }, this);
}

void TMainForm::ParameterListChange(std::uint8_t readCommand) {
    ui::Guard(
        [&] {
            // at() throws std::out_of_range for a command without a list; buildWindow registers
            // every list whose activation calls here.
            session_.ParameterChange(readCommand, parameterLists_.at(readCommand)->currentIndex());
        },
        this);
}

}  // namespace linkset
