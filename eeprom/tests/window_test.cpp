// Eeprog as a whole through its real window on the simulated adapter:
// start-up and the status bar, chip choice, probe, read, write and compare,
// dump files, the about box, close.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "about_form.h"
#include "adapter_rig.h"
#include "chips.h"
#include "dump.h"
#include "main_form.h"
#include "transfer_end.h"
#include "transfers.h"
#include "widget_testing.h"

namespace {

using devices::AdapterBoard;
using eeprog::TfrmMain;

const QString kNoCellAck =
    QStringLiteral("Нет подтверждения о приеме устройством адреса ячейки памяти!");
const QString kNoLowAck =
    QStringLiteral("Нет подтверждения о приеме устройством младшего адреса ячейки памяти!");
const QString kReadFailed = QStringLiteral("Ошибка чтения байта!");
const QString kWriteFailed = QStringLiteral("Ошибка записи байта!");
const QString kNoAdapter = QStringLiteral("Плата сопряжения I2C - LPT не обнаружена!");
const char* const kBusButtons[] = {"btnTest", "btnWrite", "btnRead", "btnTestDump"};

class EeprogWindow : public testsupport::WindowTest, protected eeprog::testing_rig::AdapterRig {
protected:
    QWidget& window() override { return *form; }
    void start(const std::string& lpt1) {
        PointLpt1(lpt1);
        form = std::make_unique<TfrmMain>();
        form->show();
        ASSERT_TRUE(form->shown());
        // The user acts on a window that is up on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void startOnAdapter(const std::string& options) { start("sim:" + options); }
    // A click that starts an operation returns once it has ended: it runs on
    // the session's worker.
    void click(const char* button) {
        const bool runningBefore = form->transferRunning();
        testsupport::WindowTest::click(button);
        if (runningBefore) return;
        ASSERT_TRUE(testsupport::WaitForTransferEnd(*form)) << "the end of " << button;
    }

    QString panel(int i) {
        return testsupport::Control<QLabel>(window(), QStringLiteral("StatusBarPanel%1").arg(i))
            ->text();
    }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    // The document's own characters: toPlainText() would turn A0H's no-break space into a blank.
    QString memo() {
        return control<QPlainTextEdit>("Memo")->document()->toRawText().replace(
            QChar::ParagraphSeparator, u'\n');
    }
    QProgressBar* progress() { return control<QProgressBar>("ProgressBar"); }
    bool enabled(const char* name) { return control<QWidget>(name)->isEnabled(); }
    // A pick from the selector's list, as the user makes it.
    void choose(const QString& chip) {
        auto* cbMS = control<QComboBox>("cbMS");
        const int index = cbMS->findText(chip);
        ASSERT_GE(index, 0) << chip.toStdString();
        cbMS->setCurrentIndex(index);
    }
    std::vector<std::uint8_t>& chipMemory() { return board->chip()->memory(); }
    const std::vector<std::uint8_t>& buffer() { return form->dumpBuffer().value(); }
    QString file(const char* name) { return dir.filePath(QLatin1String(name)); }
    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Loads a file through the open dialog, as the user does.
    void load(const QString& path) {
        dialogs.answerFile(path);
        click("btnOpen");
    }
    // Runs a click and reports whether the LED was lit at every register write
    // while it ran and is dark after.
    bool ledLitThroughout(const char* button) {
        board->startRecording();
        click(button);
        const auto samples = board->stopRecording();
        bool lit = !samples.empty();
        // The last write is the one that puts the LED out.
        for (std::size_t i = 0; i + 1 < samples.size(); ++i) lit = lit && samples[i].led;
        return lit && !board->ledOn();
    }
    static QString hexView(const std::vector<std::uint8_t>& cells) {
        return eeprog::HexViewText(cells);
    }

    QTemporaryDir dir;
    std::unique_ptr<TfrmMain> form;
};

// ---- start-up, status bar, close

TEST_F(EeprogWindow, StartsOnAnEcpPortInStandardModeAndGivesTheModeBackOnClose) {
    startOnAdapter("ecp,chip=24C16");
    EXPECT_EQ(panel(0), QStringLiteral("Порт: LPT1  0378H"));
    EXPECT_EQ(panel(1), QStringLiteral("Режим: SPP"));
    EXPECT_EQ(panel(2), QStringLiteral("Состояние Адаптера => Подключен"));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(form->savedLptMode(), lpt::kModeEcp);
    EXPECT_EQ(board->ecrModeCode(), 0b000);
    EXPECT_FALSE(board->masterPullsSda());
    EXPECT_TRUE(board->masterPullsScl()) << "SCL is held low between transactions";

    form->LED_ON();
    form->close();
    EXPECT_EQ(board->ecrModeCode(), 0b011);
    EXPECT_FALSE(board->ledOn());
    EXPECT_FALSE(form->port().isOpen());
}

TEST_F(EeprogWindow, TheLedIsOffAfterStartUpWhateverItWasBefore) {
    devices::RegisterSimulatedAdapter([this](const std::shared_ptr<AdapterBoard>& b) {
        board = b;
        b->writeData(0xC0);  // LED lit and SDA pulled low by whoever ran before
    });
    startOnAdapter("chip=24C02");
    EXPECT_FALSE(board->ledOn());
    EXPECT_FALSE(board->masterPullsSda());
}

struct StartCase {
    const char* name;
    std::string lpt1;
    QStringList messages;
    QStringList captions;
    std::vector<ui::Icon> icons;
    QStringList panels;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class EeprogStart : public EeprogWindow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(EeprogStart, ShowsThePortItsModeAndTheAdapter) {
    const StartCase& c = GetParam();
    start(c.lpt1);
    EXPECT_EQ(dialogs.messages(), c.messages);
    QStringList captions;
    std::vector<ui::Icon> icons;
    for (const auto& s : dialogs.shown()) {
        captions << s.caption;
        icons.push_back(s.icon);
        EXPECT_EQ(s.buttons, ui::Ok);
    }
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(icons, c.icons);
    EXPECT_EQ((QStringList{panel(0), panel(1), panel(2)}), c.panels);
    // Whatever start-up found, the chip controls wait for a chip and save is there.
    for (const char* b : kBusButtons) EXPECT_FALSE(enabled(b)) << b;
    EXPECT_FALSE(enabled("btnOpen"));
    EXPECT_TRUE(enabled("btnSave"));
    EXPECT_TRUE(enabled("cbMS"));
}

const QString kDriver = QStringLiteral("Не открыть TVicLPT драйвер!\n");
const QString kPresent = QStringLiteral("Состояние Адаптера => Подключен");

INSTANTIATE_TEST_SUITE_P(
    Ports, EeprogStart,
    ::testing::Values(
        StartCase{"Present",
                  "sim:chip=24C16",
                  {},
                  {},
                  {},
                  {QStringLiteral("Порт: LPT1  0378H"), QStringLiteral("Режим: SPP"), kPresent}},
        StartCase{"NoExtendedControlRegisterKeepsItsMode",
                  "sim:mode=3,base=0x278",
                  {},
                  {},
                  {},
                  {QStringLiteral("Порт: LPT1  0278H"), QStringLiteral("Режим: EPP"), kPresent}},
        StartCase{"FifoModeBecomesStandard",
                  "sim:ecp,mode=4",
                  {},
                  {},
                  {},
                  {QStringLiteral("Порт: LPT1  0378H"), QStringLiteral("Режим: SPP"), kPresent}},
        StartCase{"AdapterAbsent",
                  "sim:adapter=absent",
                  {kNoAdapter},
                  {QStringLiteral("Нет Устройства!")},
                  {ui::Icon::Error},
                  {QStringLiteral("Порт: LPT1  0378H"), QStringLiteral("Режим: SPP"), QString()}},
        StartCase{
            "DriverMissing",
            "/dev/parport97",
            {kDriver + QStringLiteral("/dev/parport97: No such file or directory. The ppdev "
                                      "module makes these devices: sudo modprobe ppdev"),
             kNoAdapter},
            {QStringLiteral("Eeprog"), QStringLiteral("Нет Устройства!")},
            {ui::Icon::None, ui::Icon::Error},
            {QStringLiteral("Порт: LPT1  0000H"), QStringLiteral("Режим: Неизвестный"), QString()}},
        StartCase{"NotAParallelPort",
                  "/dev/null",
                  {kDriver + QStringLiteral("/dev/null: not a parallel port (Inappropriate ioctl "
                                            "for device)"),
                   kNoAdapter},
                  {QStringLiteral("Eeprog"), QStringLiteral("Нет Устройства!")},
                  {ui::Icon::None, ui::Icon::Error},
                  {QStringLiteral("Порт: LPT1  0000H"), QStringLiteral("Режим: Неизвестный"),
                   QString()}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(EeprogWindow, WithTheDriverMissingTheBusButtonsReportSclLow) {
    start("/dev/parport97");
    dialogs.clear();
    choose("24C02");
    click("btnRead");
    EXPECT_EQ(dialogs.messages(),
              (QStringList{QStringLiteral(
                               "Шина SCL занята (удерживается лог. 0)! Условие START не проходит!"),
                           QStringLiteral("Шина занята, условие START не прошло!"), kReadFailed}));
    QStringList captions;
    for (const auto& s : dialogs.shown()) {
        captions << s.caption;
        EXPECT_EQ(s.icon, ui::Icon::Error);
        EXPECT_EQ(s.buttons, ui::Ok);
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Ошибка!"), QStringLiteral("Ошибка шины!"),
                                     QStringLiteral("Ошибка!")}));
    form->close();  // closing a port that never opened is quiet
    EXPECT_EQ(dialogs.messages().size(), 3);
}

TEST_F(EeprogWindow, TheWindowHasItsCaptionSizeAndControlsAndGrowsTheHexView) {
    startOnAdapter("");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Eeprog"));
    EXPECT_EQ(form->size(), QSize(713, 506));
    struct Caption {
        const char* name;
        QString text;
        QString hint;
    };
    const Caption captions[] = {
        {"btnOpen", QStringLiteral("Загрузить дамп"),
         QStringLiteral("Загрузить дамп памяти из файла в буфер")},
        {"btnSave", QStringLiteral("Сохранить дамп"),
         QStringLiteral("Сохранить дамп из буфера в файл")},
        {"btmAbout", QStringLiteral("О программе"), QString()},
        {"btnTest", QStringLiteral("Тест"),
         QStringLiteral("Проверить наличие Slave устройства на шине")},
        {"btnWrite", QStringLiteral("Запись"),
         QStringLiteral("Записать загруженный дамп в EEPROM")},
        {"btnRead", QStringLiteral("Чтение"), QStringLiteral("Получить содержимое EEPROM")},
        {"btnTestDump", QStringLiteral("Сравнить"),
         QStringLiteral("Сравнить содержимое загруженного дампа и EEPROM")},
    };
    for (const Caption& c : captions) {
        auto* button = control<QAbstractButton>(c.name);
        EXPECT_EQ(button->text(), c.text) << c.name;
        EXPECT_EQ(button->toolTip(), c.hint) << c.name;
    }
    auto* cbMS = control<QComboBox>("cbMS");
    EXPECT_TRUE(cbMS->isEditable());
    EXPECT_EQ(cbMS->currentText(), QString());
    EXPECT_EQ(cbMS->count(), 10);
    EXPECT_EQ(cbMS->itemText(9), QStringLiteral("24C512"));
    EXPECT_EQ(cbMS->toolTip(), QStringLiteral("Выбор микросхемы"));
    EXPECT_EQ(control<QGroupBox>("GroupBox1")->title(), QStringLiteral(" Управление "));
    EXPECT_EQ(control<QGroupBox>("GroupBox2")->title(), QStringLiteral(" Действие "));
    EXPECT_TRUE(control<QPlainTextEdit>("Memo")->isReadOnly());
    EXPECT_EQ(progress()->minimum(), 0);
    EXPECT_EQ(progress()->maximum(), 100);
    EXPECT_EQ(progress()->value(), 0);

    auto* memoWidget = control<QPlainTextEdit>("Memo");
    const QSize memoBefore = memoWidget->size();
    const int groupWidth = control<QGroupBox>("GroupBox1")->width();
    form->resize(913, 706);
    // The layout settles on a later turn of the loop.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return memoWidget->width() > memoBefore.width(); },
                                       "the hex view to widen"));
    EXPECT_EQ(memoWidget->width() - memoBefore.width(), 200);
    EXPECT_EQ(memoWidget->height() - memoBefore.height(), 200);
    EXPECT_EQ(control<QGroupBox>("GroupBox1")->width(), groupWidth);
}

TEST_F(EeprogWindow, SaveBeforeAnyChipSaysThereIsNoData) {
    startOnAdapter("");
    click("btnSave");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Нет данных для сохранения!"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
}

TEST_F(EeprogWindow, TheAboutBoxIsModalWithItsCaptionAndSize) {
    startOnAdapter("");
    QString caption;
    QSize size;
    bool modal = false;
    testsupport::ModalDriver user;
    user.onNext<eeprog::TfrmAbout>([&](eeprog::TfrmAbout& about) {
        caption = about.windowTitle();
        size = about.size();
        modal = about.isModal();
        about.reject();
    });
    click("btmAbout");
    EXPECT_TRUE(user.idle());
    EXPECT_EQ(caption, QStringLiteral("О Программе"));
    EXPECT_EQ(size, QSize(311, 229));
    EXPECT_TRUE(modal);
}

// ---- chip choice

TEST_F(EeprogWindow, ChoosingAChipSetsItsSizeAddressingAndAnErasedBuffer) {
    struct Case {
        QString chip;
        QString info;
        QString addr;
        int lines;
    };
    const Case cases[] = {
        {QStringLiteral("24C01"), QStringLiteral("128 байт"),
         QStringLiteral("Адресация: 1 байтовая"), 8},
        {QStringLiteral("24C16"), QStringLiteral("2048 байт"),
         QStringLiteral("Адресация: 1 байтовая"), 128},
        {QStringLiteral("24C32"), QStringLiteral("4096 байт"),
         QStringLiteral("Адресация: 2 байтовая"), 256},
        {QStringLiteral("24C512"), QStringLiteral("65536 байт"),
         QStringLiteral("Адресация: 2 байтовая"), 4096},
    };
    startOnAdapter("");
    for (const Case& c : cases) {
        choose(c.chip);
        EXPECT_EQ(label("lbInfo"), c.info);
        EXPECT_EQ(label("lbAddr"), c.addr);
        EXPECT_EQ(label("lbReadByte"), QString());
        EXPECT_EQ(buffer(), std::vector<std::uint8_t>((c.info.split(' ')[0]).toUInt(), 0xFF));
        const QStringList lines = memo().split('\n');
        EXPECT_EQ(lines.size(), c.lines);
        EXPECT_EQ(
            lines.last().left(7),
            eeprog::Hex(static_cast<std::uint32_t>(c.lines - 1) * 16, 4) + QStringLiteral("H  "));
        for (const char* b : kBusButtons) EXPECT_TRUE(enabled(b)) << b;
        EXPECT_TRUE(enabled("btnOpen"));
    }
    EXPECT_EQ(form->addrBytes(), 2);
    EXPECT_EQ(form->lastAddr(), 0xFFFF);
}

TEST_F(EeprogWindow, TypedTextTakesEffectOnlyWhenTypingEndsOnACatalogueName) {
    startOnAdapter("chip=24C02,fill=demo");
    auto* edit = control<QComboBox>("cbMS")->lineEdit();
    // Keys as the user presses them, with the list's inline completion at work.
    auto typeKeys = [&](const QString& keys) {
        edit->selectAll();
        QTest::keyClicks(edit, keys);
    };
    typeKeys(QStringLiteral("2"));
    EXPECT_FALSE(form->dumpBuffer().has_value()) << "no chip at the first keystroke";
    EXPECT_FALSE(enabled("btnRead"));
    QTest::keyClicks(edit, QStringLiteral("4C02"));
    EXPECT_EQ(edit->text(), QStringLiteral("24C02"));
    EXPECT_FALSE(form->dumpBuffer().has_value());
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(form->dumpBuffer().has_value());
    EXPECT_EQ(buffer().size(), 256u);
    EXPECT_TRUE(enabled("btnRead"));

    click("btnRead");
    ASSERT_EQ(buffer(), chipMemory());
    struct Case {
        QString keys;
        const char* why;
    };
    for (const Case& c : {Case{QStringLiteral("2"), "completed to 24C01, typing not ended"},
                          Case{QStringLiteral("24C02x"), "names no chip"},
                          Case{QStringLiteral("24C9"), "names no chip"}}) {
        typeKeys(c.keys);
        EXPECT_EQ(buffer(), chipMemory()) << c.why;
        EXPECT_EQ(label("lbInfo"), QStringLiteral("256 байт")) << c.why;
    }
    // Typing ends on text that names no chip: the selector shows the chip in use.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(control<QComboBox>("cbMS")->currentText(), QStringLiteral("24C02"));
    EXPECT_EQ(buffer(), chipMemory());
    typeKeys(QStringLiteral("24C04"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(label("lbInfo"), QStringLiteral("512 байт"));
    EXPECT_EQ(buffer(), std::vector<std::uint8_t>(512, 0xFF));
    // A pick from the list erases the buffer at once.
    click("btnRead");
    choose(QStringLiteral("24C02"));
    EXPECT_EQ(buffer(), std::vector<std::uint8_t>(256, 0xFF));
}

TEST_F(EeprogWindow, ATransferEndsTheTypingFirstAndWorksOnTheChipTyped) {
    startOnAdapter("chip=24C02,fill=demo");
    choose(QStringLiteral("24C02"));
    auto* edit = control<QComboBox>("cbMS")->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("24C01"));
    click("btnRead");
    EXPECT_EQ(label("lbInfo"), QStringLiteral("128 байт"));
    EXPECT_EQ(buffer(),
              std::vector<std::uint8_t>(chipMemory().begin(), chipMemory().begin() + 128));
    // Typing that names no chip gives way to the chip in use as the transfer starts.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("24C9"));
    click("btnRead");
    EXPECT_EQ(control<QComboBox>("cbMS")->currentText(), QStringLiteral("24C01"));
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
}

// ---- probe

TEST_F(EeprogWindow, TheProbeAsksForA0HWhateverChipIsChosen) {
    struct Case {
        const char* options;
        QString chip;
        QString text;
        QString caption;
        ui::Icon icon;
    };
    const Case cases[] = {
        {"chip=24C512", QStringLiteral("24C01"),
         QStringLiteral("Тестирование успешно. Устройство откликнулось!"),
         QStringLiteral("Результат тестирования!"), ui::Icon::Information},
        {"chip=none", QStringLiteral("24C16"), QStringLiteral("Устройство НЕ откликнулось!"),
         QStringLiteral("Ошибка!"), ui::Icon::Error},
    };
    for (const Case& c : cases) {
        startOnAdapter(c.options);
        choose(c.chip);
        dialogs.clear();
        EXPECT_TRUE(ledLitThroughout("btnTest")) << c.options;
        ASSERT_EQ(dialogs.shown().size(), 1u) << c.options;
        EXPECT_EQ(dialogs.shown()[0].text, c.text);
        EXPECT_EQ(dialogs.shown()[0].caption, c.caption);
        EXPECT_EQ(dialogs.shown()[0].icon, c.icon);
    }
}

// ---- read, write, compare

class EeprogTransfer : public EeprogWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(EeprogTransfer, ReadFillsBufferAndViewWriteStoresItCompareFindsItEqual) {
    const QString chip = QString::fromLatin1(GetParam());
    startOnAdapter("fill=demo,chip=" + chip.toStdString());
    choose(chip);
    const std::vector<std::uint8_t> pattern = chipMemory();
    const std::uint32_t last = static_cast<std::uint32_t>(pattern.size() - 1);

    EXPECT_TRUE(ledLitThroughout("btnRead"));
    EXPECT_EQ(buffer(), pattern);
    EXPECT_EQ(memo(), hexView(pattern));
    EXPECT_EQ(label("lbReadByte"), QStringLiteral("Адрес: %1H    Считанный байт: %2H")
                                       .arg(eeprog::Hex(last, 4), eeprog::Hex(pattern[last], 2)));
    EXPECT_EQ(progress()->maximum(), static_cast<int>(pattern.size()));
    EXPECT_EQ(progress()->value(), 0);

    // Write the buffer into a chip that holds something else.
    std::fill(chipMemory().begin(), chipMemory().end(), std::uint8_t{0x00});
    EXPECT_TRUE(ledLitThroughout("btnWrite"));
    EXPECT_EQ(chipMemory(), pattern);
    EXPECT_EQ(board->chip()->bytesWritten(), pattern.size()) << "every cell, one write each";
    EXPECT_TRUE(dialogs.shown().empty()) << "the check after writing found every cell";
    // The line shows the check's last cell.
    EXPECT_EQ(label("lbReadByte"),
              QStringLiteral("Адрес: %1H    Исходный байт: %2H    Считанный байт: %2H => Байты "
                             "совпадают")
                  .arg(eeprog::Hex(last, 4), eeprog::Hex(pattern[last], 2)));
    EXPECT_EQ(progress()->value(), 0);

    EXPECT_TRUE(ledLitThroughout("btnTestDump"));
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Сравнение успешно!"));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Результат сравнения!"));
    EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Information);
    EXPECT_EQ(label("lbReadByte"),
              QStringLiteral("Адрес: %1H    Исходный байт: %2H    Считанный байт: %2H => Байты "
                             "совпадают")
                  .arg(eeprog::Hex(last, 4), eeprog::Hex(pattern[last], 2)));
    EXPECT_EQ(progress()->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, EeprogTransfer, ::testing::Values("24C02", "24C16", "24C32"));

// Records what the action line showed each time it was painted.
class PaintLog : public QObject {
public:
    explicit PaintLog(QLabel* label) : label_(label) { label->installEventFilter(this); }
    ~PaintLog() override { label_->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted << label_->text();
        return false;
    }

private:
    QLabel* label_;
};

TEST_F(EeprogWindow, AReadPaintsItsProgressAtIntervalsAndAlwaysItsLastCell) {
    startOnAdapter("chip=24C04,fill=demo");
    choose(QStringLiteral("24C04"));
    // The choice's own paint is done before the log starts.
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    PaintLog log(control<QLabel>("lbReadByte"));
    const auto start = std::chrono::steady_clock::now();
    click("btnRead");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GE(log.painted.size(), 2) << "the first cell and the last";
    EXPECT_TRUE(log.painted[0].startsWith(QStringLiteral("Адрес: 0000H")))
        << log.painted[0].toStdString();
    EXPECT_EQ(log.painted.last(), label("lbReadByte"));
    EXPECT_TRUE(log.painted.last().startsWith(QStringLiteral("Адрес: 01FFH")));
    // At most one paint per interval, plus the first and the last cell.
    const auto intervals = elapsed / eeprog::RepaintPacer::kInterval;
    EXPECT_LE(log.painted.size(), intervals + 2) << "in " << intervals << " intervals";
}

TEST_F(EeprogWindow, InByteModeReadsOfA24C16AddressEachCellThroughItsBlocksDeviceByte) {
    const QString trace = file("bus.vcd");
    startOnAdapter("chip=24C16,fill=demo,trace=" + trace.toStdString());
    choose(QStringLiteral("24C16"));
    click("ByteMode");
    click("btnRead");
    form->close();
    board.reset();  // the trace file is complete once the board is gone
    form.reset();
    devices::I2cDecoder decoder;
    decoder.feed(devices::ReadVcd(trace.toStdString()));
    const auto& events = decoder.events();
    // Start-up and close put no transaction on the bus; then one random read per cell.
    ASSERT_EQ(events.size(), 2048u * 7);
    std::vector<std::uint8_t> pattern(2048, 0xFF);
    devices::FillDemoPattern(pattern);
    for (std::uint32_t a = 0; a < 2048; ++a) {
        const auto* e = &events[a * 7];
        const std::uint8_t dev = static_cast<std::uint8_t>(0xA0 + 2 * (a / 256));
        const bool ok = e[0].kind == devices::BusEvent::Start && e[1].value == dev && e[1].acked &&
                        e[2].value == (a & 0xFF) && e[2].acked &&
                        e[3].kind == devices::BusEvent::Start && e[4].value == (dev | 1) &&
                        e[5].value == pattern[a] && !e[5].acked &&
                        e[6].kind == devices::BusEvent::Stop;
        ASSERT_TRUE(ok) << "cell " << a << ": " << devices::BusText({e, e + 7});
    }
}

// ---- pages, blocks, stop

std::string HexByte(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

std::string Joined(const std::vector<std::string>& tokens) {
    std::string text;
    for (const auto& t : tokens) text += (text.empty() ? "" : " ") + t;
    return text;
}

// The bus conversation without the polling attempts a chip in its write cycle
// left unanswered ("S A0-" followed by the next START): how many there are is
// the machine's business.
std::string WithoutBusyPolls(const std::string& text) {
    std::vector<std::string> tokens, kept;
    std::string token;
    for (char c : text + " ") {
        if (c != ' ') {
            token += c;
        } else if (!token.empty()) {
            tokens.push_back(token);
            token.clear();
        }
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "S" && i + 2 < tokens.size() && tokens[i + 1].back() == '-' &&
            tokens[i + 2] == "S") {
            ++i;
            continue;
        }
        kept.push_back(tokens[i]);
    }
    return Joined(kept);
}

std::vector<std::string> DeviceAndAddress(const eeprog::ChipType& chip, std::uint32_t cell) {
    const int addrBytes = eeprog::AddrBytesFor(chip.LastAddr);
    std::vector<std::string> tokens{"S", HexByte(eeprog::DeviceByteFor(addrBytes, cell)) + "+"};
    if (addrBytes == 2) tokens.push_back(HexByte(cell >> 8) + "+");
    tokens.push_back(HexByte(cell) + "+");
    return tokens;
}

// What writing `pages` whole pages of `data` puts on the bus: each page one
// transaction, then polling until the chip answers.
std::string PageWrites(const eeprog::ChipType& chip, const std::vector<std::uint8_t>& data,
                       std::uint32_t pages) {
    std::vector<std::string> tokens;
    for (std::uint32_t p = 0; p < pages; ++p) {
        const std::uint32_t first = p * chip.PageSize;
        const auto head = DeviceAndAddress(chip, first);
        tokens.insert(tokens.end(), head.begin(), head.end());
        for (std::uint32_t i = 0; i < chip.PageSize; ++i)
            tokens.push_back(HexByte(data[first + i]) + "+");
        tokens.insert(tokens.end(), {"P", "S", head[1], "P"});
    }
    return Joined(tokens);
}

// What reading `cells` cells from 0 puts on the bus: the address once per
// 256-cell block with one address byte, once in all with two.
std::string BlockReads(const eeprog::ChipType& chip, const std::vector<std::uint8_t>& data,
                       std::uint32_t cells) {
    const std::uint32_t block = eeprog::AddrBytesFor(chip.LastAddr) == 1 ? 256 : 0x10000;
    std::vector<std::string> tokens;
    for (std::uint32_t first = 0; first < cells; first += block) {
        const auto head = DeviceAndAddress(chip, first);
        tokens.insert(tokens.end(), head.begin(), head.end());
        tokens.push_back("S");
        tokens.push_back(
            HexByte(eeprog::DeviceByteFor(eeprog::AddrBytesFor(chip.LastAddr), first) | 1) + "+");
        const std::uint32_t end = std::min(first + block, cells);
        for (std::uint32_t a = first; a < end; ++a)
            tokens.push_back(HexByte(data[a]) + (a + 1 == end ? "-" : "+"));
        tokens.push_back("P");
    }
    return Joined(tokens);
}

class EeprogPages : public EeprogWindow {
protected:
    void startWith(const char* chipName, const std::string& options = {}) {
        chip = eeprog::ChipNamed(QString::fromLatin1(chipName)).value();
        startOnAdapter(std::string("chip=") + chipName + options);
        choose(chip.name);
    }
    // A buffer unlike the erased chip, loaded as the user does.
    std::vector<std::uint8_t> loadPattern() {
        QByteArray bytes(chip.LastAddr + 1, 0);
        for (int i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        write(file("in.bin"), bytes);
        load(file("in.bin"));
        dialogs.clear();
        return buffer();
    }
    // The bus conversation of one click, polling attempts left out.
    std::string traffic(const char* button) {
        board->startRecording();
        click(button);
        devices::I2cDecoder decoder;
        decoder.feed(AdapterBoard::Lines(board->stopRecording()));
        return WithoutBusyPolls(devices::BusText(decoder.events()));
    }
    // Runs act as soon as the window next looks at its events after the bus
    // has carried `stops` STOP conditions.
    void actAfter(std::size_t stops, std::function<void()> act) {
        auto decoder = std::make_shared<devices::I2cDecoder>();
        board->afterWrite = [=, this, posted = false](AdapterBoard& b) mutable {
            decoder->feed(b.scl(), b.sda());
            if (posted) return;
            std::size_t seen = 0;
            for (const auto& e : decoder->events()) seen += e.kind == devices::BusEvent::Stop;
            if (seen < stops) return;
            posted = true;
            QMetaObject::invokeMethod(form.get(), act, Qt::QueuedConnection);
        };
    }
    // Presses the stop button (or Esc) then, noting which controls were usable.
    void stopAfter(std::size_t stops, bool escape = false) {
        actAfter(stops, [this, escape] {
            for (const char* name : {"cbMS", "btnOpen", "btnSave", "ByteMode", "btmAbout",
                                     "btnTest", "btnWrite", "btnRead", "btnTestDump"})
                if (enabled(name)) usableWhileRunning << name;
            stopUsable = enabled("Stop");
            if (escape)
                QTest::keyClick(form.get(), Qt::Key_Escape);
            else
                click("Stop");
        });
    }
    eeprog::ChipType chip{};
    QStringList usableWhileRunning;
    bool stopUsable = false;
};

TEST_F(EeprogPages, AWriteSendsWholePagesAndTheCheckReadsEachBlockAtOneAddress) {
    for (const char* name : {"24C02", "24C16"}) {
        startWith(name);
        const auto data = loadPattern();
        const std::uint32_t cells = chip.LastAddr + 1u;
        EXPECT_EQ(traffic("btnWrite"), PageWrites(chip, data, cells / chip.PageSize) + " " +
                                           BlockReads(chip, data, cells))
            << name;
        EXPECT_EQ(chipMemory(), data) << name;
        EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
        EXPECT_EQ(traffic("btnRead"), BlockReads(chip, data, cells)) << name;
        EXPECT_EQ(buffer(), data);
        EXPECT_EQ(traffic("btnTestDump"), BlockReads(chip, data, cells)) << name;
        EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("Сравнение успешно!")});
    }
}

