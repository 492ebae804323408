// Linkset's one window: the PC port and its line parameters, the modem-line
// lamps, the converter's setup procedures and parameter lists, a panel that
// sends any packet typed by hand, and the message log. The procedures and the
// receiver are the session's; the window lends it the port and a view of its
// controls, and reads what the user typed as the values the session asks for.
#pragma once

#include <QWidget>
#include <functional>
#include <map>

#include "converter_session.h"
#include "event_port.h"
#include "serial_converter_port.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QCheckBox;
class QToolButton;
class QTimer;

namespace ui {
class Lamp;
}  // namespace ui

namespace linkset {

class MessageLog;

// What the window's fields and PC-side lists start with: address 37, a pause
// of 25 ms, and 115200 bit/s, 8 data bits, no parity, two stop bits (list
// positions). The command line starts from the same.
inline constexpr int kStartAddress = 37;
inline constexpr int kStartPauseMs = 25;
inline constexpr int kStartBaudPosition = 12;
inline constexpr int kStartByteSizePosition = 3;
inline constexpr int kStartParityPosition = 0;
inline constexpr int kStartStopBitsPosition = 1;

// The serial ports to offer; throws ui::Error with the reason when the list
// cannot be read.
using PortLister = std::function<QStringList()>;
QStringList SystemPorts();

class TMainForm : public QWidget, private ConverterView {
    Q_OBJECT
public:
    explicit TMainForm(PortLister listPorts = SystemPorts, QWidget* parent = nullptr);
    ~TMainForm() override;  // closes the port

    ConverterSession& session() { return session_; }

    // Event handlers, each bound to its control's or the port's event.
    void FormCreate();
    void btnConnectClick();
    void btnDisconnectClick();
    void cbBaudRateChange();
    void cbByteSizeChange();
    void cbParityChange();
    void cbStopBitsChange();
    void BComPort1CTSChange(bool on);
    void BComPort1DSRChange(bool on);
    void BComPort1RLSDChange(bool on);
    void cbSetDTRClick();
    void cbSetRTSClick();
    void EditTransmitter4Change();
    void btnSendClick();
    void Button2Click();
    void BComPort1RxChar(int count);
    void SpeedButtonAdressFindClick();
    void SpeedButtonBaudRateFindClick();
    void SpeedButtonAllClick();
    void SpeedButton1Click();
    void ButtonInitClick();
    void SpeedButtonNewAdressClick();
    void EditAdressChange();
    void ParameterListChange(std::uint8_t readCommand);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildWindow();
    void setUpPort();
    // The port closed (by the user, or because its device went away).
    void BComPort1Close();
    void setSetupButtonsEnabled(bool enabled);
    void setLampsFromModemStatus();
    void pcParameterChanged(const std::function<void()>& apply);
    void applyBaudRate();
    void applyByteSize();
    void applyParity();
    void applyStopBits();
    // Shows the line the port has in the four PC-side lists.
    void showPortLine();
    void clearParameters();

    // ConverterView
    int address() const override;
    void setAddress(int address) override;
    int newAddress() const override;
    int pause() const override;
    int baudPosition() const override;
    void selectBaudPosition(int position) override;
    void showParameter(std::uint8_t readCommand, int position) override;
    void appendLog(const QString& text) override;
    void setAddressProgress(int address) override;
    void setBaudProgress(int position) override;
    void setSearchButtonsEnabled(unsigned buttons, bool enabled) override;
    void remindKeptBytes(int ms) override;

    PortLister listPorts_;
    ui::EventSerialPort* BComPort1 = new ui::EventSerialPort(this);
    SerialConverterPort port_{*BComPort1};
    ConverterSession session_{port_, *this};
    QTimer* keptBytesReminder_ = nullptr;

    QComboBox* cbPort = nullptr;
    QComboBox* cbBaudRate = nullptr;
    QComboBox* cbByteSize = nullptr;
    QComboBox* cbParity = nullptr;
    QComboBox* cbStopBits = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnDisconnect = nullptr;
    QPushButton* ButtonInit = nullptr;
    QToolButton* SpeedButtonAll = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    ui::Lamp* Image1 = nullptr;  // CTS
    ui::Lamp* Image2 = nullptr;  // DSR
    ui::Lamp* Image3 = nullptr;  // RLSD
    // The eight converter parameter lists by their read command.
    std::map<std::uint8_t, QComboBox*> parameterLists_;
    QLineEdit* EditAdress = nullptr;
    QToolButton* SpeedButtonAdressFind = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLineEdit* EditNewAdress = nullptr;
    QToolButton* SpeedButtonNewAdress = nullptr;
    QToolButton* SpeedButtonBaudRateFind = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLineEdit* EditTransmitter[4] = {};
    QPushButton* btnSend = nullptr;
    QCheckBox* cbSetDTR = nullptr;
    QCheckBox* cbSetRTS = nullptr;
    QLineEdit* Edit2 = nullptr;
    MessageLog* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
};

}  // namespace linkset
