// Eeprog's session without a window: a fake chip behind the transport
// interface and a view that writes down what it is told. The operations run
// on the session's worker; the fake chip acts from there at a chosen
// transaction (asks for a stop, hands the owner a command and waits for it),
// and the view checks that it is only ever called on the owner thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "chips.h"
#include "eeprog_session.h"
#include "i2c_dev_standin.h"
#include "qt_printers.h"
#include "widget_testing.h"

namespace {

using eeprog::EeprogSession;
using eeprog::Operation;
using eeprog::TransferOutcome;
using Kind = eeprog::TransferOutcome::Kind;

// A whole operation on the fake chip takes milliseconds; the bound is for a
// machine whose cores are busy with sanitizer builds.
constexpr std::chrono::milliseconds kOperationBound{60000};

// These are the texts the session is expected to show after a refused read or write. The last is
// the fake chip's own error text, which comes first in those logs.
const QString kReadFailed = QStringLiteral("Ошибка чтения байта!");
const QString kWriteFailed = QStringLiteral("Ошибка записи байта!");
const QString kRefusedAddress = QStringLiteral("fake: address refused");

// Runs `call` on the owner thread and waits for it there: a user's command
// arriving while the worker is inside a transaction.
void OnOwnerAndWait(const std::function<void()>& call) {
    // The promise blocks the calling thread until the owner has run call. Capturing by reference
    // holds because wait() returns only after set_value. It is called only from act, which runs on
    // the worker.
    std::promise<void> done;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            call();
            done.set_value();
        },
        Qt::QueuedConnection);
    done.get_future().wait();
}

// A 24Cxx with two address bytes or one, in a perfect world: every
// transaction answers at once, unless the chip is write-protected or refuses
// cells from `failAt` on.
class FakeChip : public eeprog::I2cTransport {
public:
    // Memory starts as LastAddr + 1 erased cells of 0xFF. twoBytes_ records whether the type has
    // two address bytes, and cellOf checks that on every transaction.
    explicit FakeChip(const eeprog::ChipType& chip)
        : memory(chip.LastAddr + 1u, std::uint8_t{0xFF}),
          twoBytes_(eeprog::AddrBytesFor(chip.LastAddr) == 2) {}

    std::vector<std::uint8_t> memory;
    eeprog::BusView* view = nullptr;
    bool answers = true;
    bool writeProtected = false;
    // Any cell at or above this one is refused, by both writePage and beginRead.
    std::optional<std::uint32_t> failAt;
    // Only accepted pages count, so a refused page is not in pagesWritten.
    int pagesWritten = 0;
    int cellsRead = 0;
    int reads = 0;  // transactions
    // Runs on the worker after page `afterPage` (counted from 1) was written
    // or cell `afterCell` read.
    int afterPage = -1, afterCell = -1;
    // Called unchecked once afterPage or afterCell is reached, so it must be set whenever either
    // is.
    std::function<void()> act;
    int refusals = 0;
    // Refusals the owner had shown by the time their report returned.
    int errorsSeen = 0;
    // The fixture sets this to read the LogView's error count, which refuse samples before and
    // after its report.
    std::function<int()> errorsShown;
    // Atomic because refuse sets it on the worker while a test may poll it from the owner thread.
    std::atomic<bool> reporting{false};