TEST_F(EeprogPages, AStoppedWriteHasWrittenWholePagesAndSaysWhereItStopped) {
    startWith("24C512");
    const auto data = loadPattern();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    stopAfter(6);  // three pages, each with its polling
    const std::string text = traffic("btnWrite");
    EXPECT_EQ(usableWhileRunning, QStringList{});
    EXPECT_TRUE(stopUsable);
    EXPECT_FALSE(enabled("Stop"));
    EXPECT_TRUE(enabled("btnWrite"));
    const std::uint32_t pages = static_cast<std::uint32_t>(board->chip()->bytesWritten() / 128);
    ASSERT_GE(pages, 3u);
    ASSERT_LT(pages, 512u) << "the stop was taken";
    EXPECT_EQ(text, PageWrites(chip, data, pages));
    const std::size_t written = pages * 128u;
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + written, chipMemory().begin()));
    EXPECT_TRUE(std::all_of(chipMemory().begin() + written, chipMemory().end(),
                            [](std::uint8_t v) { return v == 0xFF; }));
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].text,
              QStringLiteral("Запись остановлена на адресе %1H. Ячейки до него записаны целыми "
                             "страницами, остальные не тронуты.")
                  .arg(eeprog::Hex(static_cast<std::uint32_t>(written), 4)));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Остановлено!"));
    EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Information);
    EXPECT_FALSE(board->ledOn());
    EXPECT_EQ(progress()->value(), 0);
}

