#include "com_setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace boardprobe {

namespace {

// Rates a Linux line takes; the Windows-only odd ones would only be refused.
const serial::DWORD kBaudRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,
                                    19200, 38400, 57600, 115200, 230400, 460800, 921600};

// Selects the entry whose data is `value`, adding it when the list lacks it.
void SelectData(QComboBox* box, const QVariant& value, const QString& textIfMissing) {
    int index = box->findData(value);
    if (index < 0) {
        box->addItem(textIfMissing, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

PortSettings PortSettings::Of(const ui::EventSerialPort& port) {
    PortSettings s;
    s.portName = port.portName();
    s.baudRate = port.baudRate();
    s.dataBits = port.dataBits();
    s.stopBits = port.stopBits();
    s.parity = port.parity();
    s.flowControl = port.flowControl();
    return s;
}

namespace {

void SetAll(ui::EventSerialPort& port, const PortSettings& s) {
    port.setPortName(s.portName);
    port.setBaudRate(s.baudRate);
    port.setDataBits(s.dataBits);
    port.setStopBits(s.stopBits);
    port.setParity(s.parity);
    port.setFlowControl(s.flowControl);
}

}  // namespace

void ApplyPortSettings(ui::EventSerialPort& port, const PortSettings& settings,
                       const std::function<void()>& open) {
    const PortSettings old = PortSettings::Of(port);
    if (port.connected() && settings.portName.compare(old.portName, Qt::CaseInsensitive) != 0) {
        // The name is taken at open only: move the open port to the new device.
        port.close();
        SetAll(port, settings);
        open();
        return;
    }
    try {
        SetAll(port, settings);
    } catch (...) {
        // All six or none: a half-applied line would match neither the dialog nor the old state.
        try {
            SetAll(port, old);
        } catch (...) {
        }
        throw;
    }
}

QStringList PortChoices(const QString& current) {
    QStringList names = ui::AvailablePorts();
    if (!current.isEmpty() && !names.contains(current, Qt::CaseInsensitive)) {
        names << current;
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return serial::ListsBefore(a.toStdString(), b.toStdString());
        });
    }
    return names;
}

TComSetupDialog::TComSetupDialog(const PortSettings& current, QWidget* parent)
    : QDialog(parent),
      cbPort_(new QComboBox(this)),
      cbBaudRate_(new QComboBox(this)),
      cbDataBits_(new QComboBox(this)),
      cbStopBits_(new QComboBox(this)),
      cbParity_(new QComboBox(this)),
      cbFlowControl_(new QComboBox(this)) {
    setObjectName(QStringLiteral("ComSetupDialog"));
    setWindowTitle(tr("Настройка COM порта"));

    cbPort_->setObjectName(QStringLiteral("cbPort"));
    cbBaudRate_->setObjectName(QStringLiteral("cbBaudRate"));
    cbDataBits_->setObjectName(QStringLiteral("cbDataBits"));
    cbStopBits_->setObjectName(QStringLiteral("cbStopBits"));
    cbParity_->setObjectName(QStringLiteral("cbParity"));
    cbFlowControl_->setObjectName(QStringLiteral("cbFlowControl"));

    for (const QString& name : PortChoices(current.portName)) cbPort_->addItem(name, name);
    for (serial::DWORD rate : kBaudRates) cbBaudRate_->addItem(QString::number(rate), rate);
    for (int bits = 5; bits <= 8; ++bits) cbDataBits_->addItem(QString::number(bits), bits);
    cbStopBits_->addItem(QStringLiteral("1"), serial::ONESTOPBIT);
    cbStopBits_->addItem(QStringLiteral("2"), serial::TWOSTOPBITS);
    cbParity_->addItem(tr("Нет"), serial::NOPARITY);
    cbParity_->addItem(tr("Нечёт (Odd)"), serial::ODDPARITY);
    cbParity_->addItem(tr("Чёт (Even)"), serial::EVENPARITY);
    cbParity_->addItem(tr("Маркер (Mark)"), serial::MARKPARITY);
    cbParity_->addItem(tr("Пробел (Space)"), serial::SPACEPARITY);
    cbFlowControl_->addItem(tr("Нет"), int(ui::FlowControl::None));
    cbFlowControl_->addItem(tr("Аппаратное (RTS/CTS)"), int(ui::FlowControl::Hardware));
    cbFlowControl_->addItem(tr("Программное (XON/XOFF)"), int(ui::FlowControl::Software));

    SelectData(cbPort_, current.portName, current.portName);
    SelectData(cbBaudRate_, current.baudRate, QString::number(current.baudRate));
    SelectData(cbDataBits_, current.dataBits, QString::number(current.dataBits));
    SelectData(cbStopBits_, current.stopBits, QString::number(current.stopBits));
    SelectData(cbParity_, current.parity, QString::number(current.parity));
    SelectData(cbFlowControl_, int(current.flowControl), QString::number(int(current.flowControl)));

    auto* form = new QFormLayout;
    form->addRow(tr("Порт:"), cbPort_);
    form->addRow(tr("Скорость, бит/с:"), cbBaudRate_);
    form->addRow(tr("Биты данных:"), cbDataBits_);
    form->addRow(tr("Стоповые биты:"), cbStopBits_);
    form->addRow(tr("Чётность:"), cbParity_);
    form->addRow(tr("Управление потоком:"), cbFlowControl_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

PortSettings TComSetupDialog::settings() const {
    PortSettings s;
    s.portName = cbPort_->currentData().toString();
    s.baudRate = cbBaudRate_->currentData().value<serial::DWORD>();
    s.dataBits = cbDataBits_->currentData().toInt();
    s.stopBits = cbStopBits_->currentData().value<serial::BYTE>();
    s.parity = cbParity_->currentData().value<serial::BYTE>();
    s.flowControl = static_cast<ui::FlowControl>(cbFlowControl_->currentData().toInt());
    return s;
}

}  // namespace boardprobe
