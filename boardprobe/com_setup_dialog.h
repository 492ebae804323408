// The port component's settings dialog: port, baud rate, data bits, stop bits,
// parity and flow control, applied together when the user confirms.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "event_port.h"

class QComboBox;

namespace boardprobe {

struct PortSettings {
    QString portName;
    serial::DWORD baudRate = 9600;
    int dataBits = 8;
    serial::BYTE stopBits = serial::ONESTOPBIT;
    serial::BYTE parity = serial::NOPARITY;
    ui::FlowControl flowControl = ui::FlowControl::None;

    static PortSettings Of(const ui::EventSerialPort& port);
    bool operator==(const PortSettings&) const = default;
};

// Applies all six settings. An open port whose name changed is closed and
// reopened through `open`; other changes reach an open port at once, and when
// the line refuses one, the earlier ones are taken back before the error goes on.
void ApplyPortSettings(ui::EventSerialPort& port, const PortSettings& settings,
                       const std::function<void()>& open);

// The names the port list offers: the serial ports present and the COMn
// names that have a BRINGUP_COMn, plus the current name even when it is
// neither (so the dialog never changes it unasked), sorted by name as text.
QStringList PortChoices(const QString& current);

class TComSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit TComSetupDialog(const PortSettings& current, QWidget* parent = nullptr);
    PortSettings settings() const;

private:
    QComboBox* cbPort_;
    QComboBox* cbBaudRate_;
    QComboBox* cbDataBits_;
    QComboBox* cbStopBits_;
    QComboBox* cbParity_;
    QComboBox* cbFlowControl_;
};

}  // namespace boardprobe
