// The session alone, driven by a fake view and a fake port: what it shows and
// asks, which channels it opens, and what goes over them.
#include "stick_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app_shell.h"
#include "controller_texts.h"
#include "qt_printers.h"

namespace veltrope {
namespace {

QString FakeErrorText(serial::DWORD code) { return QStringLiteral("channel error %1").arg(code); }

[[noreturn]] void Fail(serial::DWORD code) { throw ChannelError(FakeErrorText(code), code); }

// The stick controller behind one port name, as strict as a real one where
// the session could lean on a kinder fake: one channel holds it at a time, a
// purge drops what was on its way, and a failing device fails every call.
struct FakeStick {
    std::vector<std::uint8_t> received;  // every byte written to it
    std::deque<std::uint8_t> sending;    // on its way to the PC, not read yet
    // Each byte written is answered with [value, address], the address
    // counting up and wrapping after FE as the controller's does.
    bool answers = true;
    std::uint8_t nextAddress = 0;
    // Faults of a line or a controller: every answer at this address; a stray
    // byte ahead of the answer to byte number strayBefore; each answer's
    // address only after the read that got its value has ended.
    std::optional<std::uint8_t> stuckAddress;
    std::optional<std::size_t> strayBefore;
    bool inHalves = false;
    std::deque<std::uint8_t> later;  // comes once the current read has ended
    // How many slices a short read waits for the rest before its time-out;
    // -1: no time-out, the read waits until it is told to stop.
    int readSlices = 0;
    bool held = false;
    // Once this many bytes have come, every call and every open fails with failCode.
    std::size_t failAfter = std::numeric_limits<std::size_t>::max();
    serial::DWORD failCode = 0;
    // The state the port holds: what it was opened with, unless a test says
    // the driver made something else of it.
    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    // Reading the port's time-outs fails (after its DCB has been read).
    bool timeoutsUnreadable = false;

    bool failing() const { return received.size() >= failAfter; }
    void check() const {
        if (failing()) Fail(failCode);
    }
    void take(std::uint8_t byte) {
        received.push_back(byte);
        if (!answers) return;
        if (strayBefore == received.size() - 1) sending.push_back(0x99);
        const std::uint8_t address = stuckAddress.value_or(nextAddress);
        sending.push_back(byte);
        (inHalves ? later : sending).push_back(address);
        nextAddress = nextAddress >= 0xFE ? 0 : static_cast<std::uint8_t>(nextAddress + 1);
    }
    // The controller's own sending: its picture, column c holding 255 - c.
    void sendPicture() {
        for (int a = 0; a < 255; ++a)
            sending.insert(sending.end(),
                           {static_cast<std::uint8_t>(255 - a), static_cast<std::uint8_t>(a)});
    }
};

class FakeChannel : public StickChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeStick> stick) : stick_(std::move(stick)) {
        stick_->held = true;
    }
    ~FakeChannel() override { stick_->held = false; }
    FakeChannel(const FakeChannel&) = delete;
    FakeChannel& operator=(const FakeChannel&) = delete;

    unsigned Read(void* buffer, int wanted, unsigned& received,
                  const KeepWaiting& keepWaiting) override {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        const auto want = static_cast<unsigned>(wanted);
        received = 0;
        const auto take = [&] {
            stick_->check();
            for (; received < want && !stick_->sending.empty(); ++received) {
                bytes[received] = stick_->sending.front();
                stick_->sending.pop_front();
            }
        };
        take();
        for (int slice = 0; received < want && keepWaiting &&
                            (stick_->readSlices < 0 || slice < stick_->readSlices);
             ++slice) {
            if (!keepWaiting()) break;
            take();
        }
        stick_->sending.insert(stick_->sending.end(), stick_->later.begin(), stick_->later.end());
        stick_->later.clear();
        return 0;
    }
    WriteOutcome Write(const void* buffer, int size, const KeepWaiting&) override {
        stick_->check();
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (int i = 0; i < size; ++i) stick_->take(bytes[i]);
        return WriteOutcome::Sent;
    }
    void ReadWithin(void* buffer, int wanted, unsigned& received, unsigned) override {
        Read(buffer, wanted, received, {});
    }
    void Purge(int) override {
        stick_->check();
        stick_->sending.clear();
    }
    void GetSettings(serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts) override {
        stick_->check();
        dcb = stick_->dcb;
        if (stick_->timeoutsUnreadable) Fail(EINVAL);
        timeouts = stick_->timeouts;
    }

private:
    std::shared_ptr<FakeStick> stick_;
};

