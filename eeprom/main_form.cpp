/*
 * Builds the main window's widgets, wires them to an EeprogSession and answers the session's view
 * callbacks. Control events reach the window's handlers, most of which run inside ui::Guard with
 * the window and pass the request on to session_, such as chooseChip, startRead or loadFile. The
 * session then calls back through showChip, showProgress, transferStarted and transferEnded, and
 * the window's state follows those calls. transferStarted saves each held control's enabled state
 * in enabledBefore_, and transferEnded restores it by position. The shown_ and closed_ flags make
 * FormShow and FormClose run once each, and a close request is refused while the session still has
 * work to stop.
 */
#include "main_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "about_form.h"
#include "app_shell.h"
#include "chips.h"
#include "dialogs.h"
#include "dump.h"

namespace eeprog {

// least_ is the smallest width the panel asks for, in pixels. shortens_ decides whether its text
// may be elided to fit.
StatusPanel::StatusPanel(int least, bool shortens, QWidget* parent)
    : QLabel(parent), least_(least), shortens_(shortens) {}

// The tooltip depends on the new text, so it is recomputed right after the text is set.
void StatusPanel::setWhole(const QString& text) {
    setText(text);
    updateTip();
}

// The text is elided to the contents width, not the whole widget, so the frame's margins are taken
// off first. With shortens_ false the text always comes back whole, however narrow the panel is.
QString StatusPanel::shown() const {
    return shortens_ ? fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width())
                     : text();
}

// Asks for the wider of least_ and the full text. For example, with least_ 100, a text needing 140
// px gives 140, and one needing 60 px gives 100.
QSize StatusPanel::sizeHint() const {
    const QSize whole = QLabel::sizeHint();
    return {std::max(least_, whole.width()), whole.height()};
}

// A shortening panel can be squeezed down to least_, but a non-shortening one never goes below its
// full sizeHint width. This is why the state panel stays whole and the other two give way.
QSize StatusPanel::minimumSizeHint() const {
    return {shortens_ ? least_ : sizeHint().width(), QLabel::minimumSizeHint().height()};
}

// A change of width can change what fits, so the tooltip is re-evaluated after the base class
// handles the resize.
void StatusPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateTip();
}

// Draws shown() instead of text(), so an elided string reaches the screen while text() keeps the
// whole one. The frame is drawn first, as QLabel itself would.
void StatusPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(),
                          QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown(), foregroundRole());
}

// The tooltip stays empty while the whole text fits, and carries the full text only when the panel
// shows a shortened one.
void StatusPanel::updateTip() { setToolTip(shown() == text() ? QString() : text()); }

namespace {

// Each filter string pairs a description with its pattern, separated by '|'. The translation
// context "eeprog" is shared by every string in these dialogs.
ui::FileDialogRequest OpenDialog() {
    return {QCoreApplication::translate("eeprog", "Открыть файл"),
            QCoreApplication::translate("eeprog", "Двоичный файл (*.bin)|*.bin"),
            {},
            true,
            {}};
}

ui::FileDialogRequest SaveDialog() {
    return {
        QCoreApplication::translate("eeprog", "Сохранить как"),
        QCoreApplication::translate("eeprog", "Двоичные файлы (*.bin)|*.bin|Все файлы (*.*)|*.*"),
        QStringLiteral("bin"),
        false,  // replaces an existing file without asking
        {}};
}

// The size is set in pixels rather than points. The style hint lets Qt fall back to a font of the
// same kind when the named family is not installed.
QFont WindowFont(const char* family, int pixels, bool bold, QFont::StyleHint hint) {
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A blank widget of fixed width, used as a gap in the toolbar.
QWidget* Spacer(const char* name, int width, QWidget* parent) {
    auto* spacer = new QWidget(parent);
    spacer->setObjectName(QString::fromLatin1(name));
    spacer->setFixedWidth(width);
    return spacer;
}

// SP_CustomBase works here as "no icon": buttons built with it show text only, in the default
// tool-button style.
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

// Chip buttons start disabled, and showChip enables them once a chip has been chosen.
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

}  // namespace

// The about dialog is created after buildWindow, as a child of the finished window.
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
    // Disabling the toggle action keeps the context menu from hiding the non-movable toolbar.
    ToolBar1->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    Splitter2 = Spacer("Splitter2", 9, ToolBar1);
    btnOpen =
        ToolButton("btnOpen", tr("Загрузить дамп"), tr("Загрузить дамп памяти из файла в буфер"),
                   QStyle::SP_DialogOpenButton, ToolBar1);
    // Loading a dump needs a chosen chip. FormShow keeps this button disabled too, and only
    // showChip enables it.
    btnOpen->setEnabled(false);
    btnSave = ToolButton("btnSave", tr("Сохранить дамп"), tr("Сохранить дамп из буфера в файл"),
                         QStyle::SP_DialogSaveButton, ToolBar1);
    // Takes the toolbar's free width: a fixed gap would push "О программе" into
    // the overflow menu with fonts wider than the ones it was measured for.
    Splitter1 = new QWidget(ToolBar1);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ByteMode = ToolButton("ByteMode", tr("По байтам"),
                          tr("Писать и читать по одной ячейке за обращение: для "
                             "микросхем со страницей меньше обычной"),
                          QStyle::SP_CustomBase, ToolBar1);
    ByteMode->setCheckable(true);
    Stop = ToolButton("Stop", tr("Стоп"), tr("Остановить чтение, запись или сравнение (Esc)"),
                      QStyle::SP_BrowserStop, ToolBar1);
    // Escape reaches this button only while it is enabled, which transferStarted allows for every
    // operation except a probe.
    Stop->setShortcut(QKeySequence(Qt::Key_Escape));
    Stop->setEnabled(false);
    btmAbout = ToolButton("btmAbout", tr("О программе"), {}, QStyle::SP_CustomBase, ToolBar1);
    // The order of addWidget sets the order from left to right. Splitter1 takes the free width
    // between Stop and btmAbout, which pushes btmAbout to the right end.
    for (QWidget* w : {Splitter2, static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(btnSave),
                       static_cast<QWidget*>(ByteMode), static_cast<QWidget*>(Stop), Splitter1,
                       static_cast<QWidget*>(btmAbout)})
        ToolBar1->addWidget(w);

