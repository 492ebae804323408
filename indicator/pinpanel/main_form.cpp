/*
 * Builds the pin panel window in code and connects its four buttons. The three fill buttons only
 * rewrite field texts and check states. SEND reads the port and rate choices at that moment,
 * converts every field into one indicator frame through PanelFrame, and hands the frame to
 * SendIndicatorFrame with the form's XComm1. Every handler's body runs through ui::Guard with the
 * form. Handlers write through the control pointers, which stay null until buildWindow assigns
 * them, so buildWindow must run before any handler.
 */
#include "main_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app_shell.h"
#include "widget_factories.h"

namespace pinpanel {

using ui::Named;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    // Must come after buildWindow, because it writes through Edit1..Edit8 and
    // CheckBox1..CheckBox5. It leaves Edit9 alone, which is why the address gets its 255 inside
    // buildWindow.
    Button4Click();  // the initial values are the defaults
}

void TForm1::buildWindow() {
    setWindowTitle(QStringLiteral("Pinpanel"));
    // Minimise, but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    auto* fields = new QGridLayout;
    int row = 0;
    // Each call puts the edit in column 0 and its caption in column 1 of the next grid row.
    // setBuddy ties the caption to the edit, and the window test finds each field's caption
    // through that link.
    auto field = [&](QLineEdit*& edit, const char* name, const QString& label) {
        edit = Named(new QLineEdit(this), name);
        auto* caption = new QLabel(label, this);
        caption->setBuddy(edit);
        fields->addWidget(edit, row, 0);
        fields->addWidget(caption, row, 1);
        ++row;
    };
    field(Edit9, "Edit9", QStringLiteral("Address (0...255)"));
    field(Edit1, "Edit1", QStringLiteral("Pin 12  (0...255)"));
    field(Edit2, "Edit2", QStringLiteral("Pin 13  (0...255)"));
    field(Edit3, "Edit3", QStringLiteral("Pin 14 (0...255)"));
    field(Edit5, "Edit5", QStringLiteral("Pin 16 (0...255)"));
    field(Edit6, "Edit6", QStringLiteral("Pin 17 (0...255)"));
    field(Edit7, "Edit7", QStringLiteral("Pin 18 (0...255)"));
    field(Edit8, "Edit8", QStringLiteral("Pin 19 (0...255)"));
    // Edit4 is placed last, so top to bottom the fields follow the order their bytes go out: the
    // address, the seven 8-bit pins, then Pin 15's two bytes.
    field(Edit4, "Edit4", QStringLiteral("Pin 15 (0...1023)"));
    Edit9->setText(QStringLiteral("255"));  // no fill button touches the address

    auto* checks = new QVBoxLayout;
    // In fields() CheckBox1..CheckBox5 become the five digital outputs in this order, which the
    // frame tests put at bits 0x01..0x10. The captions are shown as they stand.
    CheckBox1 = Named(new QCheckBox(QStringLiteral("Pim 6"), this), "CheckBox1");
    CheckBox2 = Named(new QCheckBox(QStringLiteral("Pin 7"), this), "CheckBox2");
    CheckBox3 = Named(new QCheckBox(QStringLiteral("Pin 8"), this), "CheckBox3");
    CheckBox4 = Named(new QCheckBox(QStringLiteral("Pin 9"), this), "CheckBox4");
    CheckBox5 = Named(new QCheckBox(QStringLiteral("Pin 11"), this), "CheckBox5");
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5})
        checks->addWidget(box);
    checks->addStretch();

    Button1 = Named(new QPushButton(QStringLiteral("SEND"), this), "Button1");
    Button3 = Named(new QPushButton(QStringLiteral("SET  ALL"), this), "Button3");
    Button2 = Named(new QPushButton(QStringLiteral("RESET ALL"), this), "Button2");
    Button4 = Named(new QPushButton(QStringLiteral("DEFAULT"), this), "Button4");
    auto* buttons = new QVBoxLayout;
    // Button3 is added before Button2, so SET ALL sits above RESET ALL on screen even though the
    // names run the other way.
    for (QPushButton* b : {Button1, Button3, Button2, Button4}) buttons->addWidget(b);
    buttons->addStretch();

    auto* portBox = Named(new QGroupBox(QStringLiteral("Port"), this), "GroupBoxPort");
    // Radio buttons are exclusive among siblings of the same parent. Parenting each pair to its
    // own group box keeps the port choice and the rate choice independent.
    RadioButton1 = Named(new QRadioButton(QStringLiteral("COM1"), portBox), "RadioButton1");
    RadioButton2 = Named(new QRadioButton(QStringLiteral("COM2"), portBox), "RadioButton2");
    auto* portLayout = new QVBoxLayout(portBox);
    portLayout->addWidget(RadioButton1);
    portLayout->addWidget(RadioButton2);
    // COM2 and 38400 b/s are the starting choices, and no fill button changes them.
    RadioButton2->setChecked(true);

    auto* rateBox = Named(new QGroupBox(QStringLiteral("BaudRate"), this), "GroupBoxBaudRate");
    RadioButton3 = Named(new QRadioButton(QStringLiteral("4800 b/s"), rateBox), "RadioButton3");
    RadioButton4 = Named(new QRadioButton(QStringLiteral("38400 b/s"), rateBox), "RadioButton4");
    auto* rateLayout = new QVBoxLayout(rateBox);
    rateLayout->addWidget(RadioButton3);
    rateLayout->addWidget(RadioButton4);
    RadioButton4->setChecked(true);

    Label1 = Named(new QLabel(QStringLiteral("Win2000  Ver 1.5  Ormand"), this), "Label1");

    auto* choices = new QVBoxLayout;
    choices->addWidget(portBox);
    choices->addWidget(rateBox);
    choices->addStretch();

    auto* columns = new QHBoxLayout;
    columns->addLayout(fields);
    columns->addSpacing(12);
    columns->addLayout(checks);
    columns->addSpacing(12);
    columns->addLayout(buttons);
    columns->addLayout(choices);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(Label1, 0, Qt::AlignRight);
    // SetFixedSize pins the window to its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
}