TEST_F(EeprogPages, EscStopsAReadBetweenCellsWithTheChipLetGoAndTheCellsReadKept) {
    startWith("24C512", ",fill=demo");
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const auto contents = chipMemory();
    stopAfter(0, true);
    const std::string text = traffic("btnRead");
    EXPECT_EQ(usableWhileRunning, QStringList{});
    EXPECT_TRUE(stopUsable);
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.messages().join('\n').toStdString();
    const QString message = dialogs.shown()[0].text;
    const QString head = QStringLiteral("Чтение остановлено на адресе ");
    ASSERT_TRUE(message.startsWith(head)) << message.toStdString();
    const std::uint32_t at = message.mid(head.size(), 4).toUInt(nullptr, 16);
    ASSERT_GT(at, 0u);
    EXPECT_EQ(message, head + eeprog::Hex(at, 4) +
                           QStringLiteral("H. Ячейки до него считаны в буфер, остальные не "
                                          "изменены."));
    // The last cell read went without the master's acknowledge, then a STOP.
    EXPECT_EQ(text, BlockReads(chip, contents, at));
    std::vector<std::uint8_t> expected(contents.begin(), contents.begin() + at);
    expected.resize(contents.size(), 0xFF);
    EXPECT_EQ(buffer(), expected);
    EXPECT_EQ(memo().left(72), eeprog::HexViewLine(expected, 0)) << "the view shows what was read";
    // The chip waits for the next START: a byte mode read of cell 0 answers.
    click("ByteMode");
    board->chip()->memory()[0] = 0x77;
    stopAfter(1);
    dialogs.clear();
    traffic("btnRead");
    EXPECT_EQ(buffer()[0], 0x77);
}

