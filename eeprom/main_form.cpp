#include "main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "about_form.h"
#include "app_shell.h"
#include "chips.h"
#include "dialogs.h"
#include "dump.h"
#include "write_guard.h"

namespace eeprog {

namespace {

const QString kError = QStringLiteral("Ошибка!");
const QString kAttention = QStringLiteral("Внимание!");

const ui::FileDialogRequest kOpenDialog{
    QStringLiteral("Открыть файл"), QStringLiteral("Двоичный файл (*.bin)|*.bin"), {}, true, {}};
const ui::FileDialogRequest kSaveDialog{
    QStringLiteral("Сохранить как"),
    QStringLiteral("Двоичные файлы (*.bin)|*.bin|Все файлы (*.*)|*.*"),
    QStringLiteral("bin"),
    false,  // replaces an existing file without asking
    {}};

QFont WindowFont(const char* family, int pixels, bool bold, QFont::StyleHint hint) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QWidget* Spacer(const char* name, int width, QWidget* parent) {
    auto* spacer = new QWidget(parent);
    spacer->setObjectName(QString::fromLatin1(name));
    spacer->setFixedWidth(width);
    return spacer;
}

QToolButton* ToolButton(const char* name, const QString& text, const QString& hint,
                        QStyle::StandardPixmap picture, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(hint);
    if (picture != QStyle::SP_CustomBase) {
        button->setIcon(parent->style()->standardIcon(picture));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    button->setFixedHeight(25);
    return button;
}

QPushButton* ChipButton(const char* name, const QString& text, const QString& hint,
                        QStyle::StandardPixmap picture, QWidget* parent) {
    auto* button = new QPushButton(parent->style()->standardIcon(picture), text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(hint);
    button->setFixedSize(121, 41);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    button->setEnabled(false);
    return button;
}

QString ModeName(int mode) {
    switch (mode) {
        case lpt::kModeSpp:
            return QStringLiteral("SPP");
        case lpt::kModePs2:
            return QStringLiteral("PS2");
        case lpt::kModeEpp:
            return QStringLiteral("EPP");
        case lpt::kModeFastCentronics:
            return QStringLiteral("FAST CENOTRONIX");
        case lpt::kModeEcp:
            return QStringLiteral("ECP");
        default:
            return QStringLiteral("Неизвестный");
    }
}

QString PortName(int number) {
    if (number == 1) return QStringLiteral("LPT1");
    if (number == 2) return QStringLiteral("LPT2");
    return QStringLiteral("LPTx");
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    buildWindow();
    frmAbout = new TfrmAbout(this);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::buildWindow() {
    setWindowTitle(QStringLiteral("Eeprog"));
    setWindowIcon(ProgramIcon());
    setFont(WindowFont("MS Sans Serif", 11, false, QFont::SansSerif));

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    Splitter2 = Spacer("Splitter2", 9, ToolBar1);
    btnOpen = ToolButton("btnOpen", QStringLiteral("Загрузить дамп"),
                         QStringLiteral("Загрузить дамп памяти из файла в буфер"),
                         QStyle::SP_DialogOpenButton, ToolBar1);
    btnOpen->setEnabled(false);
    btnSave = ToolButton("btnSave", QStringLiteral("Сохранить дамп"),
                         QStringLiteral("Сохранить дамп из буфера в файл"),
                         QStyle::SP_DialogSaveButton, ToolBar1);
    // Takes the toolbar's free width: a fixed gap would push "О программе" into
    // the overflow menu with fonts wider than the ones it was measured for.
    Splitter1 = new QWidget(ToolBar1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ByteMode = ToolButton("ByteMode", QStringLiteral("По байтам"),
                          QStringLiteral("Писать и читать по одной ячейке за обращение: для "
                                         "микросхем со страницей меньше обычной"),
                          QStyle::SP_CustomBase, ToolBar1);
    ByteMode->setCheckable(true);
    Stop = ToolButton("Stop", QStringLiteral("Стоп"),
                      QStringLiteral("Остановить чтение, запись или сравнение (Esc)"),
                      QStyle::SP_BrowserStop, ToolBar1);
    Stop->setShortcut(QKeySequence(Qt::Key_Escape));
    Stop->setEnabled(false);
    btmAbout =
        ToolButton("btmAbout", QStringLiteral("О программе"), {}, QStyle::SP_CustomBase, ToolBar1);
    for (QWidget* w : {Splitter2, static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(btnSave),
                       static_cast<QWidget*>(ByteMode), static_cast<QWidget*>(Stop), Splitter1,
                       static_cast<QWidget*>(btmAbout)})
        ToolBar1->addWidget(w);

    auto* central = new QWidget(this);
    setCentralWidget(central);

    GroupBox1 = new QGroupBox(QStringLiteral(" Управление "), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedWidth(137);
    GroupBox1->setMinimumHeight(313);
    cbMS = new QComboBox(GroupBox1);
    cbMS->setObjectName(QStringLiteral("cbMS"));
    cbMS->setEditable(true);
    cbMS->setInsertPolicy(QComboBox::NoInsert);
    cbMS->setToolTip(QStringLiteral("Выбор микросхемы"));
    for (const ChipType& chip : ChipCatalogue()) cbMS->addItem(chip.name);
    cbMS->setCurrentIndex(-1);
    cbMS->setEditText(QString());
    lbInfo = new QLabel(GroupBox1);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbAddr = new QLabel(GroupBox1);
    lbAddr->setObjectName(QStringLiteral("lbAddr"));
    lbAddr->setWordWrap(true);
    btnTest = ChipButton("btnTest", QStringLiteral("Тест"),
                         QStringLiteral("Проверить наличие Slave устройства на шине"),
                         QStyle::SP_DialogHelpButton, GroupBox1);
    btnWrite = ChipButton("btnWrite", QStringLiteral("Запись"),
                          QStringLiteral("Записать загруженный дамп в EEPROM"),
                          QStyle::SP_ArrowDown, GroupBox1);
    btnRead =
        ChipButton("btnRead", QStringLiteral("Чтение"),
                   QStringLiteral("Получить содержимое EEPROM"), QStyle::SP_ArrowUp, GroupBox1);
    btnTestDump = ChipButton("btnTestDump", QStringLiteral("Сравнить"),
                             QStringLiteral("Сравнить содержимое загруженного дампа и EEPROM"),
                             QStyle::SP_FileDialogContentsView, GroupBox1);
    auto* controls = new QVBoxLayout(GroupBox1);
    for (QWidget* w : {static_cast<QWidget*>(cbMS), static_cast<QWidget*>(lbInfo),
                       static_cast<QWidget*>(lbAddr)})
        controls->addWidget(w);
    for (QPushButton* b : {btnTest, btnWrite, btnRead, btnTestDump})
        controls->addWidget(b, 0, Qt::AlignHCenter);
    controls->addStretch();

    Memo = new QPlainTextEdit(central);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(WindowFont("Courier New", 12, true, QFont::TypeWriter));
    Memo->setMinimumSize(200, 120);
    Memo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    GroupBox2 = new QGroupBox(QStringLiteral(" Действие "), central);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setFixedHeight(65);
    lbReadByte = new QLabel(GroupBox2);
    lbReadByte->setObjectName(QStringLiteral("lbReadByte"));
    lbReadByte->setWordWrap(true);
    lbReadByte->setFont(WindowFont("Courier New", 13, true, QFont::TypeWriter));
    lbReadByte->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbReadByte->setFixedHeight(41);
    auto* action = new QVBoxLayout(GroupBox2);
    action->addWidget(lbReadByte);

    ProgressBar = new QProgressBar(central);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    auto* grid = new QGridLayout(central);
    grid->addWidget(GroupBox1, 0, 0);
    grid->addWidget(Memo, 0, 1);
    grid->addWidget(GroupBox2, 1, 0, 1, 2);
    grid->addWidget(ProgressBar, 2, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    const int widths[] = {100, 70, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(statusBar());
        StatusPanels[i]->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
        // Panels widen for their text: the fonts here are wider than the
        // ones the widths were chosen for, and a clipped port name helps no one.
        StatusPanels[i]->setMinimumWidth(widths[i]);
        statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }

    // A pick from the list counts at once, typed text only once typing ends:
    // the list's inline completion would otherwise choose a chip per keystroke.
    connect(cbMS, &QComboBox::currentIndexChanged, this, &TfrmMain::cbMSChange);
    connect(cbMS->lineEdit(), &QLineEdit::editingFinished, this, &TfrmMain::cbMSEditingFinished);
    connect(Stop, &QToolButton::clicked, this, &TfrmMain::StopClick);
    connect(btnTest, &QPushButton::clicked, this, &TfrmMain::btnTestClick);
    connect(btnRead, &QPushButton::clicked, this, &TfrmMain::btnReadClick);
    connect(btnWrite, &QPushButton::clicked, this, &TfrmMain::btnWriteClick);
    connect(btnTestDump, &QPushButton::clicked, this, &TfrmMain::btnTestDumpClick);
    connect(btnOpen, &QToolButton::clicked, this, &TfrmMain::MOpenClick);
    connect(btnSave, &QToolButton::clicked, this, &TfrmMain::MSaveAsClick);
    connect(btmAbout, &QToolButton::clicked, this, &TfrmMain::btmAboutClick);

    resize(713, 506);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// ---- start-up and close

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    ui::Guard([this] { FormShow(); }, this);
}

void TfrmMain::FormShow() {
    if (const QByteArray name = qgetenv("BRINGUP_I2C"); !name.isEmpty())
        return openKernelAdapter(name.toStdString());
    const AdapterStartUp found = adapter_.open();
    if (found.driverError)
        ui::MessageBox(this,
                       QStringLiteral("Не открыть TVicLPT драйвер!\n") +
                           QString::fromStdString(lpt::DescribeOpenError(*found.driverError)));
    StatusPanels[0]->setText(QStringLiteral("Порт: ") + PortName(found.portNumber) +
                             QStringLiteral("  ") + Hex(found.baseAddress, 4) +
                             QStringLiteral("H"));
    StatusPanels[1]->setText(QStringLiteral("Режим: ") + ModeName(found.mode));
    if (found.adapterFound)
        StatusPanels[2]->setText(QStringLiteral("Состояние Адаптера => Подключен"));
    else
        ui::MessageBox(this, QStringLiteral("Плата сопряжения I2C - LPT не обнаружена!"),
                       ui::Icon::Error, ui::Ok, QStringLiteral("Нет Устройства!"));
    btnOpen->setEnabled(false);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (transferRunning_) {
        // The bus is mid-operation: stop it between cells, and close after.
        stopRequested_ = closeAfterTransfer_ = true;
        event->ignore();
        return;
    }
    if (!closed_) {
        closed_ = true;
        ui::Guard([this] { FormClose(); }, this);
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::openKernelAdapter(const std::string& name) {
    // The parallel port stays untouched: it may belong to someone else.
    onKernelAdapter_ = true;
    I2cDevStartUp found;
    kernelAdapter_ = I2cDevTransport::Open(name, *this, found);
    StatusPanels[0]->setText(QStringLiteral("Адаптер: ") + found.device);
    StatusPanels[1]->setText(found.adapterName);
    if (kernelAdapter_) {
        StatusPanels[2]->setText(QStringLiteral("Состояние Адаптера => Подключен"));
    } else {
        kernelAdapterError_ = found.error;
        ui::MessageBox(this, found.error, ui::Icon::Error, ui::Ok,
                       QStringLiteral("Нет Устройства!"));
    }
    btnOpen->setEnabled(false);
}

bool TfrmMain::transportReady() {
    if (!onKernelAdapter_ || kernelAdapter_) return true;
    showError(kernelAdapterError_, kError);
    return false;
}

I2cTransport& TfrmMain::transport() {
    if (kernelAdapter_) return *kernelAdapter_;
    return bus_;
}

void TfrmMain::FormClose() {
    if (onKernelAdapter_)
        kernelAdapter_.reset();
    else
        adapter_.close();
}

void TfrmMain::btmAboutClick() {
    ui::Guard([this] { frmAbout->exec(); }, this);
}

// A kernel adapter has no LED of ours to light.
void TfrmMain::LED_ON() {
    if (!onKernelAdapter_) adapter_.setLed(true);
}

void TfrmMain::LED_OFF() {
    if (!onKernelAdapter_) adapter_.setLed(false);
}

// ---- chip choice and operations

void TfrmMain::cbMSChange() {
    ui::Guard(
        [this] {
            // The buffer stays while a transfer works on it, whatever the
            // selector's focus going away does meanwhile.
            if (transferRunning_) return;
            const int index = cbMS->currentIndex();
            if (index < 0 || index >= static_cast<int>(ChipCatalogue().size())) return;
            const ChipType& chip = ChipCatalogue()[static_cast<std::size_t>(index)];
            activeChip_ = chip.name;
            LastAddr = chip.LastAddr;
            PageSize = chip.PageSize;
            lbInfo->setText(QString::number(LastAddr + 1) + QStringLiteral(" байт"));
            for (QWidget* b : {static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(btnTest),
                               static_cast<QWidget*>(btnRead), static_cast<QWidget*>(btnWrite),
                               static_cast<QWidget*>(btnTestDump)})
                b->setEnabled(true);
            AddrBytes = AddrBytesFor(LastAddr);
            lbReadByte->setText(QStringLiteral(
                "Создание буфера равного объемом выбранной м/с и заполнение его исходными "
                "значениями."));
            lbAddr->setText(QStringLiteral("Адресация: ") + QString::number(AddrBytes) +
                            QStringLiteral(" байтовая"));
            repaintWhole();
            DumpBuf.emplace(static_cast<std::size_t>(LastAddr) + 1, std::uint8_t{0xFF});
            VisibleArray();
            lbReadByte->clear();
        },
        this);
}

void TfrmMain::cbMSEditingFinished() {
    ui::Guard(
        [this] {
            if (transferRunning_) return;
            const QString text = cbMS->currentText();
            if (text != activeChip_ && ChipNamed(text)) {
                cbMS->setCurrentIndex(cbMS->findText(text, Qt::MatchExactly));
                return;
            }
            // The selector never shows a chip other than the one in use.
            if (text != activeChip_) cbMS->setEditText(activeChip_);
        },
        this);
}

bool TfrmMain::chipChosen() const { return DumpBuf.has_value() && AddrBytes != 0; }

ChipGeometry TfrmMain::geometry() const { return {LastAddr, AddrBytes, PageSize}; }

TransferMode TfrmMain::mode() const {
    return ByteMode->isChecked() ? TransferMode::Bytes : TransferMode::Pages;
}

void TfrmMain::runTransfer(const std::function<void()>& transfer) {
    if (transferRunning_) return;
    // Typing ends as the transfer starts, as a click that takes the focus ends it.
    cbMSEditingFinished();
    if (!chipChosen() || !transportReady()) return;
    // Between cells the window paints and takes the stop button; everything
    // else waits, so that nothing changes the buffer or the bus meanwhile.
    QWidget* const others[] = {cbMS,    btnOpen,  btnSave, ByteMode,   btmAbout,
                               btnTest, btnWrite, btnRead, btnTestDump};
    std::vector<bool> wasEnabled;
    for (QWidget* w : others) {
        wasEnabled.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    Stop->setEnabled(true);
    transferRunning_ = true;
    stopRequested_ = false;
    ui::Guard(transfer, this);
    transferRunning_ = false;
    Stop->setEnabled(false);
    for (std::size_t i = 0; i < std::size(others); ++i) others[i]->setEnabled(wasEnabled[i]);
    // Typing that the transfer cut short names no chip in use.
    if (cbMS->currentText() != activeChip_) cbMS->setEditText(activeChip_);
    if (closeAfterTransfer_) close();
}

void TfrmMain::StopClick() { stopRequested_ = true; }

void TfrmMain::btnTestClick() {
    ui::Guard(
        [this] {
            if (transportReady()) ProbeChip(transport(), *this);
        },
        this);
}

void TfrmMain::btnReadClick() {
    runTransfer([this] { ReadChip(transport(), geometry(), mode(), *DumpBuf, *this); });
}

void TfrmMain::btnWriteClick() {
    runTransfer([this] {
        // On a kernel adapter the computer's own chips may share the bus.
        if (kernelAdapter_ && !MayWrite(kernelAdapter_->sysfs(), geometry(), *this)) return;
        WriteChip(transport(), geometry(), mode(), *DumpBuf, *this);
    });
}

void TfrmMain::btnTestDumpClick() {
    runTransfer([this] { CompareChip(transport(), geometry(), mode(), *DumpBuf, *this); });
}

void TfrmMain::startProgress(int maximum) {
    ProgressBar->setMaximum(maximum);
    resetProgress();
}

// The bar paints itself whenever its value moves a pixel; a step per cell
// would draw it a thousand times during a read that repaints every 40 ms.
void TfrmMain::stepProgress(int cells) { progressPosition_ += cells; }

void TfrmMain::resetProgress() {
    progressPosition_ = 0;
    ProgressBar->setValue(0);
}

void TfrmMain::showAction(const QString& text) { lbReadByte->setText(text); }

void TfrmMain::repaintChanged() {
    ProgressBar->setValue(progressPosition_);
    // Paints what changed and takes the stop button or Esc; the other
    // controls are disabled for the operation, so input meant for them is dropped.
    QCoreApplication::processEvents();
}

void TfrmMain::repaintWhole() {
    ProgressBar->setValue(progressPosition_);
    repaint();
}

// The operations' reports, each in its own kind of box.
void TfrmMain::showError(const QString& text, const QString& caption) {
    ui::MessageBox(this, text, ui::Icon::Error, ui::Ok, caption);
}

bool TfrmMain::askYesNo(const QString& text, const QString& caption) {
    return ui::MessageBox(this, text, ui::Icon::Warning, ui::Yes | ui::No | ui::DefaultNo,
                          caption) == ui::Yes;
}

void TfrmMain::showResult(const QString& text, const QString& caption) {
    // Closing stopped the operation: where it stopped is nothing to acknowledge.
    if (closeAfterTransfer_) return;
    ui::MessageBox(this, text, ui::Icon::Information, ui::Ok, caption);
}

// ---- dump buffer and files

void TfrmMain::VisibleArray() {
    if (DumpBuf) Memo->setPlainText(HexViewText(*DumpBuf));
}

void TfrmMain::MOpenClick() {
    ui::Guard(
        [this] {
            if (cbMS->currentText().isEmpty() || !DumpBuf) return;
            const auto path = ui::GetOpenFileName(this, kOpenDialog);
            if (!path) return;
            LoadDumpFile(*path, *DumpBuf, [this](DumpFit fit) {
                if (fit == DumpFit::Short)
                    ui::MessageBox(this,
                                   QStringLiteral("Размер считанного файла меньше объема м\\с. "
                                                  "Дамп будет дополнен значениями FFH!"),
                                   ui::Icon::Information, ui::Ok, kAttention);
                if (fit == DumpFit::Long)
                    ui::MessageBox(
                        this,
                        QStringLiteral(
                            "Размер считанного файла больше объема м\\с. Файл будет обрезан!"),
                        ui::Icon::Information, ui::Ok, kAttention);
                lbReadByte->setText(QStringLiteral(
                    "Считывание файла в буфер и если надо то коррекция его размера под объем "
                    "выбранной м/с (дополнение значениями FFH или обрезка)."));
                repaintWhole();
            });
            VisibleArray();
            lbReadByte->clear();
        },
        this);
}

void TfrmMain::MSaveAsClick() {
    ui::Guard(
        [this] {
            if (!DumpBuf) {
                ui::MessageBox(this, QStringLiteral("Нет данных для сохранения!"), ui::Icon::Error,
                               ui::Ok, kError);
                return;
            }
            const auto path = ui::GetSaveFileName(this, kSaveDialog);
            if (!path) return;
            lbReadByte->setText(
                QStringLiteral("Сохранение содержимого буфера в  бинарный файл под новым именем."));
            SaveDumpFile(*path, *DumpBuf);
            lbReadByte->clear();
        },
        this);
}

}  // namespace eeprog
