/*
 * Drives the Veltrope main window against a simulated stick controller on COM1 and checks what a
 * user would see: the picture, the hex listing and log, the status bar, the recorded message
 * boxes, and the bytes the controller received. Each test calls start(), then triggers actions or
 * clicks buttons. A modal dialog is answered by a handler queued with modals.onNext before the
 * action that opens it. Work that must happen while a blocking read, write or sweep window runs is
 * scheduled with After, When or Rescue, since the triggering call returns only when the transfer
 * or window ends. Parameterised suites repeat a test over unusable ports, address wraps and silent
 * controllers.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "com_port.h"
#include "config_dialog.h"
#include "controller_texts.h"
#include "delay_test_form.h"
#include "fake_line_layer.h"
#include "picture_grid.h"
#include "spin_edit.h"
#include "veltrope_rig.h"

namespace veltrope::testing_rig {
namespace {

// Every channel error the window shows begins with this prefix. Tests append SystemText(code) so
// the errno behind the failure is checked as well.
const QString kChannelError = QStringLiteral("Ошибка при операции с COM-портом, GetLastError: ");

// Builds the same system text the window embeds in its channel error, decoded from the local 8-bit
// encoding, so a startsWith check covers the errno's own wording.
QString SystemText(int code) {
    return QString::fromLocal8Bit(serial::SystemErrorText(static_cast<serial::DWORD>(code)));
}

// ---- start-up and close

TEST_F(MainWindowTest, StartsWithDefaultsOnCom1AndAnEmptyList) {
    start();
    EXPECT_EQ(form->windowTitle(), "Veltrope");
    EXPECT_EQ(form->size(), QSize(1036, 750));
    EXPECT_NE(form->channel(), nullptr);
    EXPECT_EQ(form->settings().portName, "COM1");
    EXPECT_EQ(form->settings().dcb.BaudRate, 9600u);
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
    // The tooltip is compared character for character, so any change to the window's Russian texts
    // must be made here too.
    EXPECT_EQ(control<QPushButton>("SetAll")->toolTip(), "Зажигажет все пиксели");
}

TEST_F(MainWindowTest, ClosingTheWindowClosesTheChannel) {
    // Both ways of closing are run. Each pass starts a fresh window and destroys it at the end, so
    // the second pass does not inherit the first one's channel.
    for (const char* how : {"Exit", "close button"}) {
        start();
        ASSERT_NE(form->channel(), nullptr);
        if (QString(how) == "Exit")
            action("Exit")->trigger();
        else
            form->close();
        EXPECT_FALSE(form->isVisible()) << how;
        EXPECT_EQ(form->channel(), nullptr) << how;
        // The port is free again.
        const PortSettings s = DefaultPortSettings();
        // A new TComPort with default settings is opened on the very device the window used. Not
        // throwing here is the sign that closing the window released the port.
        EXPECT_NO_THROW(TComPort(QString::fromStdString(stick.portPath()), s.dcb, s.timeouts))
            << how;
        // Destroys the window before the next pass calls start() again.
        form.reset();
    }
}

// Parameter for StartWithoutCom1: a name used in the test's name and the errno that the channel
// error must name.
struct UnusablePort {
    const char* what;
    int code;
};
// Lets gtest print the case by its name rather than as raw bytes.
void PrintTo(const UnusablePort& p, std::ostream* os) { *os << p.what; }

class StartWithoutCom1 : public MainWindowTest,
                         public ::testing::WithParamInterface<UnusablePort> {};

TEST_P(StartWithoutCom1, ShowsTheChannelErrorOnceAndEverythingElseStillWorks) {
    // Stays INVALID_HANDLE_VALUE in the missing case. In the busy case the test opens the device
    // itself, so the window finds it taken.
    serial::HANDLE holder = serial::INVALID_HANDLE_VALUE;
    // ENOENT is produced by pointing COM1 at a path that does not exist. EBUSY is produced by
    // holding the real device open.
    if (GetParam().code == ENOENT) {
        stick.pointComAt("/dev/veltrope-missing");
    } else {
        holder = serial::CreateFileA(stick.portPath().c_str());
        ASSERT_NE(holder, serial::INVALID_HANDLE_VALUE);
    }
    start();
    // The channel error comes up after start() returns, so the test waits for it instead of
    // checking at once.
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return !dialogs.messages().isEmpty(); }, "the channel error"));
    // Exactly one box: the failure is reported once, not again by later steps.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(kChannelError + SystemText(GetParam().code)))
        << dialogs.messages()[0].toStdString();
    EXPECT_EQ(form->channel(), nullptr);

    // The grid and the file commands work without a channel.
    QTest::mousePress(control<PictureGrid>("BitShapes"), Qt::LeftButton, {}, QPoint(3, 25));
    // y = 25 lies in row 0, which spans y 20 to 39, and x = 3 lies in column 0. Column 0 becomes
    // 0x01, and the listing starts with "01 ".
    EXPECT_EQ(list().value(0).left(3), "01 ");
    QTemporaryDir dir;
    // Queues the path the next file dialog will return.
    dialogs.answerFile(dir.filePath("p.bin"));
    action("FileSave")->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath("p.bin")));

    // And the settings command opens the port once it is usable.
    if (holder) serial::CloseHandle(holder);
    // Points COM1 back at the simulated controller, so the settings dialog's OK can open it.
    stick.pointComBack();
    // Queued before the action. The dialog opens modally and OKBtnClick accepts it, which reopens
    // the port.
    modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) { d.OKBtnClick(); });
    action("ChangeSettingsFile")->trigger();
    EXPECT_NE(form->channel(), nullptr);
    // Still one message: the successful reopen added no box.
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// Each case is named by its what field, so the tests appear as …/missing and …/busy.
INSTANTIATE_TEST_SUITE_P(Ports, StartWithoutCom1,
                         ::testing::Values(UnusablePort{"missing", ENOENT},
                                           UnusablePort{"busy", EBUSY}),
                         [](const auto& info) { return std::string(info.param.what); });

// ---- picture editing through the grid and the toolbar

TEST_F(MainWindowTest, AnyMouseButtonTogglesAndEveryPressCounts) {
    start();
    auto* grid = control<PictureGrid>("BitShapes");
    // SquareRect takes row, then column. Row 7 is bit 7, so a press here sets column 0 to 0x80.
    const QPoint bottomOfColumn0 = SquareRect(7, 0).center();
    QTest::mousePress(grid, Qt::LeftButton, {}, bottomOfColumn0);
    EXPECT_EQ(form->GetColumn(0), 0x80);
    // The listing shows each column as two lowercase hex digits followed by a space.
    EXPECT_EQ(list().value(0).left(6), "80 00 ");
    // Any button toggles. The right button turns the same square off again.
    QTest::mousePress(grid, Qt::RightButton, {}, bottomOfColumn0);
    EXPECT_EQ(form->GetColumn(0), 0x00);
    // The top-left corner pixel still belongs to the square, so the middle button lights row 0 of
    // column 0.
    QTest::mousePress(grid, Qt::MiddleButton, {}, SquareRect(0, 0).topLeft());
    EXPECT_EQ(list().value(0).left(3), "01 ");

    // Column 73 spans x = 511 to 518; the strip above row 0 is no square.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(511, 25));
    // x = 518 is the last pixel of column 73's 8-pixel square, and y = 45 is row 1. Together with
    // the press at 511,25 this makes column 73 equal 0x03.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(518, 45));
    // x = 519 is already column 74, and y = 65 is row 2, giving 0x04.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(519, 65));
    // y = 10 is in the strip above row 0, so column 14 (x 98 to 105 here) stays 0.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(form->GetColumn(73), 0x03);
    EXPECT_EQ(form->GetColumn(74), 0x04);
    EXPECT_EQ(form->GetColumn(14), 0x00);
}

// A mouse's double click reaches a widget as press, release, double click,
// release: the second press comes only as the double click.
class GridClicks : public MainWindowTest {
protected:
    // Starts the window for every GridClicks test and keeps the grid pointer. An ASSERT here stops
    // the test before any click is sent to a null grid.
    void SetUp() override {
        MainWindowTest::SetUp();
        start();
        grid = form->findChild<PictureGrid*>("BitShapes");
        ASSERT_NE(grid, nullptr);
    }
    void send(QEvent::Type type, QPoint at, Qt::MouseButton button) {
        // Qt reports the buttons held after the event: none after a release, otherwise the button
        // itself.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        // sendEvent delivers at once and skips the window system's double-click detection, so the
        // test decides which press is the double click.
        QMouseEvent event(type, at, grid->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(grid, &event);
    }
    // Two clicks in quick succession, the second as a double click.
    void quickClicks(QPoint first, QPoint second, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, first, button);
        send(QEvent::MouseButtonRelease, first, button);
        // The second press arrives only as a double-click event, as it does from a real mouse, so
        // the grid must toggle on it as well.
        send(QEvent::MouseButtonDblClick, second, button);
        send(QEvent::MouseButtonRelease, second, button);
    }
    // The same through the window system, which decides itself that the
    // second press is a double click.
    void quickClicksAsInput(QPoint first, QPoint second) {
        QWindow* window = form->windowHandle();
        ASSERT_NE(window, nullptr);
        // Starts well past QTest's last timestamp, so these presses are not paired with an earlier
        // click. Within the pair the events are 1 ms apart, which keeps the second press inside
        // the double-click interval.
        int t = QTest::lastMouseTimestamp + 10 * QTest::mouseDoubleClickInterval;
        for (const QPoint at : {first, second}) {
            // qt_handleMouseEvent takes window coordinates, so the grid point is mapped into the
            // form first.
            const QPoint local = grid->mapTo(form.get(), at);
            const QPointF global = window->mapToGlobal(local);
            // Feeds the press in as native input. Qt itself then turns the second press into a
            // double click.
            qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, ++t);
            qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, ++t);
        }
        // Moves QTest's clock past these events, so a later QTest click is not read as a double
        // click with them.
        QTest::lastMouseTimestamp = t + 10 * QTest::mouseDoubleClickInterval;
        // The injected input is queued, so it is processed before the test reads the picture.
        QCoreApplication::processEvents();
    }
    PictureGrid* grid = nullptr;
};

TEST_F(GridClicks, DoubleClickTogglesTwiceAndLeavesTheSquareAsItWas) {
    // Row 3 is bit 3, which is the 0x08 used below.
    const QPoint square = SquareRect(3, 5).center();
    quickClicks(square, square);
    // Two toggles of the same square cancel out.
    EXPECT_EQ(form->GetColumn(5), 0x00);
    // SetColumn takes the value first, then the column.
    form->SetColumn(0x08, 5);
    quickClicks(square, square, Qt::RightButton);
    // Off and on again leaves the preset bit as it was.
    EXPECT_EQ(form->GetColumn(5), 0x08);
    quickClicksAsInput(square, square);
    EXPECT_EQ(form->GetColumn(5), 0x08);
}

TEST_F(GridClicks, QuickClicksOnNeighbouringSquaresLightBoth) {
    // Near the shared edge of columns 0 and 1, as a quickly drawn line passes it.
    quickClicks(QPoint(5, 25), QPoint(8, 25));
    // x = 5 falls in column 0 and x = 8 in column 1. The double click lands on a different square
    // and lights it, instead of undoing the first.
    EXPECT_EQ(form->GetColumn(0), 0x01);
    EXPECT_EQ(form->GetColumn(1), 0x01);
    EXPECT_EQ(list().value(0).left(9), "01 01 00 ");
    quickClicksAsInput(QPoint(12, 45), QPoint(15, 45));  // columns 1 and 2, row 1
    // Column 1 already had bit 0. Row 1 adds bit 1, giving 0x03, while column 2 gets only 0x02.
    EXPECT_EQ(form->GetColumn(1), 0x03);
    EXPECT_EQ(form->GetColumn(2), 0x02);
}

TEST_F(MainWindowTest, SquaresShowTheirStateInRedOrGrayWithABlackOutline) {
    start();
    form->SetColumn(0x01, 73);
    auto* grid = control<PictureGrid>("BitShapes");
    const QImage image = grid->grab().toImage();
    const QRect lit = SquareRect(0, 73), unlit = SquareRect(1, 73);
    // Row 0 of column 73 is 8 by 20 pixels at 511,20. The other grid tests rely on this geometry.
    EXPECT_EQ(lit, QRect(511, 20, 8, 20));
    EXPECT_EQ(image.pixelColor(lit.center()), kLitColor);
    EXPECT_EQ(image.pixelColor(unlit.center()), kUnlitColor);
    // The outline is the square's edge pixels. One pixel in, the fill colour begins.
    EXPECT_EQ(image.pixelColor(lit.topLeft()), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(lit.bottomRight()), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(lit.topLeft() + QPoint(1, 1)), kLitColor);
    // Not every column is as wide as column 73: column 219 is 10 pixels wide.
    EXPECT_EQ(SquareRect(0, 219).width(), 10);
    EXPECT_EQ(grid->size(), QSize(2112, 180));
}

TEST_F(MainWindowTest, ToolbarCommandsRewriteTheListing) {
    start();
    QTest::mouseClick(control<QPushButton>("SetAll"), Qt::LeftButton);
    // 255 columns at 16 per line make 16 lines, the last holding 15 entries (15·16 + 15 = 255).
    EXPECT_EQ(list().size(), 16);
    EXPECT_EQ(list()[15], QString("ff ").repeated(15));
    // ShiftRight moves every column one place up and empties column 0.
    QTest::mouseClick(control<QPushButton>("ShiftRight"), Qt::LeftButton);
    EXPECT_EQ(list()[0].left(6), "00 ff ");
    QTest::mouseClick(control<QPushButton>("ShiftLeft"), Qt::LeftButton);
    // ShiftLeft restores column 0. The old column 254 was pushed out by the right shift, so the
    // end now reads 00.
    EXPECT_EQ(list()[0].left(6), "ff ff ");
    EXPECT_EQ(list()[15].right(6), "ff 00 ");
    QTest::mouseClick(control<QPushButton>("ShiftLeft"), Qt::LeftButton);
    // A second ShiftLeft also empties column 253.
    EXPECT_EQ(list()[15].right(6), "00 00 ");
    QTest::mouseClick(control<QPushButton>("ClearAll"), Qt::LeftButton);
    EXPECT_EQ(list()[0], QString("00 ").repeated(16));
}

// ---- picture file

TEST_F(MainWindowTest, SavedPictureLoadsBackAndSetsTheCaption) {
    start();
    QTemporaryDir dir;
    form->SetColumn(0x5A, 0);
    form->SetColumn(0xC3, 254);
    const Picture saved = form->picture();
    // The answer has no extension. Loading pic.bin below finds the picture only if the save added
    // ".bin".
    dialogs.answerFile(dir.filePath("pic"));  // typed without extension
    action("FileSave")->trigger();
    EXPECT_EQ(form->windowTitle(), "Veltrope");
    // Saving changes neither the caption nor the listing.
    EXPECT_TRUE(list().isEmpty());
    const ui::RecordingDialogs::Shown& save = dialogs.shown().back();
    EXPECT_EQ(save.kind, ui::RecordingDialogs::Kind::Save);
    // The filter is given as description|pattern pairs.
    EXPECT_EQ(save.request.filter, "Двоичные файлы PonyProg(*.bin)|*.bin|Все файлы (*.*)|*.*");
    EXPECT_EQ(save.request.defaultExtension, "bin");
    EXPECT_FALSE(save.request.confirmOverwrite);

    QTest::mouseClick(control<QPushButton>("ClearAll"), Qt::LeftButton);
    dialogs.answerFile(dir.filePath("pic.bin"));
    action("FileOpen")->trigger();
    EXPECT_EQ(form->picture(), saved);
    // A successful open puts the file's full path in the caption.
    EXPECT_EQ(form->windowTitle(), dir.filePath("pic.bin"));
    EXPECT_EQ(list()[0].left(6), "5a 00 ");
}

TEST_F(MainWindowTest, UnloadableFileShowsTheErrorAndKeepsPictureCaptionAndListing) {
    start();
    QTemporaryDir dir;
    form->SetColumn(0x11, 3);
    // The shift moves the 0x11 from column 3 to column 4. The failed open must leave it there.
    QTest::mouseClick(control<QPushButton>("ShiftRight"), Qt::LeftButton);
    const QStringList listing = list();
    // A directory is given as the file, which cannot be loaded.
    dialogs.answerFile(dir.path());  // a directory
    action("FileOpen")->trigger();
    // The message text is compared verbatim, and its icon is checked to be the error one.
    EXPECT_EQ(dialogs.messages(), QStringList{"Cannot open file " + dir.path()});
    EXPECT_EQ(dialogs.shown().back().icon, ui::Icon::Error);
    EXPECT_EQ(form->GetColumn(4), 0x11);
    EXPECT_EQ(form->windowTitle(), "Veltrope");
    EXPECT_EQ(list(), listing);
    // No answer is queued, so the dialog is cancelled and no further box appears.
    action("FileOpen")->trigger();  // cancelled: nothing happens
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// ---- writing to the controller

TEST_F(MainWindowTest, WriteSendsEveryColumnAndLogsEachAnswer) {
    start();
    patientReads();
    // Each column gets a distinct value. Every c below 255 XOR 0x5A stays below 256.
    for (int c = 0; c < kColumns; ++c) form->SetColumn(c ^ 0x5A, c);
    action("WriteEEProm")->trigger();
    const QStringList log = list();
    // One log line per column: "Адрес: AA: VV" with the address the controller answered and the
    // value, both in uppercase hex.
    ASSERT_EQ(log.size(), 255);
    EXPECT_EQ(log[0], "Адрес: 00: 5A");
    // 254 ^ 0x5A is 0xA4, so the last line reads "Адрес: FE: A4".
    EXPECT_EQ(log[254], "Адрес: FE: " + QString("%1").arg(254 ^ 0x5A, 2, 16, QChar('0')).toUpper());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(stick.received().size(), 255u);
    stick.onDevice([](devices::StickDevice& s) {
        // An ASSERT in this lambda leaves only the lambda, and it runs on the device's side via
        // onDevice.
        for (int c = 0; c < kColumns; ++c) ASSERT_EQ(s.stored(c), (c ^ 0x5A) & 0xFF) << c;
    });
}

// Case for WriteWithSync: the highest address before the controller's counter returns to 0, and
// how many extra sends of column 0 that takes.
struct SyncCase {
    const char* what;
    std::uint8_t wrapAfter;
    std::size_t resends;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.what; }

class WriteWithSync : public MainWindowTest, public ::testing::WithParamInterface<SyncCase> {};

// The counter starts at 5, so column 0 is answered at 05 and the window resynchronises by
// resending column 0. With a wrap after FE, the resends are answered at 06 to FE (249 sends) and
// then at 00, for 250 in all. A wrap after FF adds one more, for 251.
TEST_P(WriteWithSync, ResendsColumnZeroUntilTheControllerIsAtAddressZero) {
    start();
    patientReads();
    form->SetColumn(0x3C, 0);
    form->SetColumn(0x01, 1);
    stick.onDevice([](devices::StickDevice& s) {
        s.setNextAddress(5);
        s.setWrapAfter(GetParam().wrapAfter);
    });
    action("WriteEEProm")->trigger();
    // One box before the synchronisation and one after it.
    EXPECT_EQ(dialogs.messages(),
              (QStringList{"Будет проведена попытка синхронизации адреса записи EEProm",
                           "Синхронизация адреса записи EEProm выполнена"}));
    const QStringList log = list();
    // The log holds the misplaced answer, the "address set to 0" line, column 0 at 00, and 254
    // further columns. The resends in between are not logged.
    ASSERT_EQ(log.size(), 3 + 254);
    EXPECT_EQ(log[0], "Адрес: 05: 3C");
    EXPECT_EQ(log[1], "Адрес установлен на 0");
    EXPECT_EQ(log[2], "Адрес: 00: 3C");
    EXPECT_EQ(log[3], "Адрес: 01: 01");
    const std::vector<std::uint8_t> sent = stick.received();
    ASSERT_EQ(sent.size(), 1 + GetParam().resends + 254);
    // The first send plus every resend all carry column 0's value, 0x3C.
    for (std::size_t i = 0; i <= GetParam().resends; ++i) ASSERT_EQ(sent[i], 0x3C) << i;
    EXPECT_EQ(sent[GetParam().resends + 1], 0x01);
}

INSTANTIATE_TEST_SUITE_P(Wraps, WriteWithSync,
                         ::testing::Values(SyncCase{"after_FE", 0xFE, 250},
                                           SyncCase{"after_FF", 0xFF, 251}),
                         [](const auto& info) { return std::string(info.param.what); });

// Case for WriteToSilentController: how many columns the controller answers before it falls
// silent, and the log's expected last line.
struct SilenceCase {
    int answered;
    const char* lastLine;
};
void PrintTo(const SilenceCase& c, std::ostream* os) { *os << "answers " << c.answered; }

class WriteToSilentController : public MainWindowTest,
                                public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(WriteToSilentController, LogsTheFirstUnansweredColumnAndStops) {
    start();
    patientReads();
    stick.onDevice([](devices::StickDevice& s) { s.setAnswerLimit(GetParam().answered); });
    action("WriteEEProm")->trigger();
    const QStringList log = list();
    // One line per answered column, plus the error line for the first unanswered one.
    ASSERT_EQ(log.size(), GetParam().answered + 1);
    EXPECT_EQ(log.back(), GetParam().lastLine);
    // The unanswered column was still sent, which makes answered + 1 bytes.
    EXPECT_EQ(stick.received().size(), static_cast<std::size_t>(GetParam().answered + 1));
    // The failure is said in a box and in the status bar, and its line is in view.
    ASSERT_EQ(dialogs.messages(), QStringList{UnansweredWriteText(GetParam().answered)});
    EXPECT_EQ(dialogs.shown().at(0).icon, ui::Icon::Error);
    EXPECT_EQ(status(), QStringLiteral("Запись не выполнена: записано столбцов %1 из 255")
                            .arg(GetParam().answered));
    EXPECT_TRUE(lastLineShown());
}

// 42 is 0x2A, which is why that case's line names address 2A.
INSTANTIATE_TEST_SUITE_P(Stops, WriteToSilentController,
                         ::testing::Values(SilenceCase{0, "Ошибка записи по адресу:00"},
                                           SilenceCase{42, "Ошибка записи по адресу:2A"}),
                         [](const auto& info) {
                             return "after" + std::to_string(info.param.answered);
                         });

TEST_F(MainWindowTest, WriteOnAVanishedDeviceShowsTheChannelErrorAndKeepsTheWindow) {
    start();
    stick.unplug();
    action("WriteEEProm")->trigger();
    // One channel error box, and the window stays open.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(kChannelError));
    QTest::mouseClick(control<QPushButton>("SetAll"), Qt::LeftButton);
    // Editing still works afterwards: SetAll fills the 16-line listing.
    EXPECT_EQ(list().size(), 16);
}

// A pulled adapter: the first command to meet it says that the port was lost,
// once; the next one opens the port again, and says only that it is not open
// while the adapter is still out.
TEST_F(MainWindowTest, LostPortIsReportedOnceAndOpenedAgainByTheNextCommand) {
    start();
    patientReads();
    stick.unplug();
    action("WriteEEProm")->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    // A device that vanished is reported with EIO and the words "COM1 lost".
    EXPECT_TRUE(dialogs.messages()[0].startsWith(kChannelError + SystemText(EIO)))
        << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains("COM-порт COM1 потерян"));
    // After the loss the window holds no channel.
    EXPECT_EQ(form->channel(), nullptr);

    dialogs.clear();
    action("WriteEEProm")->trigger();
    action("ReadEEProm")->trigger();
    // Both later commands try COM1 again, which still leads nowhere, and each shows only "not
    // open".
    EXPECT_EQ(dialogs.messages(), QStringList(2, "COM-порт не открыт"));

    // Plugged in again: the same name leads to the device, and the command just works.
    auto replugged = MakeStick();
    // A new simulated controller is put behind the name COM1, as a replugged adapter would be.
    stick.pointComAt(replugged->portPath());
    dialogs.clear();
    action("WriteEEProm")->trigger();
    // The write reopens COM1 by name and completes without any box.
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(list().size(), 255);
    EXPECT_EQ(replugged->received().size(), 255u);
    EXPECT_NE(form->channel(), nullptr);
}

TEST_F(MainWindowTest, PortLostDuringAReadEndsItOnceAndTheSweepWindowOpensItAgain) {
    start();
    patientReads();
    // The device goes away 100 ms into the read, while it waits for the controller.
    After(100, [&] { stick.unplug(); });
    action("ReadEEProm")->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("COM-порт COM1 потерян"));
    // The read has ended, and only one box was shown for it.
    EXPECT_FALSE(form->readRunning());

    auto replugged = MakeStick();
    stick.pointComAt(replugged->portPath());
    QStringList lines;
    // The sweep window reopens the port. The replugged controller's sweep showing up as a line
    // proves that the window reads from the new device.
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        replugged->command("sweep 4660");
        auto* box = w.findChild<QListWidget*>("ListBox1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return box->count() == 1; }, 5000));
        lines << box->item(0)->text();
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    // 4660 is shown with its hex form, 1234.
    EXPECT_EQ(lines, QStringList{"Длительность развертки: 4660 (1234)"});
    EXPECT_EQ(dialogs.messages().size(), 1);
}

// ---- reading from the controller

void FillStick(Stick& stick, int seed) {
    // Address a holds a·7 + seed, kept to a byte. For seed 3, address FE holds 1781 & 0xFF = 0xF5.
    stick.onDevice([seed](devices::StickDevice& s) {
        for (int a = 0; a < kColumns; ++a) s.store(a, static_cast<std::uint8_t>(a * 7 + seed));
    });
}

// Builds the picture a read of FillStick's controller should produce, so tests can compare whole
// pictures.
Picture StickPicture(int seed) {
    Picture p;
    for (int c = 0; c < kColumns; ++c) p.SetColumn(c * 7 + seed, c);
    return p;
}

TEST_F(MainWindowTest, ReadTakes255RecordsInArrivalOrder) {
    start();
    patientReads();
    FillStick(stick, 3);
    // 50 ms into the read, the controller is told to send its stored picture, as a user pressing
    // the button would.
    After(50, [&] { stick.command("send"); });
    action("ReadEEProm")->trigger();
    EXPECT_EQ(form->picture(), StickPicture(3));
    const QStringList log = list();
    ASSERT_EQ(log.size(), 255);
    EXPECT_EQ(log[0], "Адрес: 00: 03");
    EXPECT_EQ(log[254],
              "Адрес: FE: " + QString("%1").arg((254 * 7 + 3) & 0xFF, 2, 16, QChar('0')).toUpper());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_FALSE(form->readRunning());
    // The cancel command is enabled only while a read runs.
    EXPECT_FALSE(action("CancelRead")->isEnabled());
}

// A stray byte before the records: the read takes it with the first record's
// value, sees that the address does not start the count, drops it (logged)
// and takes every record at its own column.
TEST_F(MainWindowTest, ReadDropsAStrayByteAndTakesEveryRecordAtItsColumn) {
    start();
    FillStick(stick, 9);
    // The stray byte comes after the read's purge; the records from a later pump.
    int strayAt = -1;
    // After(0) runs once the read is already pumping. The stray byte arrives after the read's
    // purge, and strayAt records the pump count at that moment.
    After(0, [&] {
        stick.inject({0xAA});
        strayAt = form->readPumps();
    });
    // The records are sent only after the read has pumped again, so the stray byte is already in
    // hand before they start.
    testsupport::When send([&] { return strayAt >= 0 && form->readPumps() > strayAt; },
                           [&] { stick.command("send"); });
    action("ReadEEProm")->trigger();
    EXPECT_EQ(form->picture(), StickPicture(9));
    const QStringList log = list();
    // One line for the dropped byte, then one for each of the 255 records.
    ASSERT_EQ(log.size(), 1 + 255);
    // The address the stray byte would have given is 09, the first record's value under seed 9.
    // Because it is not 00, only the stray byte is dropped.
    EXPECT_EQ(log[0], "Отброшен байт AA: адрес 09 не продолжает счёт (ожидался 00)");
    EXPECT_EQ(log[1], "Адрес: 00: 09");
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
}

// The status bar says what a transfer does, the read's wait for the button
// included, and how it ended; the log keeps its newest line in view.
TEST_F(MainWindowTest, StatusBarSaysWhatATransferDoesAndHowItEnded) {
    start();
    patientReads();
    // The status bar is empty until a transfer runs.
    EXPECT_EQ(status(), QString());
    FillStick(stick, 3);
    QString waiting;
    After(50, [&] {
        // The status is captured while the read still waits for the button, before the controller
        // sends.
        waiting = status();
        stick.command("send");
    });
    action("ReadEEProm")->trigger();
    EXPECT_EQ(waiting, "Чтение: ждём контроллер — нажмите кнопку на рукоятке");
    EXPECT_EQ(status(), "Чтение: 255 столбцов прочитано");
    EXPECT_TRUE(lastLineShown());

    // Scrolling to the top first means lastLineShown after the write proves that the write itself
    // scrolled the log.
    control<QListWidget>("ListBox1")->scrollToTop();
    action("WriteEEProm")->trigger();
    EXPECT_EQ(status(), "Запись: 255 столбцов записано");
    EXPECT_TRUE(lastLineShown());
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();

    stick.unplug();
    action("WriteEEProm")->trigger();
    // A failed write names the port error and the count written, here 0 of 255.
    EXPECT_EQ(status(), "Запись не выполнена: ошибка COM-порта, записано столбцов 0 из 255");
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("COM-порт COM1 потерян"));
}

TEST_F(MainWindowTest, ReadOfALoneByteWaitsUntilCancelled) {
    start();
    form->SetColumn(0x42, 0);
    bool waiting = false, cancelEnabled = false;
    int loneAt = -1;
    After(0, [&] {
        // A single byte with no partner leaves the read waiting for the rest of its record.
        stick.inject({0x77});
        loneAt = form->readPumps();
    });
    // Steps after the one that took the lone byte: the read is still waiting.
    testsupport::When cancel([&] { return loneAt >= 0 && form->readPumps() > loneAt + 2; },
                             [&] {
                                 // Captured more than two pumps after the lone byte, so the read
                                 // has had steps in which it could have ended, and it has not.
                                 waiting = form->readRunning();
                                 cancelEnabled = action("CancelRead")->isEnabled();
                                 action("CancelRead")->trigger();
                             });
    action("ReadEEProm")->trigger();
    EXPECT_TRUE(waiting);
    EXPECT_TRUE(cancelEnabled);
    // A cancelled read leaves the picture and the listing untouched, shows no box, and keeps the
    // channel.
    EXPECT_TRUE(list().isEmpty());
    EXPECT_EQ(form->GetColumn(0), 0x42);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_NE(form->channel(), nullptr);
}

TEST_F(MainWindowTest, SecondTransferWhileReadingIsRefused) {
    start();
    QStringList during;
    After(50, [&] {
        // While the read runs, these three commands are started from within it. Each is refused
        // with the same message before the outer read is cancelled.
        action("ReadEEProm")->trigger();
        action("WriteEEProm")->trigger();
        QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
        during = dialogs.messages();
        action("CancelRead")->trigger();
    });
    action("ReadEEProm")->trigger();
    EXPECT_EQ(during, QStringList(3, "Идёт чтение из контроллера"));
    // The refused write sent nothing.
    EXPECT_TRUE(stick.received().empty());
}

TEST_F(MainWindowTest, ReadFollowsThePortChosenInTheSettingsMeanwhile) {
    // A second controller on COM2 holds the seed-5 picture. Only a read that moved to COM2 can
    // return it.
    Stick stick2(2);
    FillStick(stick2, 5);
    start();
    patientReads();
    After(50, [&] {
        modals.onNext<TConfigDlgForm>([&](TConfigDlgForm& d) {
            testsupport::Control<QComboBox>(d, "ComPortComboBox")->setCurrentText("COM2");
            QTest::mouseClick(testsupport::Control<QPushButton>(d, "OKBtn"), Qt::LeftButton);
            // The send comes 150 ms after OK, so the read is already listening on COM2.
            After(150, [&] { stick2.command("send"); });
        });
        action("ChangeSettingsFile")->trigger();
    });
    action("ReadEEProm")->trigger();
    EXPECT_EQ(form->settings().portName, "COM2");
    EXPECT_EQ(form->picture(), StickPicture(5));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainWindowTest, ClosingTheWindowEndsARead) {
    start();
    // Closing the window during the read makes ReadEEProm return, and leaves the channel closed.
    After(100, [&] { form->close(); });
    action("ReadEEProm")->trigger();
    EXPECT_FALSE(form->readRunning());
    EXPECT_EQ(form->channel(), nullptr);
    EXPECT_TRUE(dialogs.shown().empty());
}

// ---- waits the device does not end

class WaitingWindowTest : public MainWindowTest {
protected:
    // Only a frozen window waits this long for the controller; a busy
    // machine under the sanitizers has taken more than 5 s for a read.
    static constexpr auto kFrozen = std::chrono::seconds(30);

    // Read time-outs 0: a read waits for its bytes without limit.
    void readWithoutLimit() {
        // Sets the three read time-out fields to 0 in the settings dialog and accepts it.
        changeSettings([](TConfigDlgForm& d) {
            for (const char* name : {"ReadIntervalTimeoutEdit", "ReadTotalTimeoutMultiplierEdit",
                                     "ReadTotalTimeoutConstantEdit"})
                d.findChild<TCSpinEdit*>(name)->SetValue(0);
        });
    }
};

TEST_F(WaitingWindowTest, ReadFromASilentControllerWithoutTimeoutsCanBeCancelled) {
    start();
    readWithoutLimit();
    form->SetColumn(0x42, 0);
    // If the wait ever lasts kFrozen, the rescue makes the controller send, which would free a
    // frozen window. happened() then fails the test.
    Rescue rescue(kFrozen, [&] { stick.command("send"); });
    bool cancelEnabled = false;
    // Cancels 300 ms into a read that would otherwise wait with no limit.
    After(300, [&] {
        cancelEnabled = action("CancelRead")->isEnabled();
        action("CancelRead")->trigger();
    });
    action("ReadEEProm")->trigger();
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the controller sent";
    EXPECT_TRUE(cancelEnabled);
    EXPECT_EQ(form->GetColumn(0), 0x42);
    EXPECT_TRUE(list().isEmpty());
    EXPECT_FALSE(form->readRunning());
    EXPECT_FALSE(action("CancelRead")->isEnabled());
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_NE(form->channel(), nullptr);
}

TEST_F(WaitingWindowTest, WriteToASilentControllerWithoutTimeoutsCanBeCancelled) {
    start();
    readWithoutLimit();
    // An answer limit of 0 means the controller answers nothing.
    stick.onDevice([](devices::StickDevice& s) { s.setAnswerLimit(0); });
    // The rescue lifts the limit and injects a two-byte answer, so a frozen write could finish.
    Rescue rescue(kFrozen, [&] {
        stick.onDevice([](devices::StickDevice& s) { s.setAnswerLimit(std::nullopt); });
        stick.inject({0x00, 0x00});
    });
    QStringList during;
    After(300, [&] {
        // The window handles its commands meanwhile; those that need the port refuse.
        action("ReadEEProm")->trigger();
        action("ChangeSettingsFile")->trigger();
        during = dialogs.messages();
        action("CancelWrite")->trigger();
    });
    action("WriteEEProm")->trigger();
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the controller answered";
    // Both commands that need the port are refused while the write waits.
    EXPECT_EQ(during, QStringList(2, "Идёт запись в контроллер"));
    EXPECT_TRUE(list().isEmpty());  // cancelled, not failed
    // Only column 0 went out before the cancel.
    EXPECT_EQ(stick.received().size(), 1u);
    EXPECT_FALSE(action("CancelWrite")->isEnabled());
    // The two refusals are the only boxes. A cancelled write shows none.
    EXPECT_EQ(dialogs.messages().size(), 2);
}

TEST_F(WaitingWindowTest, WriteStalledByTheControllerCanBeCancelled) {
    start();
    // XON/XOFF output flow control, write time-outs 0 as by default.
    changeSettings([](TConfigDlgForm& d) {
        d.findChild<QListWidget*>("CheckListBox1")->item(6)->setCheckState(Qt::Checked);  // fOutX
        // 0x11 and 0x13 are the standard XON (DC1) and XOFF (DC3) characters.
        d.findChild<TCSpinEdit*>("XonCharEdit")->SetValue(0x11);
        d.findChild<TCSpinEdit*>("XoffCharEdit")->SetValue(0x13);
    });
    // The controller says XOFF; the marker after it shows that the line has stopped.
    stick.inject({0x13, 'M'});
    std::uint8_t marker = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            unsigned received = 0;
            // Reading the marker through the window's own channel shows that the XOFF before it
            // has already reached the line.
            form->channel()->Read(&marker, 1, received);
            return received == 1;
        },
        5000));
    ASSERT_EQ(marker, 'M');
    // The rescue sends XON, which would let a frozen write through.
    Rescue rescue(kFrozen, [&] { stick.inject({0x11}); });
    After(300, [&] { action("CancelWrite")->trigger(); });
    action("WriteEEProm")->trigger();
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the controller sent XON";
    // Nothing reached the controller while output was stopped.
    EXPECT_TRUE(stick.received().empty());
    EXPECT_TRUE(list().isEmpty());
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(WaitingWindowTest, SweepWindowWithoutTimeoutsClosesWhileNothingArrives) {
    start();
    readWithoutLimit();
    // The rescue makes the controller send sweep values repeatedly, which would wake a frozen
    // window.
    Rescue rescue(kFrozen, [&] { stick.command("sweep every 100"); });
    QListWidget* box = nullptr;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        box = w.findChild<QListWidget*>("ListBox1");
        After(300, [&w] { w.close(); });
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the controller sent";
    ASSERT_NE(box, nullptr);
    // Nothing arrived while the window was open.
    EXPECT_EQ(box->count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(WaitingWindowTest, SettingsDuringAWaitingReadReopenTheSamePort) {
    start();
    readWithoutLimit();
    FillStick(stick, 11);
    Rescue rescue(kFrozen, [&] { stick.command("send"); });
    After(200, [&] {
        modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) { d.reject(); });
        action("ChangeSettingsFile")->trigger();  // Cancel closes and reopens COM1
        // The controller sends 100 ms after the reopen, so the read receives the picture through
        // the reopened COM1.
        After(100, [&] { stick.command("send"); });
    });
    action("ReadEEProm")->trigger();
    rescue.dismiss();
    EXPECT_FALSE(rescue.happened()) << "the window froze until the controller sent";
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(form->picture(), StickPicture(11));
    EXPECT_NE(form->channel(), nullptr);
}

// ---- without a channel

TEST_F(MainWindowTest, TransfersAndSweepWindowSayThatNoPortIsOpen) {
    // COM1 leads nowhere, so start() ends without a channel.
    stick.pointComAt("/dev/veltrope-missing");
    start();
    QTest::mouseClick(control<QPushButton>("ClearAll"), Qt::LeftButton);
    const QStringList listing = list();
    dialogs.clear();
    action("WriteEEProm")->trigger();
    action("ReadEEProm")->trigger();
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    // Write, read and the sweep button each give one "not open" box.
    EXPECT_EQ(dialogs.messages(), QStringList(3, "COM-порт не открыт"));
    EXPECT_EQ(list(), listing);
    // The sweep window exists as a child of the form but is never shown.
    EXPECT_FALSE(form->findChild<TDelayTestForm*>()->isVisible());
}

// ---- port settings

TEST_F(MainWindowTest, ChoosingCom2MovesTheChannelWithTheSameLineSettings) {
    Stick stick2(2);
    start();
    patientReads();
    QString caption;
    modals.onNext<TConfigDlgForm>([&](TConfigDlgForm& d) {
        caption = d.windowTitle();
        testsupport::Control<QComboBox>(d, "ComPortComboBox")->setCurrentText("COM2");
        QTest::mouseClick(testsupport::Control<QPushButton>(d, "OKBtn"), Qt::LeftButton);
    });
    action("ChangeSettingsFile")->trigger();
    // The caption names the port in use before the change.
    EXPECT_EQ(caption, "Уставки COM порта (COM1)");
    EXPECT_EQ(form->settings().portName, "COM2");
    // Only the port changes. The line settings, such as 9600 baud, carry over.
    EXPECT_EQ(form->settings().dcb.BaudRate, 9600u);
    action("WriteEEProm")->trigger();
    EXPECT_EQ(stick2.received().size(), 255u);
    EXPECT_TRUE(stick.received().empty());
    // COM1 is free again.
    const PortSettings s = DefaultPortSettings();
    // The old device is released, so a fresh TComPort on it does not throw.
    EXPECT_NO_THROW(TComPort(QString::fromStdString(stick.portPath()), s.dcb, s.timeouts));

    // Coming back to the window does not bring the defaults back.
    QEvent activate(QEvent::WindowActivate);
    // A WindowActivate event followed by the sweep window must leave COM2 in place.
    QApplication::sendEvent(form.get(), &activate);
    modals.onNext<TDelayTestForm>([](TDelayTestForm& w) { w.close(); });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    EXPECT_EQ(form->settings().portName, "COM2");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainWindowTest, CancelStillReopensThePortByName) {
    start();
    patientReads();
    Stick stick2(2);
    // COM1 now leads to stick2's device. Receiving the write there shows that Cancel reopened COM1
    // by name.
    stick.pointComAt(stick2.portPath());
    modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) {
        QTest::mouseClick(testsupport::Control<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
    });
    action("ChangeSettingsFile")->trigger();
    EXPECT_NE(form->channel(), nullptr);
    action("WriteEEProm")->trigger();
    EXPECT_EQ(stick2.received().size(), 255u);
    EXPECT_TRUE(stick.received().empty());
}

TEST_F(MainWindowTest, UnusablePortInTheDialogLeavesNoChannelUntilAGoodOne) {
    Stick stick2(2);
    // For this scope COM3 is mapped to a missing path.
    testsupport::ScopedComPort com3(3, "/dev/veltrope-missing");
    start();
    patientReads();
    // The test holds COM2 itself, so choosing it fails with EBUSY.
    serial::HANDLE holder = serial::CreateFileA(stick2.portPath().c_str());
    ASSERT_NE(holder, serial::INVALID_HANDLE_VALUE);
    for (const char* port : {"COM2", "COM3"}) {
        modals.onNext<TConfigDlgForm>([port](TConfigDlgForm& d) {
            testsupport::Control<QComboBox>(d, "ComPortComboBox")->setCurrentText(port);
            d.OKBtnClick();
        });
        action("ChangeSettingsFile")->trigger();
        // Each unusable choice leaves the window with no channel.
        EXPECT_EQ(form->channel(), nullptr) << port;
    }
    serial::CloseHandle(holder);
    ASSERT_EQ(dialogs.messages().size(), 2);
    // The boxes come in the order tried: busy COM2, then missing COM3.
    EXPECT_TRUE(dialogs.messages()[0].startsWith(kChannelError + SystemText(EBUSY)));
    EXPECT_TRUE(dialogs.messages()[1].startsWith(kChannelError + SystemText(ENOENT)));
    modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) {
        testsupport::Control<QComboBox>(d, "ComPortComboBox")->setCurrentText("COM1");
        d.OKBtnClick();
    });
    // Choosing a usable port again restores the channel, and a full write works.
    action("ChangeSettingsFile")->trigger();
    ASSERT_NE(form->channel(), nullptr);
    action("WriteEEProm")->trigger();
    EXPECT_EQ(list().size(), 255);
}

TEST_F(MainWindowTest, NonNumericBaudRateKeepsOnlyTheByteSizeAndReopens) {
    // A pty keeps 8 data bits only; this driver takes 5, so the reopen shows.
    serial::ScopedFakeLineLayer lines;
    start();
    modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) {
        testsupport::Control<TCSpinEdit>(d, "BitsInByte")->SetValue(5);
        // An edit text that is not an integer makes the dialog show the message below.
        testsupport::Control<QComboBox>(d, "BaudRateComboBox")->setEditText("9600x");
        testsupport::Control<QComboBox>(d, "ParityComboBox")->setCurrentIndex(2);
        QTest::mouseClick(testsupport::Control<QPushButton>(d, "OKBtn"), Qt::LeftButton);
    });
    action("ChangeSettingsFile")->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"'9600x' is not a valid integer value"});
    // Of the three changes only the byte size is kept. The baud rate stays 9600, and parity stays
    // NOPARITY despite index 2.
    EXPECT_EQ(form->settings().dcb.ByteSize, 5);
    EXPECT_EQ(form->settings().dcb.BaudRate, 9600u);
    EXPECT_EQ(form->settings().dcb.Parity, serial::NOPARITY);
    EXPECT_NE(form->channel(), nullptr);
}

TEST_F(MainWindowTest, XonLimitTypedPastTheMaximumIsStoredAsTheMaximum) {
    start();
    QString shown;
    modals.onNext<TConfigDlgForm>([&](TConfigDlgForm& d) {
        auto* edit = d.findChild<TCSpinEdit*>("XonLimEdit");
        edit->setFocus();
        // Ctrl+A selects the current value, so the typed digits replace it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, "300");
        // Enter ends the edit and presses the default button, OK.
        QTest::keyClick(edit, Qt::Key_Return);
        shown = edit->findChild<QLineEdit*>()->text();
    });
    action("ChangeSettingsFile")->trigger();
    // 300 is clamped to the field's maximum, 255, both in the edit and in the stored XonLim.
    EXPECT_EQ(shown, "255");
    EXPECT_EQ(form->settings().dcb.XonLim, 255);
    EXPECT_NE(form->channel(), nullptr);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainWindowTest, PortStateIsReadBackIntoTheNextShowing) {
    start();
    qint64 interval = 0;
    // Settings the port holds, taken over by OK once; the next showing reads them back.
    modals.onNext<TConfigDlgForm>([](TConfigDlgForm& d) {
        testsupport::Control<QComboBox>(d, "BaudRateComboBox")->setEditText("19200");
        // -1 is stored as MAXDWORD and shown as -1 again on the next showing.
        testsupport::Control<TCSpinEdit>(d, "ReadIntervalTimeoutEdit")->SetValue(-1);
        d.OKBtnClick();
    });
    action("ChangeSettingsFile")->trigger();
    modals.onNext<TConfigDlgForm>([&](TConfigDlgForm& d) {
        interval = testsupport::Control<TCSpinEdit>(d, "ReadIntervalTimeoutEdit")->Value();
        EXPECT_EQ(testsupport::Control<QComboBox>(d, "BaudRateComboBox")->currentText(), "19200");
        // Rejecting leaves the settings that the first showing accepted.
        d.reject();
    });
    action("ChangeSettingsFile")->trigger();
    EXPECT_EQ(interval, -1);
    EXPECT_EQ(form->settings().timeouts.ReadIntervalTimeout, serial::MAXDWORD);
    EXPECT_EQ(form->settings().dcb.BaudRate, 19200u);
    EXPECT_NE(form->channel(), nullptr);
    EXPECT_TRUE(dialogs.shown().empty());
}

// ---- sweep time window

TEST_F(MainWindowTest, SweepWindowListsEachMessageAndStartsEmptyEachTime) {
    start();
    patientReads();
    QStringList first, second;
    bool timerStopped = false;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        EXPECT_EQ(w.windowTitle(), "Измерение времени развертки");
        // The window's geometry is fixed at 785 by 369.
        EXPECT_EQ(w.geometry().size(), QSize(785, 369));
        auto* box = testsupport::Control<QListWidget>(w, "ListBox1");
        // Each sweep message gives one line, in decimal and in four hex digits: 0 as 0000, 65535
        // as FFFF.
        stick.command("sweep 0");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return box->count() == 1; }, "the first line"));
        stick.command("sweep 65535");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return box->count() == 2; }, "the second line"));
        for (int i = 0; i < box->count(); ++i) first << box->item(i)->text();
        w.close();
        // Closing the window stops its poll timer.
        timerStopped = !testsupport::Control<QTimer>(w, "Timer1")->isActive();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    EXPECT_EQ(first, (QStringList{"Длительность развертки: 0 (0000)",
                                  "Длительность развертки: 65535 (FFFF)"}));
    EXPECT_TRUE(timerStopped);

    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        // A message sent now is listed after whatever the window kept or still had waiting.
        auto* box = testsupport::Control<QListWidget>(w, "ListBox1");
        stick.command("sweep 1");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return box->count() >= 1; }));
        for (int i = 0; i < box->count(); ++i) second << box->item(i)->text();
        EXPECT_TRUE(w.isVisible());
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    // The second opening starts empty, so only the new message is listed.
    EXPECT_EQ(second, QStringList{"Длительность развертки: 1 (0001)"});
    EXPECT_TRUE(dialogs.shown().empty());
    // The window only reads the line.
    EXPECT_TRUE(stick.received().empty());  // the window only listens
}

TEST_F(MainWindowTest, SweepWindowPairsBytesAsTheyComeAfterAStrayOne) {
    start();
    patientReads();
    QStringList lines;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        // The form's own tick handler was connected first, so each count here
        // comes after a whole tick has run.
        int ticks = 0;
        QObject::connect(testsupport::Control<QTimer>(w, "Timer1"), &QTimer::timeout, &w,
                         [&] { ++ticks; });
        // A stray byte with no partner arrives first.
        stick.inject({0x01});
        // The next tick finds the stray byte alone, waits out its time-outs and drops it.
        const int before = ticks;
        // After a full tick the stray byte has been dropped. The next message then pairs from its
        // own first byte.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return ticks > before; }));
        stick.command("sweep 4660");
        auto* box = testsupport::Control<QListWidget>(w, "ListBox1");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return box->count() == 1; }));
        for (int i = 0; i < box->count(); ++i) lines << box->item(i)->text();
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    // The value is read intact, so the stray byte did not shift the pairing.
    EXPECT_EQ(lines, QStringList{"Длительность развертки: 4660 (1234)"});
}

// A controller that sends without end fills the list for as long as the
// window is open: the oldest lines go, the newest stay, in order.
TEST_F(MainWindowTest, SweepWindowKeepsTheNewestLinesOfAFlood) {
    start();
    patientReads();
    QStringList ends;
    int count = 0;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        auto* box = testsupport::Control<QListWidget>(w, "ListBox1");
        // What the flood so far left: a full list.
        for (int i = 0; i < TDelayTestForm::kSweepLines; ++i)
            w.addLine(QStringLiteral("прежняя %1").arg(i));
        stick.command("sweep 4660");
        stick.command("sweep 1");
        // Waits until the last line is the second message, which shows that both have been added.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return box->item(box->count() - 1)->text().endsWith("(0001)"); }, "both lines"));
        count = box->count();
        // The list stays at kSweepLines. The two new lines pushed out "прежняя 0" and "прежняя 1",
        // so the first line left is "прежняя 2".
        ends << box->item(0)->text() << box->item(count - 2)->text()
             << box->item(count - 1)->text();
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    EXPECT_EQ(count, TDelayTestForm::kSweepLines);
    EXPECT_EQ(ends, (QStringList{"прежняя 2", "Длительность развертки: 4660 (1234)",
                                 "Длительность развертки: 1 (0001)"}));
}

TEST_F(MainWindowTest, SweepWindowReportsAChannelErrorOnceAndStopsPolling) {
    start();
    bool timerStopped = false;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        stick.unplug();
        auto* timer = testsupport::Control<QTimer>(w, "Timer1");
        // A lost device ends the poll: the timer stops without the window being closed.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !timer->isActive(); }, "the poll's end"));
        timerStopped = !timer->isActive();
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    EXPECT_TRUE(timerStopped);
    // The loss is reported once, not on every tick.
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(kChannelError));
}

// ---- English texts

bool HasCyrillic(const QString& text) {
    // True if any character lies in the Cyrillic block, U+0400 to U+04FF.
    return text.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]")));
}

// Under an English locale the window and what a write puts into its log and
// status bar are English.
TEST_F(MainWindowTest, InEnglishTheWindowAndAWriteShowNoRussian) {
    // Kept for the whole test, so the English texts apply to everything the test starts.
    const testsupport::EnglishTexts english(QStringLiteral("veltrope"));
    start();
    patientReads();
    EXPECT_EQ(action("WriteEEProm")->text(), "Write to controller");
    EXPECT_EQ(control<QPushButton>("SetAll")->toolTip(), "Lights every pixel");
    form->SetColumn(0x5A, 0);
    action("WriteEEProm")->trigger();
    EXPECT_EQ(status(), "Write: 255 columns written");
    EXPECT_EQ(list().value(0), "Address: 00: 5A");
    // Collects every text in the window that still contains Cyrillic. The list must be empty.
    const QStringList russian = testsupport::CyrillicTexts(*form);
    EXPECT_TRUE(russian.isEmpty()) << russian.join('\n').toStdString();
}

TEST_F(MainWindowTest, InEnglishTheSettingsAndSweepWindowsShowNoRussian) {
    const testsupport::EnglishTexts english(QStringLiteral("veltrope"));
    start();
    patientReads();
    QString title;
    QStringList russian;
    modals.onNext<TConfigDlgForm>([&](TConfigDlgForm& d) {
        title = d.windowTitle();
        russian = testsupport::CyrillicTexts(d);
        d.reject();
    });
    action("ChangeSettingsFile")->trigger();
    // The settings dialog's caption names the port in English as well.
    EXPECT_EQ(title, "COM port settings (COM1)");
    EXPECT_TRUE(russian.isEmpty()) << russian.join('\n').toStdString();

    QStringList lines;
    modals.onNext<TDelayTestForm>([&](TDelayTestForm& w) {
        auto* box = testsupport::Control<QListWidget>(w, "ListBox1");
        stick.command("sweep 4660");
        EXPECT_TRUE(testsupport::WaitUntil([&] { return box->count() == 1; }, "the sweep line"));
        for (int i = 0; i < box->count(); ++i) lines << box->item(i)->text();
        title = w.windowTitle();
        russian = testsupport::CyrillicTexts(w);
        w.close();
    });
    QTest::mouseClick(control<QPushButton>("TestScansion"), Qt::LeftButton);
    EXPECT_EQ(title, "Sweep time measurement");
    EXPECT_EQ(lines, QStringList{"Sweep time: 4660 (1234)"});
    EXPECT_TRUE(russian.isEmpty()) << russian.join('\n').toStdString();
}

// The notices and the file dialog's filter, from a start without a port.
TEST_F(MainWindowTest, InEnglishTheNoticesAndTheFileFilterShowNoRussian) {
    const testsupport::EnglishTexts english(QStringLiteral("veltrope"));
    // With COM1 missing, start() produces the channel error, whose English form is then checked.
    stick.pointComAt("/dev/veltrope-missing");
    start();
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return !dialogs.messages().isEmpty(); }, "the channel error"));
    action("WriteEEProm")->trigger();
    const QStringList messages = dialogs.messages();
    // The start-up channel error and the write's "not open" refusal.
    ASSERT_EQ(messages.size(), 2) << messages.join('\n').toStdString();
    EXPECT_TRUE(
        messages[0].startsWith("COM port operation failed, GetLastError: " + SystemText(ENOENT)))
        << messages[0].toStdString();
    EXPECT_EQ(messages[1], "COM port is not open");
    EXPECT_FALSE(HasCyrillic(messages[1]));

    // No file is given, so the open dialog is cancelled after being shown.
    dialogs.answerFile(std::nullopt);
    action("FileOpen")->trigger();
    // The file dialog is the third dialog recorded, and its text carries the filter.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown().back().text,
              "PonyProg binary files(*.bin)|*.bin|All files (*.*)|*.*");
}

}  // namespace
}  // namespace veltrope::testing_rig