// The port and the view in one: sticks by port name, and what the session
// showed and asked, in order.
class FakeHost : public StickPort, public StickView {
public:
    FakeHost() { plug("COM1"); }

    // Puts a new stick under the name (another device, or the same plugged in again).
    std::shared_ptr<FakeStick> plug(const QString& name) {
        return sticks[name] = std::make_shared<FakeStick>();
    }
    FakeStick& stick(const QString& name = QStringLiteral("COM1")) { return *sticks.at(name); }

    std::shared_ptr<StickChannel> open(const PortSettings& settings) override {
        openings << settings.portName;
        const auto found = sticks.find(settings.portName);
        if (found == sticks.end()) Fail(ENOENT);
        FakeStick& s = *found->second;
        s.check();
        if (s.held) Fail(EBUSY);
        s.dcb = settings.dcb;
        s.timeouts = settings.timeouts;
        return std::make_shared<FakeChannel>(found->second);
    }

    void clearLog() override { log.clear(); }
    void appendLog(const QString& line) override { log << line; }
    std::uint8_t column(int c) const override { return picture.at(static_cast<std::size_t>(c)); }
    void setColumn(std::uint8_t value, int c) override { columns[c] = value; }
    void showTransfers(bool writing, bool reading) override {
        transfers.emplace_back(writing, reading);
    }
    void pumpEvents() override {
        ++pumps;
        duringPump();
    }
    std::optional<PortSettings> askSettings(const PortSettings& current) override {
        asked.push_back(current);
        return answerSettings(current);
    }
    void warn(const QString& text) override { warnings << text; }
    void showError(const QString& text) override { errors << text; }
    void tell(const QString& text) override { notices << text; }
    void showStatus(const QString& text) override { statuses << text; }
    void showTransferFailure(const QString& text) override { failures << text; }

    std::map<QString, std::shared_ptr<FakeStick>> sticks;
    QStringList openings;  // every name the session tried to open, in order

    std::array<std::uint8_t, 255> picture{};
    QStringList log;
    std::map<int, std::uint8_t> columns;
    std::vector<std::pair<bool, bool>> transfers;  // (writing, reading) as each change showed them
    int pumps = 0;
    // Runs at every pump of the session; a test puts what the user does there.
    std::function<void()> duringPump = [] {};
    std::vector<PortSettings> asked;  // what each showing of the settings dialog held
    // The dialog's answer; by default the user cancels.
    std::function<std::optional<PortSettings>(const PortSettings&)> answerSettings =
        [](const PortSettings&) { return std::nullopt; };
    QStringList warnings, errors, notices;
    QStringList statuses, failures;  // the status line's texts; the failures shown at the end

    StickSession session{*this, *this};
};

// ---- start and settings

TEST(StickSessionTest, StartsOnceOnCom1WithTheDefaults) {
    FakeHost host;
    EXPECT_FALSE(host.session.started());
    host.session.Start();
    ASSERT_NE(host.session.channel(), nullptr);
    StickChannel* first = host.session.channel();
    host.session.Start();
    EXPECT_EQ(host.session.channel(), first);
    EXPECT_EQ(host.openings, QStringList{"COM1"});
    EXPECT_EQ(host.session.settings().portName, "COM1");
    EXPECT_EQ(host.session.settings().timeouts.ReadTotalTimeoutConstant, 10u);
    EXPECT_EQ(host.stick().dcb.BaudRate, 9600u);
}