// A chip that stops answering at cell 10, with one and with two address bytes,
// in byte mode: one transaction per cell names every cell.
struct StopCase {
    const char* chip;
    QString addressMessage;  // what the read routine says about the refused address
    QString writeAddressMessage;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.chip; }

class EeprogStopsAtCell10 : public EeprogWindow, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override {
        startOnAdapter(std::string("fill=demo,fail-at=10,chip=") + GetParam().chip);
        choose(QString::fromLatin1(GetParam().chip));
        click("ByteMode");
        size = buffer().size();
        dialogs.clear();
        dialogs.onShown = [this](const ui::RecordingDialogs::Shown&) {
            ledAtMessages.push_back(board->ledOn());
        };
    }
    std::size_t size = 0;
    std::vector<bool> ledAtMessages;
};

TEST_P(EeprogStopsAtCell10, AReadKeepsTheCellsBeforeItAndTheOldView) {
    const QString erasedView = memo();
    EXPECT_TRUE(ledLitThroughout("btnRead"));
    EXPECT_EQ(dialogs.messages(), (QStringList{GetParam().addressMessage, kReadFailed}));
    EXPECT_EQ(ledAtMessages, (std::vector<bool>{true, true}));
    std::vector<std::uint8_t> expected(size, 0xFF);
    std::copy(chipMemory().begin(), chipMemory().begin() + 10, expected.begin());
    EXPECT_EQ(buffer(), expected);
    EXPECT_EQ(memo(), erasedView);
    EXPECT_EQ(progress()->value(), 0);
    EXPECT_EQ(
        label("lbReadByte"),
        QStringLiteral("Адрес: 0009H    Считанный байт: %1H").arg(eeprog::Hex(chipMemory()[9], 2)));
}