    auto* central = new QWidget(this);
    setCentralWidget(central);

    GroupBox1 = new QGroupBox(tr(" Управление "), central);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFixedWidth(137);
    GroupBox1->setMinimumHeight(313);
    cbMS = new QComboBox(GroupBox1);
    cbMS->setObjectName(QStringLiteral("cbMS"));
    // The selector is editable with NoInsert, so typed text never adds an entry. Typed names are
    // checked in cbMSEditingFinished instead.
    cbMS->setEditable(true);
    cbMS->setInsertPolicy(QComboBox::NoInsert);
    cbMS->setToolTip(tr("Выбор микросхемы"));
    for (const ChipType& chip : ChipCatalogue()) cbMS->addItem(chip.name);
    // The window starts with no chip and empty text. The signal connections below are made later,
    // so this reset calls no handler.
    cbMS->setCurrentIndex(-1);
    cbMS->setEditText(QString());
    lbInfo = new QLabel(GroupBox1);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setWordWrap(true);
    lbAddr = new QLabel(GroupBox1);
    lbAddr->setObjectName(QStringLiteral("lbAddr"));
    lbAddr->setWordWrap(true);
    btnTest = ChipButton("btnTest", tr("Тест"), tr("Проверить наличие Slave устройства на шине"),
                         QStyle::SP_DialogHelpButton, GroupBox1);
    btnWrite = ChipButton("btnWrite", tr("Запись"), tr("Записать загруженный дамп в EEPROM"),
                          QStyle::SP_ArrowDown, GroupBox1);
    btnRead = ChipButton("btnRead", tr("Чтение"), tr("Получить содержимое EEPROM"),
                         QStyle::SP_ArrowUp, GroupBox1);
    btnTestDump = ChipButton("btnTestDump", tr("Сравнить"),
                             tr("Сравнить содержимое загруженного дампа и EEPROM"),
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

    GroupBox2 = new QGroupBox(tr(" Действие "), central);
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

    // Row 0 holds the controls and the memo, and rows 1 and 2 span both columns. The stretch on
    // row 0 and column 1 gives the memo all the extra room.
    auto* grid = new QGridLayout(central);
    grid->addWidget(GroupBox1, 0, 0);
    grid->addWidget(Memo, 0, 1);
    grid->addWidget(GroupBox2, 1, 0, 1, 2);
    grid->addWidget(ProgressBar, 2, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(1, 1);

    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    // The three panels show where the adapter is, what kind it is, and its state. Only the first
    // two may shorten, and the third has stretch 1, so it takes the rest of the bar.
    const int widths[] = {100, 70, 50};
    for (int i = 0; i < 3; ++i) {
        // Panels widen for their text: the fonts here are wider than the
        // ones the widths were chosen for, and a clipped port name helps no
        // one. Where it is short of room the adapter's place and name give
        // way; its state is always read whole.
        StatusPanels[i] = new StatusPanel(widths[i], i < 2, statusBar());
        StatusPanels[i]->setObjectName(QStringLiteral("StatusBarPanel%1").arg(i));
        statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }

    // A pick from the list counts at once, typed text only once typing ends:
    // the list's inline completion would otherwise choose a chip per keystroke.
    connect(cbMS, &QComboBox::currentIndexChanged, this, &TfrmMain::cbMSChange);
    // lineEdit() is not null here, because the selector was made editable above.
    connect(cbMS->lineEdit(), &QLineEdit::editingFinished, this, &TfrmMain::cbMSEditingFinished);
    connect(Stop, &QToolButton::clicked, this, &TfrmMain::StopClick);
    connect(ByteMode, &QToolButton::toggled, this, [this](bool on) { session_.setByteMode(on); });
    connect(btnTest, &QPushButton::clicked, this, &TfrmMain::btnTestClick);
    connect(btnRead, &QPushButton::clicked, this, &TfrmMain::btnReadClick);
    connect(btnWrite, &QPushButton::clicked, this, &TfrmMain::btnWriteClick);
    connect(btnTestDump, &QPushButton::clicked, this, &TfrmMain::btnTestDumpClick);
    connect(btnOpen, &QToolButton::clicked, this, &TfrmMain::MOpenClick);
    connect(btnSave, &QToolButton::clicked, this, &TfrmMain::MSaveAsClick);
    connect(btmAbout, &QToolButton::clicked, this, &TfrmMain::btmAboutClick);

    // The initial size is fixed first, so the frame centred on the primary screen's available area
    // has the right size. Without a screen the window keeps its default position.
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
    // Show events can come again later; only the first one opens the session.
    if (shown_) return;
    shown_ = true;
    ui::Guard([this] { FormShow(); }, this);
}

void TfrmMain::FormShow() {
    // The session opens on the first show, not in the constructor. btnOpen stays disabled until
    // showChip reports a chip.
    session_.open();
    btnOpen->setEnabled(false);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The bus is mid-operation: it stops between cells, and the window closes after.
    if (!session_.requestClose()) {
        event->ignore();
        return;
    }
    // A close that goes through runs FormClose once, even if close() is called again, for instance
    // from readyToClose.
    if (!closed_) {
        closed_ = true;
        ui::Guard([this] { FormClose(); }, this);
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::FormClose() { session_.close(); }

void TfrmMain::showAdapter(const QString& where, const QString& kind, const QString& state) {
    StatusPanels[0]->setWhole(where);
    StatusPanels[1]->setWhole(kind);
    StatusPanels[2]->setWhole(state);
}

void TfrmMain::btmAboutClick() {
    ui::Guard([this] { frmAbout->exec(); }, this);
}

// ---- chip choice and operations

void TfrmMain::cbMSChange() {
    ui::Guard(
        [this] {
            // The buffer stays while a transfer works on it, whatever the
            // selector's focus going away does meanwhile.
            if (session_.running()) return;
            // currentIndex is -1 when the selector's text matches no entry. Any index outside the
            // catalogue is ignored.
            const int index = cbMS->currentIndex();
            if (index < 0 || index >= static_cast<int>(ChipCatalogue().size())) return;
            session_.chooseChip(ChipCatalogue()[static_cast<std::size_t>(index)].name);
        },
        this);
}

void TfrmMain::cbMSEditingFinished() {
    ui::Guard(
        [this] {
            if (session_.running()) return;
            const QString text = cbMS->currentText();
            // Ending an edit without changing the name chooses nothing, so the chip in use is left
            // as it is.
            if (text == session_.chipName()) return;
            // The selector never shows a chip other than the one in use.
            if (!session_.chooseChip(text)) cbMS->setEditText(session_.chipName());
        },
        this);
}

void TfrmMain::showChip(const QString& name, std::uint32_t cells, int addrBytes) {
    // A typed name moves the selector to its chip, which chooses nothing more.
    if (const int index = cbMS->findText(name, Qt::MatchExactly); index != cbMS->currentIndex()) {
        const QSignalBlocker quiet(cbMS);
        cbMS->setCurrentIndex(index);
    }
    // For example, a chip with 256 cells shows "256 байт".
    lbInfo->setText(tr("%1 байт").arg(cells));
    for (QWidget* b : {static_cast<QWidget*>(btnOpen), static_cast<QWidget*>(btnTest),
                       static_cast<QWidget*>(btnRead), static_cast<QWidget*>(btnWrite),
                       static_cast<QWidget*>(btnTestDump)})
        b->setEnabled(true);
    lbAddr->setText(tr("Адресация: %1 байтовая").arg(addrBytes));
}

void TfrmMain::StopClick() { session_.requestStop(); }

void TfrmMain::btnTestClick() {
    ui::Guard([this] { session_.startProbe(); }, this);
}

// Typing ends as a transfer starts, as a click that takes the focus ends it.
void TfrmMain::btnReadClick() {
    ui::Guard(
        [this] {
            cbMSEditingFinished();
            session_.startRead();
        },
        this);
}

void TfrmMain::btnWriteClick() {
    ui::Guard(
        [this] {
            cbMSEditingFinished();
            session_.startWrite();
        },
        this);
}

void TfrmMain::btnTestDumpClick() {
    ui::Guard(
        [this] {
            cbMSEditingFinished();
            session_.startCompare();
        },
        this);
}

// transferStarted and transferEnded both walk this array, and enabledBefore_ is matched to it by
// position, so the two walks must see the same order.
std::array<QWidget*, 9> TfrmMain::heldControls() const {
    return {cbMS, btnOpen, btnSave, ByteMode, btmAbout, btnTest, btnWrite, btnRead, btnTestDump};
}

// While an operation runs the window paints and takes the stop button (a
// probe, too short to stop, not even that); everything else waits, so that
// nothing changes the buffer or the bus meanwhile.
void TfrmMain::transferStarted(Operation operation) {
    // Keeping each control's previous state means one that was already disabled stays disabled
    // afterwards, such as btnOpen before any chip is chosen.
    enabledBefore_.clear();
    for (QWidget* w : heldControls()) {
        enabledBefore_.push_back(w->isEnabled());
        w->setEnabled(false);
    }
    Stop->setEnabled(operation != Operation::Probe);
}

void TfrmMain::transferEnded(Operation, const TransferOutcome&) {
    Stop->setEnabled(false);
    std::size_t i = 0;
    for (QWidget* w : heldControls()) w->setEnabled(enabledBefore_.at(i++));
    // Typing that the transfer cut short names no chip in use.
    if (cbMS->currentText() != session_.chipName()) cbMS->setEditText(session_.chipName());
    // The signal goes out only after the controls and the selector have been restored.
    emit transferFinished();
}

void TfrmMain::showProgressMaximum(int maximum) {
    // A new maximum also puts the bar back at zero for the operation that follows.
    ProgressBar->setMaximum(maximum);
    ProgressBar->setValue(0);
}

void TfrmMain::showProgress(int position) { ProgressBar->setValue(position); }

void TfrmMain::showAction(const QString& text) { lbReadByte->setText(text); }

// The session's reports, each in its own kind of box.
void TfrmMain::showNotice(const QString& text) { ui::MessageBox(this, text); }

void TfrmMain::showError(const QString& text, const QString& caption) {
    ui::MessageBox(this, text, ui::Icon::Error, ui::Ok, caption);
}

void TfrmMain::showInformation(const QString& text, const QString& caption) {
    ui::MessageBox(this, text, ui::Icon::Information, ui::Ok, caption);
}

bool TfrmMain::askYesNo(const QString& text, const QString& caption) {
    // DefaultNo makes Enter answer No. The method returns true only when the answer is Yes.
    return ui::MessageBox(this, text, ui::Icon::Warning, ui::Yes | ui::No | ui::DefaultNo,
                          caption) == ui::Yes;
}

// ---- dump buffer and files

void TfrmMain::VisibleArray() {
    // When the session holds no buffer the memo is left unchanged.
    if (const auto& buffer = session_.buffer()) Memo->setPlainText(HexViewText(*buffer));
}

void TfrmMain::MOpenClick() {
    ui::Guard(
        [this] {
            // Loading needs a chip whose parameters are in use, so an empty selector or an
            // unchosen chip opens no dialog.
            if (cbMS->currentText().isEmpty() || !session_.chipChosen()) return;
            const auto path = ui::GetOpenFileName(this, OpenDialog());
            if (path) session_.loadFile(*path);
        },
        this);
}

void TfrmMain::MSaveAsClick() {
    ui::Guard(
        [this] {
            // With nothing to save, no dialog appears.
            if (!session_.hasDataToSave()) return;
            const auto path = ui::GetSaveFileName(this, SaveDialog());
            if (path) session_.saveFile(*path);
        },
        this);
}

}  // namespace eeprog