// The command line starts on the port and speed it was given, and stops a
// write while a column's answer comes in (Ctrl-C): the next byte is not sent.
TEST(StickSessionTest, StartsWithTheCallersSettingsAndAWriteStopsBetweenColumns) {
    struct StoppingHost : FakeHost {
        void record(std::uint8_t value, std::uint8_t address) override {
            FakeHost::record(value, address);
            if (address == stopAt) session.CancelWrite();
        }
        int stopAt = 9;
    } host;
    const std::shared_ptr<FakeStick> com7 = host.plug("COM7");
    PortSettings settings = DefaultPortSettings();
    settings.portName = "COM7";
    settings.dcb.BaudRate = 1200;
    host.session.Start(settings);
    EXPECT_EQ(host.openings, QStringList{"COM7"});
    EXPECT_EQ(com7->dcb.BaudRate, 1200u);
    EXPECT_EQ(host.session.settings().timeouts.ReadTotalTimeoutConstant, 10u);

    EXPECT_EQ(host.session.WritePicture(), TransferOutcome::Cancelled);
    EXPECT_EQ(com7->received.size(), 10u);
    EXPECT_EQ(host.log.size(), 10);  // the records of columns 00-09
    EXPECT_FALSE(host.session.writeRunning());
    host.stopAt = -1;
    com7->nextAddress = 0;
    EXPECT_EQ(host.session.WritePicture(), TransferOutcome::Complete) << "a stop is for one write";
    EXPECT_EQ(com7->received.size(), 265u);
    EXPECT_TRUE(host.errors.isEmpty() && host.warnings.isEmpty() && host.notices.isEmpty());
}

TEST(StickSessionTest, SettingsCommandShowsThePortStateAndReopensWithTheAnswer) {
    FakeHost host;
    const std::shared_ptr<FakeStick> com2 = host.plug("COM2");
    for (int c = 0; c < 255; ++c) host.picture[c] = static_cast<std::uint8_t>(c);
    host.session.Start();
    host.stick().timeouts.ReadIntervalTimeout = 20;  // what the driver made of the record's 10
    PortSettings shown;
    host.answerSettings = [&](const PortSettings& current) -> std::optional<PortSettings> {
        shown = current;
        PortSettings taken = current;
        taken.portName = "COM2";
        taken.dcb.BaudRate = 19200;
        return taken;
    };
    host.session.ChangeSettings();
    EXPECT_EQ(shown.portName, "COM1");
    EXPECT_EQ(shown.dcb.BaudRate, 9600u);
    EXPECT_EQ(shown.timeouts.ReadIntervalTimeout, 20u);
    EXPECT_EQ(host.session.settings().portName, "COM2");
    ASSERT_NE(host.session.channel(), nullptr);
    EXPECT_FALSE(host.stick().held);
    EXPECT_EQ(com2->dcb.BaudRate, 19200u);
    host.session.WritePicture();
    EXPECT_EQ(com2->received.size(), 255u);
    EXPECT_TRUE(host.stick().received.empty());

    // Cancel keeps the record, and the port is opened afresh by name all the same.
    const std::shared_ptr<FakeStick> moved = host.plug("COM2");
    host.answerSettings = [](const PortSettings&) { return std::nullopt; };
    host.session.ChangeSettings();
    EXPECT_EQ(host.session.settings().dcb.BaudRate, 19200u);
    host.session.WritePicture();
    EXPECT_EQ(moved->received.size(), 255u);
    EXPECT_EQ(com2->received.size(), 255u);
    EXPECT_EQ(host.openings, (QStringList{"COM1", "COM2", "COM2"}));
    EXPECT_TRUE(host.errors.isEmpty() && host.warnings.isEmpty() && host.notices.isEmpty());
}

TEST(StickSessionTest, RefusedDcbKeepsTheOldChannel) {
    FakeHost host;
    host.session.Start();
    StickChannel* before = host.session.channel();
    host.answerSettings = [](const PortSettings& current) -> std::optional<PortSettings> {
        PortSettings taken = current;
        taken.dcb.ByteSize = 9;
        return taken;
    };
    try {
        host.session.ChangeSettings();
        ADD_FAILURE() << "a byte size of 9 passed";
    } catch (const ui::Error& e) {
        EXPECT_EQ(e.message(), "TestDcb Error; number of bits/byte, 4-8");
    }
    EXPECT_EQ(host.session.channel(), before);
    EXPECT_EQ(host.openings.size(), 1);
}

// The port's DCB reads, its time-outs do not: the dialog shows the record
// whole, not half of it replaced, and says why.
TEST(StickSessionTest, APortStateThatCannotBeReadIsReportedAndTheRecordShownWhole) {
    FakeHost host;
    host.session.Start();
    host.stick().dcb.BaudRate = 4800;
    host.stick().timeoutsUnreadable = true;
    host.session.ChangeSettings();
    EXPECT_EQ(host.errors, QStringList{FakeErrorText(EINVAL)});
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].dcb.BaudRate, 9600u);
    EXPECT_EQ(host.session.settings().dcb.BaudRate, 9600u);
    EXPECT_NE(host.session.channel(), nullptr);
}