    // Only device address 0xA0 answers, and only while answers is true.
    bool probe(std::uint8_t dev) override { return answers && dev == 0xA0; }
    // A refused page returns false before any copy and is not counted. A write-protected chip
    // still reports success but keeps its memory. act runs after the page's bytes are in place.
    bool writePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                   std::size_t count, bool twoAddressBytes) override {
        const std::uint32_t cell = cellOf(dev, addr, twoAddressBytes);
        if (refuse(cell)) return false;
        if (!writeProtected) std::copy(data, data + count, memory.begin() + cell);
        if (++pagesWritten == afterPage) act();
        return true;
    }
    // reads counts transactions, not cells, so a whole-chip read done as one transaction leaves it
    // at 1.
    bool beginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes,
                   std::size_t) override {
        ++reads;
        next_ = cellOf(dev, addr, twoAddressBytes);
        return !refuse(next_);
    }
    std::uint8_t readByte() override {
        const std::uint8_t v = memory[next_];
        // act runs after this cell is counted but before its value is handed back, so a stop asked
        // for here falls inside this cell's transaction.
        if (++cellsRead == afterCell) act();
        return v;
    }
    // Moves to the following cell, and the fake never refuses in the middle of a read.
    bool nextByte() override {
        ++next_;
        return true;
    }
    void endRead() override {}

private:
    std::uint32_t cellOf(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes) const {
        // Fails if the session addresses the chip with a different number of address bytes than
        // its type has.
        EXPECT_EQ(twoAddressBytes, twoBytes_);
        // With one address byte, bits 1 to 3 of the device byte pick a 256-cell block. Device 0xA2
        // gives (0x51 & 7) = 1, so addr 0x34 is cell 0x134.
        return twoAddressBytes ? addr : (((dev >> 1) & 7u) << 8 | addr);
    }
    // The report goes through the session's bus view, from the worker. errorsSeen grows only if
    // the owner's error count rose by exactly one while showError ran. So errorsSeen equal to
    // refusals means each report was shown before the worker went on.
    bool refuse(std::uint32_t cell) {
        if (!failAt || cell < *failAt) return false;
        ++refusals;
        reporting = true;
        const int before = errorsShown();
        view->showError(kRefusedAddress, QStringLiteral("Ошибка!"));
        errorsSeen += errorsShown() == before + 1;
        return true;
    }

    bool twoBytes_;
    std::uint32_t next_ = 0;
};

// Writes down every call, each as one line, and fails a call made on any
// thread but the owner's.
class LogView : public eeprog::EeprogView {
public:
    // One line per call, in order. Action and progress calls go to fields below instead, so the
    // log holds only what the user is told.
    QStringList log;
    std::optional<TransferOutcome> outcome;
    // Atomic because FakeChip reads it from the worker through errorsShown.
    std::atomic<int> errors{0};
    bool ready = false;
    std::vector<bool> answers;  // for the questions, in order; No when none is left

    void showAdapter(const QString& where, const QString& kind, const QString& state) override {
        note(QStringLiteral("adapter %1|%2|%3").arg(where, kind, state));
    }
    void showNotice(const QString& text) override { note("notice " + text); }
    void showError(const QString& text, const QString&) override {
        ++errors;
        note("error " + text);
    }
    void showInformation(const QString& text, const QString& caption) override {
        note("info " + caption + " " + text);
    }
    // Answers are taken front first, and an empty list answers No.
    bool askYesNo(const QString& text, const QString&) override {
        note("ask " + text);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.erase(answers.begin());
        return yes;
    }
    void showChip(const QString& name, std::uint32_t cells, int addrBytes) override {
        note(QStringLiteral("chip %1 %2 %3").arg(name).arg(cells).arg(addrBytes));
    }
    void bufferChanged() override { note("buffer"); }
    void showAction(const QString& text) override {
        onOwner();
        // Only the latest action text is kept; it is not logged.
        action = text;
    }
    void paint() override { onOwner(); }
    void showProgressMaximum(int maximum) override {
        onOwner();
        this->maximum = maximum;
        position = 0;
    }
    void showProgress(int position) override {
        onOwner();
        this->position = position;
    }
    void transferStarted(Operation) override { note("started"); }
    void transferEnded(Operation, const TransferOutcome& o) override {
        note("ended");
        outcome = o;
    }
    void readyToClose() override {
        note("ready to close");
        ready = true;
    }