TEST_P(EeprogStopsAtCell10, AWriteWroteTheCellsBeforeIt) {
    write(file("in.bin"), QByteArray(static_cast<int>(size), '\x5A'));
    load(file("in.bin"));
    dialogs.clear();
    ledAtMessages.clear();
    const std::vector<std::uint8_t> before = chipMemory();
    EXPECT_TRUE(ledLitThroughout("btnWrite"));
    EXPECT_EQ(dialogs.messages(), (QStringList{GetParam().writeAddressMessage, kWriteFailed}));
    EXPECT_EQ(ledAtMessages, (std::vector<bool>{true, true}));
    std::vector<std::uint8_t> expected = before;
    std::fill(expected.begin(), expected.begin() + 10, std::uint8_t{0x5A});
    EXPECT_EQ(chipMemory(), expected);
    EXPECT_EQ(progress()->value(), 0);
}

TEST_P(EeprogStopsAtCell10, ACompareEndsWithoutAResult) {
    EXPECT_TRUE(ledLitThroughout("btnTestDump"));
    // The erased buffer differs from the first cell on; the failure alone is reported.
    EXPECT_EQ(dialogs.messages(), (QStringList{GetParam().addressMessage, kReadFailed}));
    EXPECT_EQ(progress()->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chips, EeprogStopsAtCell10,
                         ::testing::Values(StopCase{"24C02", kNoCellAck, kNoLowAck},
                                           StopCase{"24C32", kNoLowAck, kNoLowAck}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             return std::string(info.param.chip);
                         });

TEST_F(EeprogPages, ClosingTheWindowDuringACompareStopsItFirstThenCloses) {
    startWith("24C512", ",fill=demo");
    actAfter(0, [this] { form->close(); });
    const std::string text = traffic("btnTestDump");
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->port().isOpen()) << "closed after the compare ended";
    EXPECT_EQ(text.substr(text.size() - 3), "- P") << "the chip was let go";
    EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
}