// The dialog does not even show: a write's channel is not swapped under it,
// and the write goes on to its own end.
TEST(StickSessionTest, SettingsCommandDuringAWriteIsRefused) {
    FakeHost host;
    host.session.Start();
    host.stick().answers = false;
    host.stick().readSlices = 1;
    host.duringPump = [&] { host.session.ChangeSettings(); };
    host.session.WritePicture();
    EXPECT_EQ(host.pumps, 1);
    EXPECT_EQ(host.warnings, QStringList{"Идёт запись в контроллер"});
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(host.openings.size(), 1);
    EXPECT_EQ(host.log, QStringList{"Ошибка записи по адресу:00"});
}

// From column 0's record at address 0 on, each record must be the column's
// own, or the write ends there as failed and says why; a record split
// across two reads is whole all the same.
TEST(StickSessionTest, WriteEndsAtTheFirstRecordThatIsNotTheColumnsOwn) {
    const struct {
        const char* what;
        std::function<void(FakeStick&)> fault;
        QStringList lastLines;
        QStringList errors;
        std::size_t sent;
    } cases[] = {
        {"answers in halves", [](FakeStick& s) { s.inHalves = true; }, {"Адрес: FE: 01"}, {}, 255},
        {"a stray byte ahead of column 10's answer",
         [](FakeStick& s) { s.strayBefore = 10; },
         {"Адрес: 09: F6", WrongAnswerLine(10, 0xF5, 0x99, 0xF5)},
         {WrongAnswerText(10, 0xF5, 0x99, 0xF5)},
         11},
        {"no address 0 within the tries",
         [](FakeStick& s) { s.stuckAddress = 5; },
         {"Адрес: 05: FF", AddressNotSetLine()},
         {SyncFailedText(255)},
         1 + 255},
    };
    for (const auto& c : cases) {
        FakeHost host;
        for (int col = 0; col < 255; ++col)
            host.picture[col] = static_cast<std::uint8_t>(255 - col);
        host.session.Start();
        c.fault(host.stick());
        host.session.WritePicture();
        EXPECT_EQ(host.log.mid(host.log.size() - c.lastLines.size()), c.lastLines) << c.what;
        EXPECT_EQ(host.errors, c.errors) << c.what;
        EXPECT_EQ(host.stick().received.size(), c.sent) << c.what;
    }
}

// ---- what the window says about a transfer

// The status line says what runs and how it ended; a failure is shown once,
// by the transfer's own notice when it has one, or else as the transfer ends.
TEST(StickSessionTest, StatusSaysWhatRunsAndHowItEndedAndAFailureIsAlwaysShown) {
    struct Host : FakeHost {
        void record(std::uint8_t value, std::uint8_t address) override {
            FakeHost::record(value, address);
            if (address == silentAfter) stick().answers = false;
            if (address == stopAt) session.CancelWrite();
        }
        int silentAfter = -1;
        int stopAt = -1;
    };
    const struct {
        const char* what;
        bool write;
        std::function<void(Host&)> setUp;
        QStringList statuses;
        QStringList failures;  // shown as the transfer ended
        int errors;            // shown by the transfer itself
    } cases[] = {
        {"a write done",
         true,
         [](Host&) {},
         {WritingStatus(), "Запись: 255 столбцов записано"},
         {},
         0},
        {"a write the controller stops answering at 2A",
         true,
         [](Host& h) { h.silentAfter = 41; },
         {WritingStatus(), "Запись не выполнена: записано столбцов 42 из 255"},
         {UnansweredWriteText(42)},
         0},
        {"a write that meets a stray byte at 0A",
         true,
         [](Host& h) { h.stick().strayBefore = 10; },
         {WritingStatus(), "Запись не выполнена: записано столбцов 10 из 255"},
         {},
         1},
        {"a write cancelled after 09",
         true,
         [](Host& h) { h.stopAt = 9; },
         {WritingStatus(), "Запись прервана: записано столбцов 10 из 255"},
         {},
         0},
        {"a read done",
         false,
         [](Host& h) {
             h.duringPump = [&h] {
                 if (h.pumps == 1) h.stick().sendPicture();
             };
         },
         {ReadingStatus(), "Чтение: 255 столбцов прочитано"},
         {},
         0},
        {"a read cancelled",
         false,
         [](Host& h) {
             h.duringPump = [&h] {
                 if (h.pumps == 3) h.session.CancelRead();
             };
         },
         {ReadingStatus(), "Чтение прервано: получено столбцов 0 из 255"},
         {},
         0},
    };
    for (const auto& c : cases) {
        Host host;
        for (int col = 0; col < 255; ++col)
            host.picture[col] = static_cast<std::uint8_t>(255 - col);
        host.session.Start();
        c.setUp(host);
        if (c.write)
            host.session.WritePicture();
        else
            host.session.ReadPicture();
        EXPECT_EQ(host.statuses, c.statuses) << c.what;
        EXPECT_EQ(host.failures, c.failures) << c.what;
        EXPECT_EQ(host.errors.size(), c.errors) << c.what;
    }
}