    // What the action line and the progress bar show.
    QString action;
    int maximum = 0, position = 0;

private:
    void onOwner() {
        // Compares the calling thread with the application object's thread, which is the owner.
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread())
            << "a view call off the owner thread";
    }
    void note(const QString& line) {
        onOwner();
        log << line;
    }
};

// make may run again inside a loop, replacing chip and session but reusing view, so it resets the
// view's state each time.
class Session : public ::testing::Test {
protected:
    // A session on a fake chip of this type, the chip chosen, nothing logged yet.
    void make(const char* name) {
        type = eeprog::ChipNamed(QString::fromLatin1(name)).value();
        chip = std::make_unique<FakeChip>(type);
        // The default adapter choice is replaced by the fake chip through useTransport. The fake's
        // reports go through the session's bus view, not straight to view.
        session = std::make_unique<EeprogSession>(eeprog::AdapterChoice{}, view);
        chip->view = &session->busView();
        chip->errorsShown = [this] { return view.errors.load(); };
        view.outcome.reset();
        view.errors = 0;
        view.action.clear();
        view.maximum = view.position = 0;
        session->useTransport(*chip);
        ASSERT_TRUE(session->chooseChip(type.name));
        // Cleared after chooseChip so that a test's log starts without the choice's own lines.
        view.log.clear();
    }
    // Starts an operation and lets the owner's loop run until it has ended.
    ::testing::AssertionResult run(Operation operation,
                                   eeprog::Verify verify = eeprog::Verify::ReadBack) {
        // Cleared first so the wait ends on this operation's outcome, not an earlier one.
        view.outcome.reset();
        bool started = false;
        switch (operation) {
            case Operation::Probe:
                started = session->startProbe();
                break;
            case Operation::Read:
                started = session->startRead();
                break;
            case Operation::Write:
                started = session->startWrite(verify);
                break;
            case Operation::Compare:
                started = session->startCompare();
                break;
        }
        if (!started) return ::testing::AssertionFailure() << "the operation was not taken on";
        return testsupport::WaitUntil([this] { return view.outcome.has_value(); },
                                      "the operation's end", kOperationBound);
    }
    const std::vector<std::uint8_t>& buffer() { return session->buffer().value(); }
    // The chip's cells from a pattern unlike the erased buffer.
    void fillChip() {
        // Cell 0 gets 0x01, cell 1 0x08, cell 2 0x0F, as the stopped compare's listing expects.
        for (std::size_t i = 0; i < chip->memory.size(); ++i)
            chip->memory[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    QString file(const char* name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
    LogView view;
    eeprog::ChipType type{};
    std::unique_ptr<FakeChip> chip;
    std::unique_ptr<EeprogSession> session;
};

// ---- how operations end

TEST_F(Session, EachOperationReportsHowItEndedAfterTheUserHasSeenWhy) {
    // log holds only the lines expected between started and ended.
    struct Case {
        const char* name;
        Operation operation;
        std::function<void(FakeChip&, EeprogSession&)> setUp;
        TransferOutcome outcome;
        QStringList log;  // between started and ended
        eeprog::Verify verify = eeprog::Verify::ReadBack;
    };
    const QString equal = QStringLiteral("info Результат сравнения! Сравнение успешно!");
    const Case cases[] = {
        {"probe answered",
         Operation::Probe,
         nullptr,
         {Kind::Done},
         {QStringLiteral("info Результат тестирования! Тестирование успешно. Устройство "
                         "откликнулось!")}},
        {"probe unanswered",
         Operation::Probe,
         [](FakeChip& c, EeprogSession&) { c.answers = false; },
         {Kind::NoAnswer},
         {QStringLiteral("error Устройство НЕ откликнулось!")}},
        {"read", Operation::Read, nullptr, {Kind::Done}, {"buffer"}},
        {"compare equal", Operation::Compare, nullptr, {Kind::Done}, {equal}},
        {"compare differs",
         Operation::Compare,
         [](FakeChip& c, EeprogSession&) {
             // The buffer after the choice is all 0xFF, so three zeroed cells make three
             // differences, listed in address order.
             for (const std::uint32_t cell : {0x05u, 0x80u, 0xFFu}) c.memory[cell] = 0;
         },
         {Kind::Differs, 3},
         {QStringLiteral("error Сравнение закончено. Дампы не совпадают!\nНе совпадают ячеек: "
                         "3. Первые различия:\n0005H: в дампе FFH, в м/с 00H\n0080H: в дампе "
                         "FFH, в м/с 00H\n00FFH: в дампе FFH, в м/с 00H")}},
        {"write", Operation::Write, nullptr, {Kind::Done}, {}},
        {"write the check finds protected",
         Operation::Write,
         [](FakeChip& c, EeprogSession&) {
             // Writes are accepted but change nothing. Memory already matches the erased buffer
             // except at cell 0x10, so the read-back finds one difference, at 0010H.
             c.writeProtected = true;
             c.memory[0x10] = 0;
         },
         {Kind::Differs, 1},
         {QStringLiteral("error Проверка записи: не совпадают ячеек: 1. Первая: адрес 0010H, в "
                         "м/с 00H, в буфере FFH.")}},
        {"write unchecked on a protected chip",
         Operation::Write,
         [](FakeChip& c, EeprogSession&) {
             // The same protected chip with the check skipped ends Done, since nothing is read
             // back.
             c.writeProtected = true;
             c.memory[0x10] = 0;
         },
         {Kind::Done},
         {},
         eeprog::Verify::Skip},
        {"read refused at a cell",
         Operation::Read,
         [](FakeChip& c, EeprogSession& s) {
             // In byte mode the read is refused at cell 0x20. The chip's own error is shown before
             // the session's read-failure text.
             s.setByteMode(true);
             c.failAt = 0x20;
         },
         {Kind::Failed},
         {"error " + kRefusedAddress, "error " + kReadFailed}},
        {"write refused at a page",
         Operation::Write,
         [](FakeChip& c, EeprogSession&) { c.failAt = 0x20; },
         {Kind::Failed},
         {"error " + kRefusedAddress, "error " + kWriteFailed}},
        {"check refused",
         Operation::Write,
         [](FakeChip& c, EeprogSession&) {
             // Every page goes; the read-back's first transaction is refused.
             c.afterPage = 256 / 8;
             // With 8-cell pages, 256 / 8 = 32 is the last page. After it, failAt 0 refuses every
             // cell, so the read-back fails at its first transaction. c is captured by reference,
             // so act changes this chip.
             c.act = [&c] { c.failAt = 0; };
         },
         {Kind::Failed},
         {"error " + kRefusedAddress, "error " + kReadFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // make gives each case a fresh chip and session, so one case's setUp does not reach the
        // next.
        make("24C02");
        if (c.setUp) c.setUp(*chip, *session);
        ASSERT_TRUE(run(c.operation, c.verify));
        EXPECT_EQ(*view.outcome, c.outcome);
        EXPECT_EQ(view.log, QStringList{"started"} + c.log + QStringList{"ended"});
        EXPECT_EQ(chip->errorsSeen, chip->refusals)
            << "the owner showed the chip's error before the worker went on";
        EXPECT_FALSE(session->running());
        EXPECT_EQ(view.position, 0) << "the bar is back at the start";
    }
}

TEST_F(Session, AReadFillsTheBufferAndLeavesItsLastCellOnTheActionLine) {
    make("24C32");
    fillChip();
    ASSERT_TRUE(run(Operation::Read));
    EXPECT_EQ(buffer(), chip->memory);
    EXPECT_EQ(chip->reads, 1) << "one address for a chip with two address bytes";
    EXPECT_EQ(view.maximum, 4096);
    // The last cell read, 0FFFH, stays on the action line with its byte in two hex digits.
    EXPECT_EQ(view.action, QStringLiteral("Адрес: 0FFFH    Считанный байт: %1H")
                               .arg(eeprog::Hex(chip->memory.back(), 2)));
    // An unchecked write sends every page and reads nothing back.
    std::fill(chip->memory.begin(), chip->memory.end(), std::uint8_t{0});
    // Reset so that the unchecked write's reads are counted from zero.
    chip->reads = 0;
    ASSERT_TRUE(run(Operation::Write, eeprog::Verify::Skip));
    EXPECT_EQ(chip->memory, buffer());
    // Each page goes in its own writePage call, so the count is 4096 cells / PageSize.
    EXPECT_EQ(chip->pagesWritten, 4096 / type.PageSize);
    EXPECT_EQ(chip->reads, 0);
}

TEST_F(Session, AnAdapterThatDidNotOpenEndsEveryOperationAtOnceAsFailed) {
    // RegisterI2cDevStandIn is called before the kernel adapter named sim:refuse is opened, and
    // the expected log shows that open failing.
    devices::RegisterI2cDevStandIn();
    EeprogSession kernel({eeprog::AdapterChoice::Kind::KernelAdapter, "sim:refuse"}, view);
    kernel.open();
    // Opening logs two lines. The first is the adapter line, whose state field is empty so it ends
    // in '|'. The second is the reason, expected to include the usermod command for the i2c group.
    ASSERT_EQ(view.log.size(), 2);
    EXPECT_TRUE(view.log[0].startsWith("adapter Адаптер: sim:refuse|"))
        << view.log[0].toStdString();
    EXPECT_TRUE(view.log[0].endsWith('|'));
    const QString why = view.log[1];
    EXPECT_TRUE(why.contains("sudo usermod -aG i2c $USER")) << why.toStdString();
    ASSERT_TRUE(kernel.chooseChip(QStringLiteral("24C02")));
    for (const bool probe : {false, true}) {
        view.log.clear();
        ASSERT_TRUE(probe ? kernel.startProbe() : kernel.startRead());
        // Each operation repeats the open failure's reason between started and ended and then ends
        // Failed.
        EXPECT_EQ(view.log, (QStringList{"started", why, "ended"}));
        EXPECT_EQ(view.outcome->kind, Kind::Failed);
        EXPECT_FALSE(kernel.running());
    }
    // Registers an empty backend under kI2cDevStandInPrefix once the checks are done.
    i2cdev::RegisterBackend(devices::kI2cDevStandInPrefix, {});
}

// ---- stop

TEST_F(Session, AStopIsTakenBetweenPagesOrCellsAndSaysWhereItStopped) {
    // afterPage or afterCell picks the transaction where act asks for a stop. The outcome's last
    // field is the cell where the operation stopped.
    struct Case {
        const char* name;
        const char* chipName;
        Operation operation;
        bool byteMode;
        int afterPage, afterCell;  // the stop is asked for inside this transaction
        TransferOutcome outcome;
        QString text;
    };
    const QString stopped = QStringLiteral("info Остановлено! ");
    // Three 32-cell pages of a 24C32 end at 0x60. In byte mode each write is one cell, so five end
    // at 5. The check and the compare stop at cell 10, the read at 300 = 012CH. The compare counts
    // 10 differences because the chip holds fillChip's pattern against an erased buffer.
    const Case cases[] = {
        {"pages",
         "24C32",
         Operation::Write,
         false,
         3,
         -1,
         {Kind::Stopped, 0, 0x60},
         stopped + QStringLiteral("Запись остановлена на адресе 0060H. Ячейки до него записаны "
                                  "целыми страницами, остальные не тронуты.")},
        {"bytes",
         "24C02",
         Operation::Write,
         true,
         5,
         -1,
         {Kind::Stopped, 0, 5},
         stopped + QStringLiteral("Запись остановлена на адресе 0005H. Ячейки до него записаны "
                                  "целыми страницами, остальные не тронуты.")},
        {"the check",
         "24C02",
         Operation::Write,
         false,
         -1,
         10,
         {Kind::Stopped, 0, 10},
         stopped + QStringLiteral("Запись закончена, проверка остановлена на адресе 000AH. "
                                  "Несовпадающих ячеек до него: 0.")},
        {"a read",
         "24C16",
         Operation::Read,
         false,
         -1,
         300,
         {Kind::Stopped, 0, 300},
         stopped + QStringLiteral("Чтение остановлено на адресе 012CH. Ячейки до него считаны в "
                                  "буфер, остальные не изменены.")},
        {"a compare",
         "24C02",
         Operation::Compare,
         true,
         -1,
         10,
         {Kind::Stopped, 10, 10},
         stopped +
             QStringLiteral("Сравнение остановлено на адресе 000AH. Несовпадающих ячеек до "
                            "него: 10.\n0000H: в дампе FFH, в м/с 01H"
                            "\n0001H: в дампе FFH, в м/с 08H"
                            "\n0002H: в дампе FFH, в м/с 0FH\n0003H: в дампе FFH, в м/с 16H"
                            "\n0004H: в дампе FFH, в м/с 1DH\n0005H: в дампе FFH, в м/с 24H"
                            "\n0006H: в дампе FFH, в м/с 2BH\n0007H: в дампе FFH, в м/с 32H"
                            "\n0008H: в дампе FFH, в м/с 39H\n0009H: в дампе FFH, в м/с 40H")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.chipName);
        fillChip();
        const std::vector<std::uint8_t> before = chip->memory;
        std::vector<std::uint8_t> data(chip->memory.size());
        // The file gets a pattern of its own, i ^ 0x5A, beside fillChip's on the chip.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
        // Only a write needs the buffer loaded; read and compare work against the erased buffer.
        if (c.operation == Operation::Write) {
            QFile f(file("data.bin"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
            f.close();
            ASSERT_TRUE(session->loadFile(file("data.bin")));
        }
        session->setByteMode(c.byteMode);
        view.log.clear();
        chip->afterPage = c.afterPage;
        chip->afterCell = c.afterCell;
        // From the worker's own thread, as a signal handler would.
        chip->act = [this] { session->requestStop(); };
        ASSERT_TRUE(run(c.operation));
        EXPECT_EQ(*view.outcome, c.outcome);
        // A stopped read shows the cells it did read before saying where it stopped.
        const QStringList shown =
            c.operation == Operation::Read ? QStringList{"buffer", c.text} : QStringList{c.text};
        EXPECT_EQ(view.log, QStringList{"started"} + shown + QStringList{"ended"});
        // The action line names the last cell done, not the last one a paced repaint caught.
        const QString lastDone = QStringLiteral("Адрес: %1H").arg(eeprog::Hex(c.outcome.at - 1, 4));
        EXPECT_TRUE(view.action.startsWith(lastDone)) << view.action.toStdString();
        if (c.operation == Operation::Write && c.afterPage > 0) {
            // Whole pages up to the stop, nothing after it.
            const auto at = static_cast<std::ptrdiff_t>(c.outcome.at);
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + at, chip->memory.begin()));
            EXPECT_TRUE(std::equal(before.begin() + at, before.end(), chip->memory.begin() + at));
        }
        // A stopped read keeps the chip's cells below at and leaves the rest as the erased
        // buffer's 0xFF.
        if (c.operation == Operation::Read) {
            std::vector<std::uint8_t> expected(chip->memory.begin(),
                                               chip->memory.begin() + c.outcome.at);
            expected.resize(chip->memory.size(), 0xFF);
            EXPECT_EQ(buffer(), expected);
        }
    }
}

TEST_F(Session, ClosingDuringAnOperationStopsItShowsNoResultThenLetsTheOwnerClose) {
    for (const Operation operation : {Operation::Write, Operation::Compare}) {
        make("24C32");
        // The write stops inside page 3 and the compare inside cell 3, where act runs requestClose
        // on the owner while the worker waits.
        chip->afterPage = chip->afterCell = 3;
        bool closeAtOnce = true;
        chip->act = [&] { OnOwnerAndWait([&] { closeAtOnce = session->requestClose(); }); };
        ASSERT_TRUE(run(operation));
        // requestClose answers false while an operation runs. After the operation ends, no result
        // line is logged, only ready to close.
        EXPECT_FALSE(closeAtOnce);
        EXPECT_EQ(view.outcome->kind, Kind::Stopped);
        EXPECT_EQ(view.log, (QStringList{"started", "ended", "ready to close"}));
        EXPECT_TRUE(session->requestClose()) << "nothing runs any more";
        // The next operation shows its result again.
        view.log.clear();
        chip->afterPage = chip->afterCell = -1;
        ASSERT_TRUE(run(Operation::Probe));
        // The lines are started, the probe's result and ended, so results show again after the
        // close.
        EXPECT_EQ(view.log.size(), 3) << view.log.join('\n').toStdString();
    }
}

TEST_F(Session, ASessionGoingAwayMidOperationStopsItAndShowsNothingMore) {
    make("24C512");
    chip->failAt = 0x100;  // the third page
    // Started without run, so the owner handles no events during the operation.
    ASSERT_TRUE(session->startWrite());
    // The worker hands the chip's failure to the owner, who handles no event
    // meanwhile: the session goes away with the report still on its way.
    const auto deadline = std::chrono::steady_clock::now() + kOperationBound;
    // Spins with yield rather than running the event loop, so the report posted to the owner stays
    // queued.
    while (!chip->reporting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(chip->reporting);
    // The session is destroyed while the worker is still inside refuse's report.
    session.reset();
    // Handling the posted events afterwards must add nothing to the log.
    EXPECT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_EQ(view.log, QStringList{"started"});
    // The pages at 0x00 and 0x80 went in. The one at 0x100 was refused, so with 128-cell pages
    // only two count.
    EXPECT_EQ(chip->pagesWritten, 2);
}

// ---- the chip choice

TEST_F(Session, ACatalogueNameBecomesTheChipAndNothingElseChangesIt) {
    make("24C04");
    fillChip();
    ASSERT_TRUE(run(Operation::Read));
    const std::vector<std::uint8_t> kept = buffer();
    // Only the exact catalogue name is taken. Lower case, a leading space, a missing digit or a
    // suffix are rejected. Choosing the current type again returns true yet logs nothing and keeps
    // the read buffer.
    for (const char* name : {"24C04", "24c08", "24C9", "", " 24C32", "24C02x"}) {
        view.log.clear();
        EXPECT_EQ(session->chooseChip(QString::fromLatin1(name)), std::string(name) == "24C04")
            << name;
        EXPECT_EQ(session->chipName(), QStringLiteral("24C04")) << name;
        EXPECT_EQ(view.log, QStringList{}) << name;
        EXPECT_EQ(buffer(), kept) << name;
    }
    struct Case {
        const char* name;
        const char* shown;
        std::uint16_t lastAddr;
        int addrBytes;
    };
    // A different type logs the chip line (name, cell count, address bytes) and a buffer change,
    // and gives an erased buffer of lastAddr + 1 cells.
    for (const Case& c : {Case{"24C02", "chip 24C02 256 1", 0xFF, 1},
                          Case{"24C512", "chip 24C512 65536 2", 0xFFFF, 2}}) {
        view.log.clear();
        view.action = QStringLiteral("before");
        EXPECT_TRUE(session->chooseChip(QString::fromLatin1(c.name)));
        EXPECT_EQ(session->chipName(), QString::fromLatin1(c.name));
        EXPECT_EQ(view.log, (QStringList{c.shown, "buffer"}));
        EXPECT_EQ(buffer(), std::vector<std::uint8_t>(c.lastAddr + 1u, 0xFF));
        EXPECT_EQ(session->lastAddr(), c.lastAddr);
        EXPECT_EQ(session->addrBytes(), c.addrBytes);
        EXPECT_EQ(view.action, QString()) << "the action line is clear after the choice";
    }
}

TEST_F(Session, WhileAnOperationRunsTheChipTheBufferAndTheFilesStayAsTheyAre) {
    make("24C02");
    fillChip();
    QFile f(file("in.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(256, '\x11'));
    f.close();
    struct Tried {
        bool chose = true, loaded = true, saved = true, probed = true, read = true;
    } tried;
    // At cell 100 of the read, the owner tries each command while the worker waits in that
    // transaction.
    chip->afterCell = 100;
    chip->act = [&] {
        OnOwnerAndWait([&] {
            tried.chose = session->chooseChip(QStringLiteral("24C04"));
            tried.loaded = session->loadFile(file("in.bin"));
            tried.saved = session->saveFile(file("out.bin"));
            tried.probed = session->startProbe();
            tried.read = session->startRead();
        });
    };
    ASSERT_TRUE(run(Operation::Read));
    // Every attempt is turned down. The chip stays, the read finishes, no file is written, and the
    // refusals add nothing to the log.
    EXPECT_FALSE(tried.chose);
    EXPECT_FALSE(tried.loaded);
    EXPECT_FALSE(tried.saved);
    EXPECT_FALSE(tried.probed);
    EXPECT_FALSE(tried.read);
    EXPECT_EQ(session->chipName(), QStringLiteral("24C02"));
    EXPECT_EQ(buffer(), chip->memory) << "the read went on to the end";
    EXPECT_FALSE(QFile::exists(file("out.bin")));
    EXPECT_EQ(view.log, (QStringList{"started", "buffer", "ended"}));
}

// ---- files

TEST_F(Session, ALoadSaysHowTheFileFitsBeforeTheBufferChanges) {
    make("24C02");
    const QString shorter = QStringLiteral(
        "info Внимание! Размер считанного файла меньше объема м\\с. Дамп будет дополнен "
        "значениями FFH!");
    const QString longer = QStringLiteral(
        "info Внимание! Размер считанного файла больше объема м\\с. Файл будет обрезан!");
    struct Case {
        int size;
        QStringList log;
    };
    for (const Case& c :
         {Case{100, {shorter, "buffer"}}, Case{300, {longer, "buffer"}}, Case{256, {"buffer"}}}) {
        QFile f(file("in.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(c.size, '\x42'));
        f.close();
        view.log.clear();
        ASSERT_TRUE(session->loadFile(file("in.bin")));
        EXPECT_EQ(view.log, c.log) << c.size;
        std::vector<std::uint8_t> expected(256, 0xFF);
        // The buffer takes min(size, 256) bytes of 0x42 and 0xFF after them.
        std::fill_n(expected.begin(), std::min(c.size, 256), std::uint8_t{0x42});
        EXPECT_EQ(buffer(), expected) << c.size;
    }
    // The last load was the 256-byte file, so the saved file is 256 bytes of 0x42.
    ASSERT_TRUE(session->saveFile(file("out.bin")));
    QFile out(file("out.bin"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray(256, '\x42'));

    // With no chip chosen, loading fails without a word, while saving shows one error and writes
    // no file.
    EeprogSession empty(eeprog::AdapterChoice{}, view);
    view.log.clear();
    EXPECT_FALSE(empty.loadFile(file("in.bin")));
    EXPECT_FALSE(empty.saveFile(file("none.bin")));
    EXPECT_EQ(view.log, QStringList{"error Нет данных для сохранения!"});
    EXPECT_FALSE(QFile::exists(file("none.bin")));
}

}  // namespace
