#include "config_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app_shell.h"
#include "event_port.h"
#include "spin_edit.h"

namespace veltrope {

namespace {

QComboBox* MakeList(QWidget* parent, const char* name, const QStringList& items, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    box->addItems(items);
    box->setFixedWidth(145);
    return box;
}

void Select(QComboBox* box, int index) { box->setCurrentIndex(index < box->count() ? index : -1); }

}  // namespace

TConfigDlgForm::TConfigDlgForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ConfigDlgForm"));
    setModal(true);
    resize(711, 521);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);

    CheckListBox1 = new QListWidget(bevel);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setFixedSize(185, 225);

    BaudRateComboBox = MakeList(bevel, "BaudRateComboBox", BaudRateItems(), true);
    ComPortComboBox = MakeList(bevel, "ComPortComboBox", {}, false);
    DtrControlComboBox = MakeList(bevel, "DtrControlComboBox", DtrControlItems(), false);
    RtsControlComboBox = MakeList(bevel, "RtsControlComboBox", RtsControlItems(), false);
    BitsInByte = new TCSpinEdit(4, 8, bevel);
    BitsInByte->setObjectName(QStringLiteral("BitsInByte"));
    BitsInByte->setFixedWidth(145);
    ParityComboBox = MakeList(bevel, "ParityComboBox", ParityItems(), false);
    StopBitsComboBox = MakeList(bevel, "StopBitsComboBox", StopBitsItems(), false);

    // Left column: the flags, then each line control with its label beside it.
    auto* left = new QGridLayout;
    left->setHorizontalSpacing(12);
    left->setVerticalSpacing(10);
    left->addWidget(CheckListBox1, 0, 0, 1, 2);
    left->setRowMinimumHeight(1, 12);
    const std::pair<QWidget*, const char*> lines[] = {
        {BaudRateComboBox, nullptr},
        {ComPortComboBox, "Com poprt"},
        {DtrControlComboBox, "fDtrControl"},
        {RtsControlComboBox, "fRtsControl"},
        {BitsInByte, "ByteSize"},
        {ParityComboBox, "Parity"},
        {StopBitsComboBox, "StopBits"},
    };
    int row = 2;
    for (const auto& [control, label] : lines) {
        left->addWidget(control, row, 0);
        if (label) left->addWidget(new QLabel(QString::fromLatin1(label), bevel), row, 1);
        ++row;
    }
    left->setRowStretch(row, 1);

    // Middle column: the seven limits and characters, a gap, the five time-outs.
    auto* middle = new QGridLayout;
    middle->setVerticalSpacing(6);
    const QStringList names = SpinNames();
    int line = 0;
    for (int i = 0; i < kSpinCount; ++i) {
        if (i == kFirstTimeoutSpin) middle->setRowMinimumHeight(line++, 60);
        const SpinRange range = SpinRangeOf(i);
        auto* spin = new TCSpinEdit(range.minimum, range.maximum, bevel);
        spin->setObjectName(names[i] + QStringLiteral("Edit"));
        spin->setFixedWidth(i < kFirstTimeoutSpin ? 50 : 80);
        auto* label = new QLabel(names[i], bevel);
        label->setMinimumWidth(100);
        middle->addWidget(spin, line, 0);
        middle->addWidget(label, line, 1);
        spins_[static_cast<std::size_t>(i)] = spin;
        ++line;
    }
    middle->setRowStretch(line, 1);

    auto* bevelLayout = new QHBoxLayout(bevel);
    bevelLayout->setContentsMargins(8, 8, 8, 8);
    bevelLayout->addLayout(left);
    bevelLayout->addSpacing(80);
    bevelLayout->addLayout(middle);
    bevelLayout->addStretch(1);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    for (QPushButton* b : {OKBtn, CancelBtn, HelpBtn}) b->setFixedSize(75, 25);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(5);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    buttons->addStretch(1);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(11);
    outer->addWidget(bevel, 1);
    outer->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    // QDialog already ends with Cancel on Esc.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TConfigDlgForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormActivate();
}

void TConfigDlgForm::FormActivate() {
    setWindowTitle(tr("Уставки COM порта (%1)").arg(captionPortName));
    const ConfigDialogFields f = FieldsFromSettings(dcb, timeouts, portName);

    BaudRateComboBox->clear();
    BaudRateComboBox->addItems(BaudRateItems());
    BaudRateComboBox->setEditText(f.baudText);
    CheckListBox1->clear();
    BitsInByte->SetValue(f.byteSize);

    ComPortComboBox->clear();
    ComPortComboBox->addItems(PortItems(ui::AvailablePorts()));
    ComPortComboBox->setCurrentIndex(ComPortComboBox->findText(f.portName, Qt::MatchExactly));

    Select(DtrControlComboBox, f.dtrIndex);
    Select(RtsControlComboBox, f.rtsIndex);
    Select(StopBitsComboBox, f.stopBitsIndex);
    Select(ParityComboBox, f.parityIndex);

    const QStringList flagNames = FlagNames();
    for (int i = 0; i < kFlagCount; ++i) {
        auto* item = new QListWidgetItem(flagNames[i], CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f.flags[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < kSpinCount; ++i)
        spins_[static_cast<std::size_t>(i)]->SetValue(f.spins[static_cast<std::size_t>(i)]);
}

ConfigDialogFields TConfigDlgForm::controlFields() const {
    ConfigDialogFields f;
    f.byteSize = BitsInByte->Value();
    f.baudText = BaudRateComboBox->currentText();
    f.portName = ComPortComboBox->currentIndex() >= 0 ? ComPortComboBox->currentText() : QString();
    f.dtrIndex = DtrControlComboBox->currentIndex();
    f.rtsIndex = RtsControlComboBox->currentIndex();
    f.stopBitsIndex = StopBitsComboBox->currentIndex();
    f.parityIndex = ParityComboBox->currentIndex();
    for (int i = 0; i < kFlagCount && i < CheckListBox1->count(); ++i)
        f.flags[static_cast<std::size_t>(i)] = CheckListBox1->item(i)->checkState() == Qt::Checked;
    for (int i = 0; i < kSpinCount; ++i)
        f.spins[static_cast<std::size_t>(i)] = spins_[static_cast<std::size_t>(i)]->Value();
    return f;
}

void TConfigDlgForm::OKBtnClick() {
    ui::Guard([this] { TakeOverFields(controlFields(), dcb, timeouts, portName); }, this);
    accept();
}

}  // namespace veltrope