// A channel error ends the transfer with a status that says so (the error
// itself is the caller's to show); a transfer refused leaves the status be.
TEST(StickSessionTest, StatusSaysAChannelErrorEndedTheTransferAndARefusalLeavesItBe) {
    FakeHost host;
    host.session.Start();
    host.stick().failAfter = 10;
    host.stick().failCode = EIO;
    EXPECT_THROW(host.session.WritePicture(), ui::Error);
    const QStringList ended{WritingStatus(),
                            "Запись не выполнена: ошибка COM-порта, записано столбцов 9 из 255"};
    EXPECT_EQ(host.statuses, ended);
    host.session.ReadPicture();
    EXPECT_EQ(host.warnings, QStringList{"COM-порт не открыт"});
    EXPECT_EQ(host.statuses, ended);
    EXPECT_TRUE(host.failures.isEmpty());
}

// ---- reading

TEST(StickSessionTest, ReadRunsUntilCancelledAndSaysSoWhileItRuns) {
    FakeHost host;
    host.session.Start();
    bool runningInside = false;
    QStringList refusals;
    host.duringPump = [&] {
        if (host.pumps != 5) return;
        runningInside = host.session.readRunning();
        EXPECT_FALSE(host.session.ChannelReady());  // a second transfer is refused
        refusals = host.warnings;
        host.session.CancelRead();
    };
    host.session.ReadPicture();
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(refusals, QStringList{"Идёт чтение из контроллера"});
    EXPECT_FALSE(host.session.readRunning());
    EXPECT_EQ(host.transfers, (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
    EXPECT_TRUE(host.columns.empty());
    EXPECT_TRUE(host.log.isEmpty());
}

TEST(StickSessionTest, ReadTakesTheRecordsTheStickSends) {
    FakeHost host;
    host.session.Start();
    host.stick().sending = {0xAA};  // came before the read: not part of the picture
    host.duringPump = [&] {
        if (host.pumps == 1) host.stick().sendPicture();
    };
    host.session.ReadPicture();
    ASSERT_EQ(host.columns.size(), 255u);
    EXPECT_EQ(host.columns[0], 255);
    EXPECT_EQ(host.columns[254], 1);
    EXPECT_EQ(host.log.size(), 255);
    EXPECT_EQ(host.log[1], "Адрес: 01: FE");
    EXPECT_TRUE(host.stick().received.empty());  // a read only listens
}

// The read holds the old channel, and with it the device, while it waits; the
// same port opens again once the read has let go of it, and the read goes on
// there.
TEST(StickSessionTest, SettingsDuringAWaitingReadReopenThePortOnceTheReadLetsGo) {
    FakeHost host;
    host.session.Start();
    host.stick().readSlices = -1;
    qsizetype openedDuringTheWait = 0;
    host.duringPump = [&] {
        if (host.pumps == 3) {
            host.session.ChangeSettings();
            openedDuringTheWait = host.openings.size();
        }
        if (host.pumps == 6) host.stick().sendPicture();
    };
    host.session.ReadPicture();
    EXPECT_EQ(openedDuringTheWait, 1);
    EXPECT_EQ(host.openings, (QStringList{"COM1", "COM1"}));
    EXPECT_EQ(host.columns.size(), 255u);
    EXPECT_TRUE(host.errors.isEmpty() && host.warnings.isEmpty());
    EXPECT_NE(host.session.channel(), nullptr);
}

// ---- a channel that fails

TEST(StickSessionTest, AChannelErrorEndsTheCommandAndOnlyAGoneDeviceClosesTheChannel) {
    const struct {
        const char* what;
        serial::DWORD code;
        QString message;
        bool channelKept;
    } cases[] = {
        {"device gone", EIO, StickSession::LostText(FakeErrorText(EIO), "COM1"), false},
        {"call refused", EINVAL, FakeErrorText(EINVAL), true},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.session.Start();
        StickChannel* before = host.session.channel();
        host.stick().failAfter = 10;
        host.stick().failCode = c.code;
        try {
            host.session.WritePicture();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ui::Error& e) {
            EXPECT_EQ(e.message(), c.message) << c.what;
        }
        EXPECT_EQ(host.session.channel(), c.channelKept ? before : nullptr) << c.what;
        EXPECT_EQ(host.stick().held, c.channelKept) << c.what;
        EXPECT_FALSE(host.session.writeRunning()) << c.what;
        EXPECT_EQ(host.log.size(), 9) << c.what;
    }
}

// A pulled adapter: the command that meets it says that the port was lost,
// once; the next one tries the port again, and says only that it is not
// open while the adapter is still out.
TEST(StickSessionTest, ALostPortIsOpenedAgainByTheNextCommand) {
    FakeHost host;
    host.session.Start();
    host.stick().failAfter = 10;
    host.stick().failCode = EIO;
    EXPECT_THROW(host.session.WritePicture(), ui::Error);

    host.session.ReadPicture();
    EXPECT_EQ(host.warnings, QStringList{"COM-порт не открыт"});
    EXPECT_EQ(host.session.channel(), nullptr);

    const std::shared_ptr<FakeStick> replugged = host.plug("COM1");
    host.session.WritePicture();
    EXPECT_EQ(replugged->received.size(), 255u);
    EXPECT_EQ(host.log.size(), 255);
    EXPECT_EQ(host.openings, (QStringList{"COM1", "COM1", "COM1"}));
    EXPECT_EQ(host.warnings.size(), 1);
    EXPECT_NE(host.session.channel(), nullptr);
}

TEST(StickSessionTest, WithoutAChannelEveryChannelStepSaysSoOrSkips) {
    FakeHost host;
    host.sticks.clear();
    EXPECT_THROW(host.session.Start(), ui::Error);
    EXPECT_EQ(host.session.channel(), nullptr);
    host.session.WritePicture();
    host.session.ReadPicture();
    EXPECT_EQ(host.warnings, QStringList(2, "COM-порт не открыт"));
    EXPECT_FALSE(host.session.PurgeForSweep());
    EXPECT_FALSE(host.session.PollSweep([] { return true; }).channelOpen);
    EXPECT_TRUE(host.transfers.empty());
}

// ---- the sweep time window

TEST(StickSessionTest, SweepPollPairsTwoBytesIntoALineAndDropsAPart) {
    FakeHost host;
    host.session.Start();
    host.stick().sending = {0x99};
    EXPECT_TRUE(host.session.PurgeForSweep());
    EXPECT_TRUE(host.stick().sending.empty());

    const struct {
        const char* what;
        std::deque<std::uint8_t> sent;
        std::optional<QString> line;
    } polls[] = {
        {"a message", {0x12, 0x34}, "Длительность развертки: 4660 (1234)"},
        {"nothing", {}, std::nullopt},
        {"half a message", {0x12}, std::nullopt},
        {"the next message, whole", {0x00, 0x01}, "Длительность развертки: 1 (0001)"},
    };
    for (const auto& p : polls) {
        host.stick().sending = p.sent;
        const StickSession::SweepPoll poll = host.session.PollSweep([] { return true; });
        EXPECT_TRUE(poll.channelOpen) << p.what;
        EXPECT_EQ(poll.line, p.line) << p.what;
    }
}

// Without read time-outs a poll waits as long as the window listens, and the
// window handles its events meanwhile.
TEST(StickSessionTest, SweepPollWaitsOnlyWhileTheWindowListens) {
    FakeHost host;
    host.session.Start();
    host.stick().readSlices = -1;
    int asked = 0;
    const StickSession::SweepPoll poll = host.session.PollSweep([&] { return ++asked < 3; });
    EXPECT_TRUE(poll.channelOpen);
    EXPECT_FALSE(poll.line);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(host.pumps, 3);
}

}  // namespace
}  // namespace veltrope