// Edit4 goes into pin15, not into eightBit. That keeps the array order Edit1, 2, 3, 5, 6, 7, 8
// aligned with Pin12, 13, 14, 16, 17, 18, 19 in PanelFrame.
PanelFields TForm1::fields() const {
    return {Edit9->text(),
            {Edit1->text(), Edit2->text(), Edit3->text(), Edit5->text(), Edit6->text(),
             Edit7->text(), Edit8->text()},
            Edit4->text(),
            {CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked(),
             CheckBox4->isChecked(), CheckBox5->isChecked()}};
}

void TForm1::Button1Click() {
    ui::Guard(
        [this] {
            // Read anew at each press.
            const QString port =
                RadioButton1->isChecked() ? QStringLiteral("COM1") : QStringLiteral("COM2");
            // Anything but RadioButton1 checked means COM2, and anything but RadioButton3 checked
            // means 38400.
            const serial::DWORD baud = RadioButton3->isChecked() ? 4800 : 38400;
            // Converted whole before the port opens: the board has no framing
            // byte, so a cut frame would shift every frame after it.
            const indicator::IndicatorFrame frame = PanelFrame(fields());
            indicator::SendIndicatorFrame(XComm1, port, baud, frame);
        },
        this);
}

// RESET ALL zeroes all eight output fields, Edit4 included, and clears every check. The address
// and the port and rate choices are left as they are.
void TForm1::Button2Click() {
    ui::Guard(
        [this] {
            for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
                e->setText(QStringLiteral("0"));
            for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5})
                c->setChecked(false);
        },
        this);
}

// SET ALL gives the seven 8-bit fields 255 and Edit4 1023, the largest 10-bit value. All five
// checks go on, so the digital byte becomes 0x1F.
void TForm1::Button3Click() {
    ui::Guard(
        [this] {
            for (QLineEdit* e : {Edit1, Edit2, Edit3, Edit5, Edit6, Edit7, Edit8})
                e->setText(QStringLiteral("255"));
            Edit4->setText(QStringLiteral("1023"));
            for (QCheckBox* c : {CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5})
                c->setChecked(true);
        },
        this);
}

// DEFAULT gives the eight-bit pins 0x10, 0x30, 0x50, 0x90, 0xB0, 0xD0 and 0xF0. Pin 15 gets 440,
// which is sent as 0xB8, 0x01. Checks 1, 3 and 5 give 0x15.
void TForm1::Button4Click() {
    ui::Guard(
        [this] {
            const std::pair<QLineEdit*, const char*> values[] = {
                {Edit1, "16"},  {Edit2, "48"},  {Edit3, "80"},  {Edit4, "440"},
                {Edit5, "144"}, {Edit6, "176"}, {Edit7, "208"}, {Edit8, "240"},
            };
            // The texts are plain ASCII digits, so fromLatin1 reproduces them exactly.
            for (const auto& [edit, text] : values) edit->setText(QString::fromLatin1(text));
            CheckBox1->setChecked(true);
            CheckBox2->setChecked(false);
            CheckBox3->setChecked(true);
            CheckBox4->setChecked(false);
            CheckBox5->setChecked(true);
        },
        this);
}

}  // namespace pinpanel
