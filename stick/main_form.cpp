/*
 * Builds the main window's menus, tool buttons, picture grid and listing, and routes each user
 * action either to the picture or to the stick session. Picture edits change picture_, then
 * repaint the grid and rebuild the listing; transfer, settings and sweep commands go to the
 * session, which reports back through this window's view methods. Most handlers run inside
 * ui::Guard with this window. The session starts on the first activation or first show, whichever
 * comes first, and closing or destroying the window closes it.
 */
#include "main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app_shell.h"
#include "config_dialog.h"
#include "delay_test_form.h"
#include "dialogs.h"
#include "picture_file.h"
#include "picture_grid.h"

namespace veltrope {

namespace {

QPushButton* ToolButton(QToolBar* bar, const char* name, const QString& text, int width,
                        const QString& hint) {
    auto* b = new QPushButton(text, bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedSize(width, 22);
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

QAction* MenuItem(QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QFrame* Panel(const char* name) {
    auto* panel = new QFrame;
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    return panel;
}

ui::FileDialogRequest PictureFileRequest(bool save) {
    ui::FileDialogRequest r;
    r.filter = PictureFileFilter();
    r.defaultExtension = QString::fromLatin1(kPictureFileExtension);
    r.confirmOverwrite = !save;  // the save dialog replaces without asking
    return r;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Veltrope"));
    setGeometry(222, 119, 1036, 750);
    buildLayout();
    // Both modal windows exist for the whole run and are shown when asked for.
    DelayTestForm = new TDelayTestForm(session_, this);
    ConfigDlgForm = new TConfigDlgForm(this);
}

// Close runs here as well as from closeEvent, so a window destroyed without ever being closed
// still closes the session.
TMainForm::~TMainForm() { session_.Close(); }

void TMainForm::buildLayout() {
    QMenuBar* menu = menuBar();
    menu->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* file = menu->addMenu(tr("Файл"));
    FileOpen = MenuItem(file, "FileOpen", tr("Загрузить..."));
    FileSave = MenuItem(file, "FileSave", tr("Сохранить..."));
    file->addSeparator();
    WriteEEProm = MenuItem(file, "WriteEEProm", tr("Загрузить в контроллер"));
    ReadEEProm = MenuItem(file, "ReadEEProm", tr("Прочитать из контроллера"));
    // A transfer may wait for the controller as long as the port's time-outs
    // allow (a read of the stick's own sending, without limit); these end it.
    CancelWrite = MenuItem(file, "CancelWrite", tr("Прервать запись"));
    // Both cancel items start disabled; showTransfers enables each one only while the session
    // reports that kind of transfer running.
    CancelWrite->setEnabled(false);
    CancelRead = MenuItem(file, "CancelRead", tr("Прервать чтение"));
    CancelRead->setEnabled(false);
    file->addSeparator();
    Exit = MenuItem(file, "Exit", tr("Закрыть"));
    QMenu* port = menu->addMenu(tr("COM порт"));
    ChangeSettingsFile = MenuItem(port, "ChangeSettingsFile", tr("Изменить настройки"));

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setFixedHeight(29);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->layout()->setSpacing(0);
    bar->layout()->setContentsMargins(0, 0, 0, 0);
    // The captions were laid out for a small, narrow face; in Qt's larger
    // default they would not fit the fixed button widths.
    bar->setStyleSheet(
        QStringLiteral("QToolBar { spacing: 0px; padding: 0px; border: 0px; }"
                       "QPushButton { padding: 0px 1px; font-size: 10px; }"));
    addToolBar(Qt::TopToolBarArea, bar);
    ClearAll = ToolButton(bar, "ClearAll", tr("Погасить все"), 75, tr("Гасит все пиксели"));
    SetAll = ToolButton(bar, "SetAll", tr("Зажечь все"), 75, tr("Зажигажет все пиксели"));
    ShiftLeft =
        ToolButton(bar, "ShiftLeft", QStringLiteral("<<"), 75, tr("Сдвигает картинку в лево"));
    ShiftRight =
        ToolButton(bar, "ShiftRight", QStringLiteral(">>"), 75, tr("Сдвигает картинку вправо"));
    TestScansion = ToolButton(bar, "TestScansion", tr("Измерить время развертки"), 163,
                              tr("Измеряет константу задержки для развертки"));

    QFrame* panel1 = Panel("Panel1");
    ScrollBox1 = new QScrollArea(panel1);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    BitShapes = new PictureGrid(picture_);
    BitShapes->setObjectName(QStringLiteral("BitShapes"));
    ScrollBox1->setWidget(BitShapes);
    panel1->layout()->addWidget(ScrollBox1);

    QFrame* panel2 = Panel("Panel2");
    ListBox1 = new QListWidget(panel2);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    panel2->layout()->addWidget(ListBox1);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(panel1);
    Splitter1->addWidget(panel2);
    // The upper panel keeps its height when the window grows; the list takes the rest.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The list gets the rest of the 750-pixel window height, 469 pixels, below the 281-pixel
    // picture panel.
    Splitter1->setSizes({281, 750 - 281});
    setCentralWidget(Splitter1);

    // Says what a transfer does while the log may be still, and how it ended.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);

    // Each signal is routed through a lambda to the public handler of the same action.
    connect(BitShapes, &PictureGrid::squarePressed, this,
            [this](int row, int column) { BitShapeMouseDown(row, column); });
    connect(ClearAll, &QPushButton::clicked, this, [this] { ClearAllClick(); });
    connect(SetAll, &QPushButton::clicked, this, [this] { SetAllClick(); });
    connect(ShiftLeft, &QPushButton::clicked, this, [this] { ShiftLeftClick(); });
    connect(ShiftRight, &QPushButton::clicked, this, [this] { ShiftRightClick(); });
    connect(TestScansion, &QPushButton::clicked, this, [this] { TestScansionClick(); });
    connect(FileOpen, &QAction::triggered, this, [this] { FileOpenClick(); });
    connect(FileSave, &QAction::triggered, this, [this] { FileSaveClick(); });
    connect(WriteEEProm, &QAction::triggered, this, [this] { WriteEEPromClick(); });
    connect(ReadEEProm, &QAction::triggered, this, [this] { ReadEEPromClick(); });
    connect(CancelWrite, &QAction::triggered, this, [this] { CancelWriteClick(); });
    connect(CancelRead, &QAction::triggered, this, [this] { CancelReadClick(); });
    connect(Exit, &QAction::triggered, this, [this] { ExitClick(); });
    connect(ChangeSettingsFile, &QAction::triggered, this, [this] { ChangeSettingsFileClick(); });
}

// ---- picture

std::uint8_t TMainForm::GetColumn(int column) const { return picture_.GetColumn(column); }

void TMainForm::SetColumn(int value, int column) {
    picture_.SetColumn(value, column);
    // Repaints only this column's strip over the grid's full height; e.g. column 100 starts at x =
    // 727 (73 columns of 7 pixels, then 27 of 8) and is 8 pixels wide.
    BitShapes->update(ColumnLeft(column), 0, ColumnWidth(column), kGridHeight);
}

void TMainForm::ShowPicture() {
    ListBox1->clear();
    ListBox1->addItems(PictureListing(picture_));
}

void TMainForm::pictureChanged() {
    BitShapes->update();
    ShowPicture();
}

void TMainForm::BitShapeMouseDown(int row, int column) {
    ui::Guard(
        [&] {
            picture_.toggle(row, column);
            // A toggle changes one bit, so only the clicked square is repainted, but the listing
            // line holding that byte changes too and the listing is rebuilt.
            BitShapes->update(SquareRect(row, column));
            ShowPicture();
        },
        this);
}

void TMainForm::ClearAllClick() {
    ui::Guard(
        [this] {
            picture_.clearAll();
            pictureChanged();
        },
        this);
}

void TMainForm::SetAllClick() {
    ui::Guard(
        [this] {
            picture_.setAll();
            pictureChanged();
        },
        this);
}

void TMainForm::ShiftLeftClick() {
    ui::Guard(
        [this] {
            picture_.shiftLeft();
            pictureChanged();
        },
        this);
}

void TMainForm::ShiftRightClick() {
    ui::Guard(
        [this] {
            picture_.shiftRight();
            pictureChanged();
        },
        this);
}

// ---- picture file

void TMainForm::FileOpenClick() {
    ui::Guard(
        [this] {
            const auto path = ui::GetOpenFileName(this, PictureFileRequest(false));
            if (!path) return;
            // The file is read into a copy, so a throwing load leaves picture_ untouched. A file
            // shorter than 255 bytes sets only its leading columns; the rest keep their current
            // values.
            Picture loaded = picture_;
            LoadPictureFile(*path, loaded);
            picture_ = loaded;
            BitShapes->update();
            // The title shows the path of the last loaded file.
            setWindowTitle(*path);
            ShowPicture();
        },
        this);
}

void TMainForm::FileSaveClick() {
    ui::Guard(
        [this] {
            const auto path = ui::GetSaveFileName(this, PictureFileRequest(true));
            if (!path) return;
            // Only the 255 column bytes are written; the window and the title stay as they are.
            SavePictureFile(*path, picture_);
        },
        this);
}

// ---- controller transfer

void TMainForm::WriteEEPromClick() {
    ui::Guard([this] { session_.WritePicture(); }, this);
}

void TMainForm::CancelWriteClick() { session_.CancelWrite(); }

void TMainForm::ReadEEPromClick() {
    ui::Guard([this] { session_.ReadPicture(); }, this);
}

void TMainForm::CancelReadClick() { session_.CancelRead(); }

// ---- sweep time window

void TMainForm::TestScansionClick() {
    ui::Guard(
        [this] {
            // Without a ready channel the sweep window does not open.
            if (!session_.ChannelReady()) return;
            // exec() shows the dialog modally; its own show and hide events start and stop its
            // polling.
            DelayTestForm->exec();
        },
        this);
}

// ---- port settings

void TMainForm::ChangeSettingsFileClick() {
    ui::Guard([this] { session_.ChangeSettings(); }, this);
}

// ---- start-up and close

bool TMainForm::event(QEvent* event) {
    // Every activation before the session has started tries to start it.
    if (event->type() == QEvent::WindowActivate && !session_.started()) FormActivate();
    return QMainWindow::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Not every platform activates a shown window; the first show counts as
    // the first activation, once the window is up.
    if (!session_.started()) QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TMainForm::FormActivate() {
    // Both event() and the deferred call from showEvent reach here, so the check keeps the session
    // from being started twice.
    if (session_.started()) return;
    ui::Guard([this] { session_.Start(); }, this);
}

// Exit goes through close(), so it takes the same closeEvent path as the window's own close
// button.
void TMainForm::ExitClick() { close(); }

void TMainForm::closeEvent(QCloseEvent* event) {
    // The session is closed before the base handler runs; the event is never ignored here, so
    // closing cannot be refused.
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainForm::FormClose() { session_.Close(); }

}  // namespace veltrope