TEST_F(EeprogPages, APageOrBlockThatIsRefusedStopsTheTransferWithTheCellsBeforeIt) {
    struct Case {
        const char* chip;
        const char* failAt;
        const char* button;
        QStringList messages;
        std::size_t cellsDone;  // written or read before the refusal
    };
    const Case cases[] = {
        {"24C02", "16", "btnWrite", {kNoLowAck, kWriteFailed}, 16},  // pages 0 and 8
        {"24C16", "0x100", "btnRead", {kNoCellAck, kReadFailed}, 256},
        {"24C32", "0x40", "btnWrite", {kNoLowAck, kWriteFailed}, 64},
    };
    for (const Case& c : cases) {
        startWith(c.chip, std::string(",fill=demo,fail-at=") + c.failAt);
        const auto contents = chipMemory();
        const auto data = loadPattern();
        click(c.button);
        EXPECT_EQ(dialogs.messages(), c.messages) << c.chip;
        const bool wrote = std::string(c.button) == "btnWrite";
        const auto& done = wrote ? chipMemory() : buffer();
        const auto& source = wrote ? data : contents;
        const auto& untouched = wrote ? contents : data;
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + c.cellsDone, done.begin()))
            << c.chip;
        EXPECT_TRUE(std::equal(untouched.begin() + c.cellsDone, untouched.end(),
                               done.begin() + c.cellsDone))
            << c.chip;
    }
}

