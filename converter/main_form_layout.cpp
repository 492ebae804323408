// Linkset's window as it is laid out: the PC port, the converter's setup
// procedures and its two sides, the address row, the debugging panel and the
// log row, each control named and bound to its handler.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "lamp.h"
#include "main_form.h"
#include "message_log.h"
#include "widget_factories.h"

namespace linkset {

namespace {

// Purple marks the auto-setup button's text and the derived CRC field.
const QColor kPurple(0x80, 0x00, 0x80);
// Lamps show green when their modem line is on and grey when it is off.
const QColor kLampOn(0x00, 0xC0, 0x00);
const QColor kLampOff(0xA0, 0xA0, 0xA0);

// Lists start with nothing selected; the PC-side lists get their start positions below or in
// FormCreate, and the converter-side ones keep -1 until something selects an item.
QComboBox* List(const QString& name, const QStringList& items, QWidget* parent) {
    QComboBox* list = ui::DropDownList(name, items, parent);
    list->setCurrentIndex(-1);
    return list;
}

QLineEdit* Edit(const QString& name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

// The colour of an enabled control only: disabled, it looks as any disabled control.
void Paint(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, role, color);
    widget->setPalette(palette);
}

// The lamp's accessible name is the modem line it shows, since the lamp itself has no text.
ui::Lamp* ModemLamp(const QString& name, const QString& line, QWidget* parent) {
    auto* lamp = new ui::Lamp(kLampOn, parent);
    lamp->setObjectName(name);
    lamp->setOffColor(kLampOff);
    lamp->setFixedSize(16, 10);
    lamp->setAccessibleName(line);
    return lamp;
}

}  // namespace

// Builds every control into one content widget, lays it out inside a scroll area and sizes the
// window to the screen. Only then does it connect the handlers, so the texts and positions set
// while building fire none of them.
void TMainForm::buildWindow() {
    setWindowTitle(tr("Настройка преобразователя RS-232 / RS-485"));
    // The flags name a title, a system menu and minimize and close buttons, and no maximize
    // button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    // Created without a parent; the scroll area takes it in setWidget.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ClientArea"));

    // PC port.
    auto* pcBox = new QGroupBox(content);
    // Port names come later, from the PortLister in FormCreate.
    cbPort = List(QStringLiteral("cbPort"), {}, pcBox);
    // The rate list stays at -1 here; FormCreate selects kStartBaudPosition.
    cbBaudRate = List(QStringLiteral("cbBaudRate"), ParameterItems(Parameter::BaudRate), pcBox);
    cbByteSize = List(QStringLiteral("cbByteSize"), ParameterItems(Parameter::ByteSize), pcBox);
    cbByteSize->setCurrentIndex(kStartByteSizePosition);
    cbParity = List(QStringLiteral("cbParity"), ParameterItems(Parameter::Parity), pcBox);
    cbParity->setCurrentIndex(kStartParityPosition);
    cbStopBits = List(QStringLiteral("cbStopBits"), ParameterItems(Parameter::StopBits), pcBox);
    cbStopBits->setCurrentIndex(kStartStopBitsPosition);
    btnConnect = new QPushButton(tr("Соединить"), pcBox);
    btnConnect->setObjectName(QStringLiteral("btnConnect"));
    btnDisconnect = new QPushButton(tr("Разъединить"), pcBox);
    btnDisconnect->setObjectName(QStringLiteral("btnDisconnect"));
    btnDisconnect->setEnabled(false);
    auto* pcLayout = new QGridLayout(pcBox);
    // Labels are marked with QT_TR_NOOP and translated by tr when each label is made.
    const std::pair<const char*, QComboBox*> pcRows[] = {{QT_TR_NOOP("Порт"), cbPort},
                                                         {QT_TR_NOOP("Скорость"), cbBaudRate},
                                                         {QT_TR_NOOP("Бит данных"), cbByteSize},
                                                         {QT_TR_NOOP("Паритет"), cbParity},
                                                         {QT_TR_NOOP("Стоп бит"), cbStopBits}};
    int row = 0;
    for (const auto& [label, list] : pcRows) {
        pcLayout->addWidget(new QLabel(tr(label), pcBox), row, 0);
        pcLayout->addWidget(list, row++, 1);
    }
    // The two buttons share the row after the five lists, row 5.
    pcLayout->addWidget(btnConnect, row, 0);
    pcLayout->addWidget(btnDisconnect, row, 1);

    // Converter: the setup procedures and the DSR lamp.
    auto* converterBox = new QGroupBox(content);
    ButtonInit = new QPushButton(tr("Инициализация"), converterBox);
    ButtonInit->setObjectName(QStringLiteral("ButtonInit"));
    SpeedButtonAll = ui::SpeedButton(QStringLiteral("SpeedButtonAll"),
                                     tr("Автонастройка параметров"), converterBox);
    Paint(SpeedButtonAll, QPalette::ButtonText, kPurple);
    SpeedButton1 =
        ui::SpeedButton(QStringLiteral("SpeedButton1"), QStringLiteral("STOP"), converterBox);
    // The STOP button's font is made bold and 1.6 times its usual size.
    QFont stopFont = SpeedButton1->font();
    stopFont.setBold(true);
    stopFont.setPointSizeF(stopFont.pointSizeF() * 1.6);
    SpeedButton1->setFont(stopFont);
    Image2 = ModemLamp(QStringLiteral("Image2"), QStringLiteral("DSR"), converterBox);
    auto* converterLayout = new QGridLayout(converterBox);
    converterLayout->addWidget(ButtonInit, 0, 0);
    converterLayout->addWidget(SpeedButtonAll, 1, 0);
    // Grid rows go by number, not by the order of adding: STOP sits in row 3, below the DSR row
    // that is added into row 2 later.
    converterLayout->addWidget(SpeedButton1, 3, 0);
    auto* dsrRow = new QHBoxLayout;
    dsrRow->addWidget(Image2);
    auto* dsrLabel = new QLabel(tr("Детектор подключения к COM"), converterBox);
    dsrLabel->setWordWrap(true);
    dsrRow->addWidget(dsrLabel, 1);
    converterLayout->addLayout(dsrRow, 2, 0);

    // The converter's two sides.
    auto sidePanel = [&](const QString& title, const char* side, std::uint8_t firstRead) {
        auto* panel = new QGroupBox(title, content);
        auto* layout = new QGridLayout(panel);
        const std::pair<const char*, std::uint8_t> rows[] = {
            {QT_TR_NOOP("Скорость"), firstRead},
            {QT_TR_NOOP("Бит данных"), static_cast<std::uint8_t>(firstRead + 4)},
            {QT_TR_NOOP("Паритет"), static_cast<std::uint8_t>(firstRead + 6)},
            {QT_TR_NOOP("Стоп бит"), static_cast<std::uint8_t>(firstRead + 2)}};
        // Object names follow the rows, so the 485 side's parity list is named ComboBox485Parity.
        const char* names[] = {"BaudRate", "ByteSize", "Parity", "StopBits"};
        int at = 0;
        for (const auto& [label, command] : rows) {
            auto* list = List(
                QStringLiteral("ComboBox%1%2").arg(QLatin1String(side), QLatin1String(names[at])),
                ParameterItems(ParameterOfCommand(command)), panel);
            parameterLists_[command] = list;
            layout->addWidget(new QLabel(tr(label), panel), at, 0);
            layout->addWidget(list, at++, 1);
            // The command is copied into its own capture because a structured binding cannot be
            // captured before C++20. activated fires only on the user's choice, so selecting an
            // item from code sends nothing to the converter.
            connect(list, &QComboBox::activated, this,
                    [this, command = command] { ParameterListChange(command); });
        }
        return panel;
    };
    // The RS-485 panel comes first; both panels go to the second row of the setup column.
    auto* panel485 = sidePanel(QStringLiteral("RS-485"), "485", cmdRead485BaudRate);
    auto* panel232 = sidePanel(QStringLiteral("RS-232"), "232", cmdRead232BaudRate);

    // Address, new address, baud rate.
    auto* addressBox = new QGroupBox(content);
    // The address and the new address both start at kStartAddress.
    EditAdress = Edit(QStringLiteral("EditAdress"), QString::number(kStartAddress), addressBox);
    SpeedButtonAdressFind = ui::SpeedButton(QStringLiteral("SpeedButtonAdressFind"),
                                            tr("Определение адреса"), addressBox);
    ProgressBar1 = new QProgressBar(addressBox);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // The range is 0 to 255, the range of a one-byte value.
    ProgressBar1->setRange(0, 255);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    EditNewAdress =
        Edit(QStringLiteral("EditNewAdress"), QString::number(kStartAddress), addressBox);
    SpeedButtonNewAdress =
        ui::SpeedButton(QStringLiteral("SpeedButtonNewAdress"), tr("Принять"), addressBox);
    SpeedButtonBaudRateFind = ui::SpeedButton(QStringLiteral("SpeedButtonBaudRateFind"),
                                              tr("Определение скорости "), addressBox);
    ProgressBar2 = new QProgressBar(addressBox);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    // Progress here arrives as list positions, not as rates.
    ProgressBar2->setRange(kFirstSearchPosition, kLastSearchPosition);
    ProgressBar2->setValue(kFirstSearchPosition);
    ProgressBar2->setTextVisible(false);
    auto* addressLayout = new QGridLayout(addressBox);
    addressLayout->addWidget(new QLabel(tr("Адрес преобразователя"), addressBox), 0, 0);
    addressLayout->addWidget(EditAdress, 0, 1);
    addressLayout->addWidget(SpeedButtonAdressFind, 0, 2);
    // Each progress bar takes a whole row across all three columns.
    addressLayout->addWidget(ProgressBar1, 1, 0, 1, 3);
    addressLayout->addWidget(new QLabel(tr("Новый адрес"), addressBox), 2, 0);
    addressLayout->addWidget(EditNewAdress, 2, 1);
    addressLayout->addWidget(SpeedButtonNewAdress, 2, 2);
    addressLayout->addWidget(SpeedButtonBaudRateFind, 3, 0, 1, 3);
    addressLayout->addWidget(ProgressBar2, 4, 0, 1, 3);

    // Debugging: any packet typed by hand, the CTS and RLSD lamps, DTR and RTS.
    auto* debugBox = new QGroupBox(tr("Отладка"), content);
    auto* packetBox = new QGroupBox(tr("Посылка"), debugBox);
    auto* packetLayout = new QGridLayout(packetBox);
    // The CRC label is not marked for translation, unlike the other three.
    const char* packetLabels[] = {QT_TR_NOOP("Адрес"), QT_TR_NOOP("Команда"), QT_TR_NOOP("Данные"),
                                  "CRC"};
    // Fields are named EditTransmitter1 to EditTransmitter4, one higher than their index, and each
    // starts at 0.
    for (int i = 0; i < 4; ++i) {
        EditTransmitter[i] =
            Edit(QStringLiteral("EditTransmitter%1").arg(i + 1), QStringLiteral("0"), packetBox);
        packetLayout->addWidget(new QLabel(tr(packetLabels[i]), packetBox), 0, i);
        EditTransmitter[i]->setMaximumWidth(56);
        packetLayout->addWidget(EditTransmitter[i], 1, i);
    }
    // The CRC field's text is purple because EditTransmitter4Change writes it from the other
    // three.
    Paint(EditTransmitter[3], QPalette::Text, kPurple);
    btnSend = new QPushButton(tr("Отправка данных"), packetBox);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setEnabled(false);
    packetLayout->addWidget(btnSend, 2, 0, 1, 4);
    Image1 = ModemLamp(QStringLiteral("Image1"), QStringLiteral("CTS"), debugBox);
    Image3 = ModemLamp(QStringLiteral("Image3"), QStringLiteral("RLSD"), debugBox);
    cbSetDTR = new QCheckBox(QStringLiteral("Set DTR"), debugBox);
    cbSetDTR->setObjectName(QStringLiteral("cbSetDTR"));
    cbSetRTS = new QCheckBox(QStringLiteral("Set RTS"), debugBox);
    cbSetRTS->setObjectName(QStringLiteral("cbSetRTS"));
    // The DTR and RTS boxes start checked but disabled; btnConnectClick enables them.
    for (QCheckBox* box : {cbSetDTR, cbSetRTS}) {
        box->setChecked(true);
        box->setEnabled(false);
    }
    auto* debugLayout = new QGridLayout(debugBox);
    debugLayout->addWidget(packetBox, 0, 0, 1, 4);
    debugLayout->addWidget(Image1, 1, 0);
    debugLayout->addWidget(new QLabel(QStringLiteral("CTS"), debugBox), 1, 1);
    debugLayout->addWidget(cbSetDTR, 1, 2);
    debugLayout->addWidget(Image3, 2, 0);
    debugLayout->addWidget(new QLabel(QStringLiteral("RLSD"), debugBox), 2, 1);
    debugLayout->addWidget(cbSetRTS, 2, 2);
    // The empty row 3 takes the extra height, which keeps the lamps and boxes right under the
    // packet.
    debugLayout->setRowStretch(3, 1);

    // The log row.
    Edit2 = Edit(QStringLiteral("Edit2"), QString::number(kStartPauseMs), content);
    Memo1 = new MessageLog(content);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // The scroll bar always shows, so the log's width does not change as it fills.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setMinimumHeight(96);
    Button2 = new QPushButton(tr("Очистка очереди сообщений"), content);
    Button2->setObjectName(QStringLiteral("Button2"));
    Edit2->setMaximumWidth(56);
    auto* pauseRow = new QHBoxLayout;
    pauseRow->addWidget(new QLabel(tr("Пауза между отправленными сообщениями"), content));
    pauseRow->addWidget(Edit2);
    pauseRow->addStretch();
    auto* logRow = new QVBoxLayout;
    logRow->addLayout(pauseRow);
    logRow->addWidget(new QLabel(tr("Ответ - Сообщения"), content));
    logRow->addWidget(Memo1);
    auto* clearRow = new QHBoxLayout;
    clearRow->addWidget(Button2);
    clearRow->addStretch();
    logRow->addLayout(clearRow);

    // The setup column first, at the top left, where a window on a screen too
    // small for the whole form still shows it; the debugging panel and the log
    // row below it, side by side.
    auto* setupColumn = new QWidget(content);
    auto* left = new QGridLayout(setupColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(pcBox, 0, 0);
    left->addWidget(converterBox, 0, 1);
    left->addWidget(panel485, 1, 0);
    left->addWidget(panel232, 1, 1);
    left->addWidget(addressBox, 2, 0, 1, 2);
    // The setup column spans both columns; column 1 and row 1 stretch, so spare room goes to the
    // log row.
    auto* grid = new QGridLayout(content);
    grid->addWidget(setupColumn, 0, 0, 1, 2);
    grid->addWidget(debugBox, 1, 0);
    grid->addLayout(logRow, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    // The scroll area is the only widget in the form's layout, with no frame or margin, so the
    // content fills the window.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ScrollBox"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget lets the content grow with the window; below its size hint the scroll
    // bars appear.
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The whole form where the screen has room for it, else all the screen
    // gives; the scroll bars are there for a user who makes the window smaller.
    QSize size = content->sizeHint();
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        resize(size.boundedTo(available.size()));
        // rect() is read after the resize, so the centring uses the new size.
        move(available.center() - rect().center());
    } else {
        // Without a screen the window takes the full size hint.
        resize(size);
    }

    // The PC-side lists react to activated, the user's choice, so showPortLine setting them back
    // sends no second change.
    connect(btnConnect, &QPushButton::clicked, this, &TMainForm::btnConnectClick);
    connect(btnDisconnect, &QPushButton::clicked, this, &TMainForm::btnDisconnectClick);
    connect(cbBaudRate, &QComboBox::activated, this, &TMainForm::cbBaudRateChange);
    connect(cbByteSize, &QComboBox::activated, this, &TMainForm::cbByteSizeChange);
    connect(cbParity, &QComboBox::activated, this, &TMainForm::cbParityChange);
    connect(cbStopBits, &QComboBox::activated, this, &TMainForm::cbStopBitsChange);
    connect(cbSetDTR, &QCheckBox::clicked, this, &TMainForm::cbSetDTRClick);
    connect(cbSetRTS, &QCheckBox::clicked, this, &TMainForm::cbSetRTSClick);
    // Only the first three packet fields recompute the CRC; editing the CRC field itself triggers
    // nothing.
    for (int i = 0; i < 3; ++i) {
        connect(EditTransmitter[i], &QLineEdit::textChanged, this,
                &TMainForm::EditTransmitter4Change);
    }
    connect(btnSend, &QPushButton::clicked, this, &TMainForm::btnSendClick);
    connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
    connect(SpeedButtonAdressFind, &QToolButton::clicked, this,
            &TMainForm::SpeedButtonAdressFindClick);
    connect(SpeedButtonBaudRateFind, &QToolButton::clicked, this,
            &TMainForm::SpeedButtonBaudRateFindClick);
    connect(SpeedButtonAll, &QToolButton::clicked, this, &TMainForm::SpeedButtonAllClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TMainForm::SpeedButton1Click);
    connect(ButtonInit, &QPushButton::clicked, this, &TMainForm::ButtonInitClick);
    connect(SpeedButtonNewAdress, &QToolButton::clicked, this,
            &TMainForm::SpeedButtonNewAdressClick);
    // Every edit of the address runs EditAdressChange, and through it the converter's
    // initialization.
    connect(EditAdress, &QLineEdit::textChanged, this, &TMainForm::EditAdressChange);
}

}  // namespace linkset