TEST_F(EeprogPages, ACompareEndsWithOneBoxCountingTheDifferencesAndListingTheFirst) {
    startWith("24C02", ",fill=demo");
    click("btnRead");
    // Three cells changed in the chip since the read.
    for (const std::uint32_t cell : {0x05u, 0x80u, 0xFFu}) chipMemory()[cell] ^= 0x01;
    click("btnTestDump");
    auto line = [&](std::uint32_t cell) {
        return QStringLiteral("\n%1H: в дампе %2H, в м/с %3H")
            .arg(eeprog::Hex(cell, 4), eeprog::Hex(buffer()[cell], 2),
                 eeprog::Hex(chipMemory()[cell], 2));
    };
    ASSERT_EQ(dialogs.shown().size(), 1u) << dialogs.messages().join('\n').toStdString();
    EXPECT_EQ(dialogs.shown()[0].text,
              QStringLiteral("Сравнение закончено. Дампы не совпадают!\nНе совпадают ячеек: 3. "
                             "Первые различия:") +
                  line(0x05) + line(0x80) + line(0xFF));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
    EXPECT_EQ(dialogs.shown()[0].buttons, ui::Ok);

    // An erased buffer against the whole chip: one box, sixteen listed.
    startWith("24C01", ",fill=demo");
    dialogs.clear();
    click("btnTestDump");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const QStringList lines = dialogs.shown()[0].text.split('\n');
    ASSERT_EQ(lines.size(), 2 + eeprog::kListedDifferences);
    EXPECT_EQ(lines[1], QStringLiteral("Не совпадают ячеек: 128. Первые различия:"));
    EXPECT_EQ(lines.last(), line(0x0F).mid(1));
    EXPECT_EQ(buffer(), std::vector<std::uint8_t>(128, 0xFF)) << "compare changes no cell";
    EXPECT_EQ(progress()->value(), 0);
}

TEST_F(EeprogPages, TheCheckAfterWritingCatchesAWrongChipTypeAndWriteProtection) {
    struct Case {
        const char* socket;  // the simulated chip's options
        const char* chosen;
        // Which chip cell the check reads back for cell a, where that is known.
        std::function<std::uint32_t(std::uint32_t)> readBack;
    };
    const Case cases[] = {
        // The 24C02 takes the high address byte as its cell address and the low one
        // as data, which moves its counter on by one; then it reads on, wrapping.
        {"chip=24C02", "24C32", [](std::uint32_t a) { return (a + 1) % 256; }},
        {"chip=24C02,wp", "24C02", [](std::uint32_t a) { return a; }},
        {"chip=24C32", "24C02", nullptr},
    };
    for (const Case& c : cases) {
        chip = eeprog::ChipNamed(QString::fromLatin1(c.chosen)).value();
        startOnAdapter(std::string(c.socket) + ",fill=demo");
        choose(chip.name);
        const auto data = loadPattern();
        click("btnWrite");
        ASSERT_EQ(dialogs.shown().size(), 1u)
            << c.socket << " " << dialogs.messages().join('\n').toStdString();
        const QString text = dialogs.shown()[0].text;
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Ошибка!"));
        EXPECT_EQ(dialogs.shown()[0].icon, ui::Icon::Error);
        if (!c.readBack) {
            EXPECT_TRUE(text.startsWith(QStringLiteral("Проверка записи: не совпадают ячеек: ")))
                << c.socket << ": " << text.toStdString();
            continue;
        }
        std::uint32_t differ = 0, first = 0;
        for (std::uint32_t a = 0; a < data.size(); ++a) {
            if (data[a] == chipMemory()[c.readBack(a)]) continue;
            if (differ++ == 0) first = a;
        }
        ASSERT_GT(differ, 0u) << c.socket;
        EXPECT_EQ(text,
                  QStringLiteral("Проверка записи: не совпадают ячеек: %1. Первая: адрес "
                                 "%2H, в м/с %3H, в буфере %4H.")
                      .arg(differ)
                      .arg(eeprog::Hex(first, 4), eeprog::Hex(chipMemory()[c.readBack(first)], 2),
                           eeprog::Hex(data[first], 2)))
            << c.socket;
    }
    // Write protection kept the chip as it was.
    std::vector<std::uint8_t> demo(256, 0xFF);
    devices::FillDemoPattern(demo);
    startOnAdapter("chip=24C02,wp,fill=demo");
    choose(QStringLiteral("24C02"));
    chip = eeprog::ChipNamed(QStringLiteral("24C02")).value();
    loadPattern();
    click("btnWrite");
    EXPECT_EQ(chipMemory(), demo);
}

// ---- dump files

TEST_F(EeprogWindow, LoadingFitsTheFileToTheChip) {
    struct Case {
        int fileSize;
        QStringList messages;
    };
    const QString shorter = QStringLiteral(
        "Размер считанного файла меньше объема м\\с. Дамп будет дополнен значениями FFH!");
    const QString longer =
        QStringLiteral("Размер считанного файла больше объема м\\с. Файл будет обрезан!");
    const Case cases[] = {{100, {shorter}}, {300, {longer}}, {0, {shorter}}, {256, {}}};
    startOnAdapter("chip=24C02");
    choose(QStringLiteral("24C02"));
    for (const Case& c : cases) {
        QByteArray bytes(c.fileSize, 0);
        for (int i = 0; i < c.fileSize; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
        write(file("dump.bin"), bytes);
        dialogs.clear();
        load(file("dump.bin"));
        ASSERT_EQ(dialogs.shown().size(), 1u + c.messages.size()) << c.fileSize;
        EXPECT_EQ(dialogs.shown()[0].kind, ui::RecordingDialogs::Kind::Open);
        EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Открыть файл"));
        EXPECT_EQ(dialogs.shown()[0].request.filter, QStringLiteral("Двоичный файл (*.bin)|*.bin"));
        EXPECT_EQ(dialogs.messages(), c.messages) << c.fileSize;
        for (std::size_t i = 1; i < dialogs.shown().size(); ++i) {
            EXPECT_EQ(dialogs.shown()[i].caption, QStringLiteral("Внимание!"));
            EXPECT_EQ(dialogs.shown()[i].icon, ui::Icon::Information);
        }
        std::vector<std::uint8_t> expected(256, 0xFF);
        for (int i = 0; i < std::min(c.fileSize, 256); ++i)
            expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bytes[i]);
        EXPECT_EQ(buffer(), expected) << c.fileSize;
        EXPECT_EQ(memo(), hexView(expected));
        EXPECT_EQ(label("lbReadByte"), QString());
    }
}

TEST_F(EeprogWindow, ALoadThatCannotOpenOrIsCancelledLeavesTheBuffer) {
    startOnAdapter("chip=24C02,fill=demo");
    choose(QStringLiteral("24C02"));
    click("btnRead");
    const auto before = buffer();
    dialogs.clear();
    click("btnOpen");  // cancelled
    load(file("missing.bin"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file("pipe")).constData(), 0600), 0);
    load(file("pipe"));  // nobody writes: the window must not wait for a writer
    EXPECT_EQ(
        dialogs.messages(),
        (QStringList{
            QStringLiteral("Cannot open file \"%1\": No such file or directory")
                .arg(file("missing.bin")),
            QStringLiteral("Cannot open file \"%1\": not a regular file").arg(file("pipe"))}));
    EXPECT_EQ(dialogs.shown().back().caption, QStringLiteral("Eeprog"));
    EXPECT_EQ(buffer(), before);
}

TEST_F(EeprogWindow, SavingWritesTheWholeBufferThroughTheSaveDialog) {
    startOnAdapter("chip=24C04");
    choose(QStringLiteral("24C04"));
    dialogs.answerFile(file("chip"));  // typed without extension
    click("btnSave");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& request = dialogs.shown()[0].request;
    EXPECT_EQ(request.caption, QStringLiteral("Сохранить как"));
    EXPECT_EQ(request.filter, QStringLiteral("Двоичные файлы (*.bin)|*.bin|Все файлы (*.*)|*.*"));
    EXPECT_EQ(request.defaultExtension, QStringLiteral("bin"));
    EXPECT_FALSE(request.confirmOverwrite);
    EXPECT_EQ(contents(file("chip.bin")), QByteArray(512, '\xFF'));
    EXPECT_EQ(label("lbReadByte"), QString());

    write(file("old.bin"), "old");
    click("btnSave");  // cancelled
    EXPECT_EQ(contents(file("old.bin")), QByteArray("old"));
    dialogs.answerFile(file("old.bin"));
    click("btnSave");
    EXPECT_EQ(contents(file("old.bin")), QByteArray(512, '\xFF'));
}

TEST_F(EeprogWindow, AFailedSaveShowsWhyAndLeavesTheOldFileAsItWas) {
    startOnAdapter("chip=24C04");
    choose(QStringLiteral("24C04"));
    write(file("old.bin"), "old");
    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    dialogs.answerFile(file("old.bin"));
    click("btnSave");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages()[0],
              QStringLiteral("Cannot save file \"%1\": File too large").arg(file("old.bin")));
    EXPECT_EQ(contents(file("old.bin")), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bin"});
    EXPECT_EQ(label("lbReadByte"),
              QStringLiteral("Сохранение содержимого буфера в  бинарный файл под новым именем."));
}

// ---- English

// The hex view (Memo and the text control inside it) shows the cells as
// Windows-1251 characters: data, in any language.
QStringList CyrillicTextsBesideTheHexView(const QWidget& window) {
    QStringList left = testsupport::CyrillicTexts(window);
    left.removeIf([](const QString& entry) {
        return entry.startsWith(QStringLiteral("QPlainTextEdit Memo ")) ||
               entry.startsWith(QStringLiteral("QPlainTextEditControl "));
    });
    return left;
}

TEST_F(EeprogWindow, InEnglishTheWindowItsAboutBoxFileDialogsAndReportsHaveNoRussianLeft) {
    testsupport::EnglishTexts english(QStringLiteral("eeprog"));
    startOnAdapter("chip=24C16");
    choose(QStringLiteral("24C16"));
    EXPECT_EQ(panel(0), QStringLiteral("Port: LPT1  0378H"));
    EXPECT_EQ(panel(1), QStringLiteral("Mode: SPP"));
    EXPECT_EQ(panel(2), QStringLiteral("Adapter state => Connected"));
    EXPECT_EQ(label("lbInfo"), QStringLiteral("2048 bytes"));
    EXPECT_EQ(label("lbAddr"), QStringLiteral("Addressing: 1-byte"));

    QStringList aboutLeft;
    QString aboutCaption;
    testsupport::ModalDriver user;
    user.onNext<eeprog::TfrmAbout>([&](eeprog::TfrmAbout& about) {
        aboutLeft = testsupport::CyrillicTexts(about);
        aboutCaption = about.windowTitle();
        about.reject();
    });
    click("btmAbout");
    EXPECT_TRUE(user.idle());
    EXPECT_TRUE(aboutLeft.isEmpty()) << aboutLeft.join('\n').toStdString();
    EXPECT_EQ(aboutCaption, QStringLiteral("About"));

    dialogs.answerFile(std::nullopt);
    click("btnOpen");
    dialogs.answerFile(std::nullopt);
    click("btnSave");
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].request.caption, QStringLiteral("Open file"));
    EXPECT_EQ(dialogs.shown()[0].request.filter, QStringLiteral("Binary file (*.bin)|*.bin"));
    EXPECT_EQ(dialogs.shown()[1].request.caption, QStringLiteral("Save as"));
    EXPECT_EQ(dialogs.shown()[1].request.filter,
              QStringLiteral("Binary files (*.bin)|*.bin|All files (*.*)|*.*"));

    // A compare's box is made of a count and a list of cells: each in English.
    chipMemory()[0x10] = 0x41;
    dialogs.clear();
    click("btnTestDump");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Error!"));
    EXPECT_EQ(dialogs.shown()[0].text,
              QStringLiteral("Compare done. The dumps differ!\nCells differing: 1. First "
                             "differences:\n0010H: dump FFH, chip 41H"));
    EXPECT_EQ(
        label("lbReadByte"),
        QStringLiteral("Address: 07FFH    Source byte: FFH    Byte read: FFH => Bytes match"));

    const QStringList left = CyrillicTextsBesideTheHexView(*form);
    EXPECT_TRUE(left.isEmpty()) << left.join('\n').toStdString();
}

}  // namespace
