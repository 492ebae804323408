// The bus routines on the simulated adapter at the pin level: what goes over
// the lines, what the chip answers, every failure with the reports it stacks
// up in the bus's view, acknowledge polling and its bound, the LED beside SDA,
// and a port whose driver is not open.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adapter_rig.h"
#include "lib_i2c.h"
#include "lpt.h"

namespace {

using devices::AdapterBoard;
using eeprog::I2cBus;

// Each text here is compared verbatim with what the routines pass to BusView::showError. kError
// and kBusError are captions; the rest are messages. kPolling8 and kPolling16 differ only in their
// trailing exclamation marks, so the failure cases can tell which write routine's polling START
// broke.
const QString kError = QStringLiteral("Ошибка!");
const QString kBusError = QStringLiteral("Ошибка шины!");
const QString kSdaBusy =
    QStringLiteral("Шина SDA занята (удерживается лог. 0)! Условие START не проходит!");
const QString kSclBusy =
    QStringLiteral("Шина SCL занята (удерживается лог. 0)! Условие START не проходит!");
const QString kStartFailed = QStringLiteral("Шина занята, условие START не прошло!");
const QString kRepeatedStartFailed =
    QStringLiteral("Шина занята, повторное условие START не прошло!");
const QString kPolling8 = QStringLiteral("Шина занята, условие START не прошло. Поллинг отменен!");
const QString kPolling16 =
    QStringLiteral("Шина занята, условие START не прошло. Поллинг отменен!!");
const QString kPollingTimedOut =
    QStringLiteral("Устройство не завершило запись за 50 мс. Поллинг отменен!");
const QString kNoDeviceAck =
    QStringLiteral("Нет подтверждения о приеме устройством его адреса (Slave адреса)!");
const QString kNoCellAck =
    QStringLiteral("Нет подтверждения о приеме устройством адреса ячейки памяти!");
const QString kNoHighAck =
    QStringLiteral("Нет подтверждения о приеме устройством старшего адреса ячейки памяти!");
const QString kNoLowAck =
    QStringLiteral("Нет подтверждения о приеме устройством младшего адреса ячейки памяти!");
const QString kNoDataAck =
    QStringLiteral("Нет подтверждения о приеме устройством записываемого байта!");
const QString kNoReadDeviceAck = QStringLiteral(
    "Нет подтверждения о приеме устройством его адреса (Slave адреса) после повторного уловия "
    "START!");

// A routine under test and what it returned.
struct Routine {
    const char* name;
    // Returns the routine's own result, which every failure check compares with 0.
    std::function<std::uint8_t(I2cBus&)> run;
};

// All routines aim at device byte 0xA0 and cell 5, and the writes store 0x42. That is why the
// expected traffic reads "A0", "05" and "42" and the write tests look at memory()[5].
const Routine kTestDevice{"I2C_TestDevice", [](I2cBus& b) { return b.I2C_TestDevice(0xA0); }};
const Routine kRead8{"I2C_ReadCell8", [](I2cBus& b) { return b.I2C_ReadCell8(0xA0, 5); }};
const Routine kRead16{"I2C_ReadCell16", [](I2cBus& b) { return b.I2C_ReadCell16(0xA0, 5); }};
const Routine kWrite8{"I2C_WriteCell8", [](I2cBus& b) { return b.I2C_WriteCell8(0xA0, 5, 0x42); }};
const Routine kWrite16{"I2C_WriteCell16",
                       [](I2cBus& b) { return b.I2C_WriteCell16(0xA0, 5, 0x42); }};
// The probe is left out because an unanswered device byte is no error for it, while each of these
// four routines reports it.
const Routine kCellRoutines[] = {kRead8, kRead16, kWrite8, kWrite16};

// What the routines reported through their view, in order.
class ReportLog : public eeprog::BusView {
public:
    // Both lists grow in one call, so texts[i] and captions[i] always belong to the same report
    // and can be compared with paired expectations.
    void showError(const QString& text, const QString& caption) override {
        texts << text;
        captions << caption;
    }
    // Loops that run several routines clear between runs, so each check sees only that run's
    // reports.
    void clear() {
        texts.clear();
        captions.clear();
    }
    QStringList texts, captions;
};

// bus must stay declared after port and reports: it is built from references to them, and members
// are initialised in declaration order.
class Bus : public ::testing::Test, protected eeprog::testing_rig::AdapterRig {
protected:
    // Reports go to the view only: the routines open no box of their own.
    void TearDown() override {
        EXPECT_TRUE(dialogs.shown().empty()) << dialogs.messages().join('\n').toStdString();
    }

    // Opens LPT1 on an adapter and leaves the lines as the program's start-up does.
    void open(const std::string& options) {
        PointLpt1AtAdapter(options);
        // Closing first lets a test call open() again with other options. The driver then resolves
        // the new BRINGUP_LPT1 target, and the rig's callback replaces board with the newly made
        // one, as the second and third opens in several tests need.
        port.closeDriver();
        port.openDriver();
        ASSERT_TRUE(port.isOpen()) << port.openError().reason;
        port.selectPort(1);
        // With data and control both zero, SCL is pulled low and SDA released. LineSteps and
        // PullsOf start from these levels.
        port.writeData(0);
        port.writeControl(0);
    }
    // The bus conversation of everything run meanwhile, as "S A0+ 05+ ... P".
    std::string traffic(const std::function<void()>& run) {
        board->startRecording();
        run();
        devices::I2cDecoder decoder;
        // The samples stay in the fixture so the same run's line levels can be checked afterwards.
        // In the text, + after a byte means it was acknowledged and - that it was not, as the
        // chip=none run and the final NoAck byte show.
        decoder.feed(AdapterBoard::Lines(samples = board->stopRecording()));
        return devices::BusText(decoder.events());
    }
    // Calls act once, right after the bus has carried `events` conditions and bytes.
    void breakAfter(std::size_t events, std::function<void(AdapterBoard&)> act) {
        // The decoder sits behind a shared_ptr so its state carries over from one call of the
        // afterWrite hook to the next, whichever copy of the callable the std::function holds.
        auto decoder = std::make_shared<devices::I2cDecoder>();
        // The hook runs after each port write and feeds the current SCL and SDA levels. done makes
        // act fire once, even though the event count keeps growing after the break. Example: with
        // events=3 during I2C_WriteCell8, act fires after S, A0 and 05, before the data byte.
        board->afterWrite = [decoder, events, act, done = false](AdapterBoard& b) mutable {
            decoder->feed(b.scl(), b.sda());
            if (!done && decoder->events().size() >= events) {
                done = true;
                act(b);
            }
        };
    }
    lpt::ParallelPort port;
    ReportLog reports;
    I2cBus bus{port, reports};
    // Holds the last run recorded by traffic.
    std::vector<AdapterBoard::Sample> samples;
};

// Consecutive distinct (SCL, SDA) levels, as "11 10 00".
std::string LineSteps(const std::vector<AdapterBoard::Sample>& samples, bool startScl,
                      bool startSda) {
    // Starts from the given levels and adds a step only when the levels change, so equal samples
    // collapse into one; the last step is always the final two characters. A START from start-up
    // reads "01 11 10 00": SCL rises, SDA falls while SCL is high, then SCL falls.
    std::string steps = std::string(1, startScl ? '1' : '0') + (startSda ? '1' : '0');
    for (const auto& s : samples) {
        const std::string step = std::string(1, s.scl ? '1' : '0') + (s.sda ? '1' : '0');
        if (steps.substr(steps.size() - 2) != step) steps += " " + step;
    }
    return steps;
}

TEST_F(Bus, StartLowersSdaUnderAHighSclThenSclAndStopRaisesThemInTheOtherOrder) {
    open("chip=none");
    std::uint8_t started = 0;
    EXPECT_EQ(traffic([&] { started = bus.I2C_Start(); }), "S");
    EXPECT_EQ(started, 1);
    // From start-up: SCL pulled low, SDA released.
    EXPECT_EQ(LineSteps(samples, false, true), "01 11 10 00");
    EXPECT_EQ(traffic([&] { bus.I2C_Stop(); }), "P");
    // A STOP reverses the order: from both low, SCL rises first (10), then SDA rises while SCL is
    // high (11).
    EXPECT_EQ(LineSteps(samples, false, false), "00 10 11");
    EXPECT_TRUE(reports.texts.isEmpty());
}

TEST_F(Bus, AByteGoesOutWithItsAcknowledgeAndComesBackMostSignificantBitFirst) {
    open("chip=24C02");
    // This preset value is what the read must bring back after the repeated START and A1.
    board->chip()->memory()[5] = 0x3C;
    std::uint8_t ack = 9, value = 0;
    EXPECT_EQ(traffic([&] {
                  bus.I2C_Start();
                  ack = bus.I2C_WriteByte(0xA0);
                  bus.I2C_WriteByte(0x05);
                  bus.I2C_Start();
                  bus.I2C_WriteByte(0xA1);
                  value = bus.I2C_ReadByte();
                  // The last byte read is answered with NoAck, shown as "3C-", before the STOP.
                  bus.I2C_NoAck();
                  bus.I2C_Stop();
              }),
              "S A0+ 05+ S A1+ 3C- P");
    // I2C_WriteByte returns 0 when the chip acknowledged and 1 when it did not, as the chip=none
    // run below shows.
    EXPECT_EQ(ack, 0);
    EXPECT_EQ(value, 0x3C);

    open("chip=none");
    EXPECT_EQ(traffic([&] {
                  bus.I2C_Start();
                  ack = bus.I2C_WriteByte(0xA0);
              }),
              "S A0-");
    EXPECT_EQ(ack, 1);
}

TEST_F(Bus, CellTransactionsCarryTheirAddressBytesAndLeaveI2cOk) {
    open("chip=24C32,write-cycle=0");
    std::uint8_t result = 0;
    // With write-cycle=0 the first polling attempt after the STOP is answered, so the write ends
    // in a single "S A0+ P". The 24C32 takes the cell as two address bytes, 0A then BC.
    EXPECT_EQ(traffic([&] { result = bus.I2C_WriteCell16(0xA0, 0x0ABC, 0x00); }),
              "S A0+ 0A+ BC+ 00+ P S A0+ P");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bus.I2C_OK, 1);
    // Clearing I2C_OK first makes the next check prove that the read itself sets it. Passing 0xA1
    // still puts A0 on the bus for the address phase, and A1 only after the repeated START.
    bus.I2C_OK = 0;
    // A cell that holds 00H reads as 0 with I2C_OK set, unlike a failed read.
    EXPECT_EQ(traffic([&] { result = bus.I2C_ReadCell16(0xA1, 0x0ABC); }),
              "S A0+ 0A+ BC+ S A1+ 00- P");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bus.I2C_OK, 1);

    open("chip=24C16,write-cycle=0");
    // On the 24C16 the routine sends one address byte, FF for cell 0x07FF. The cell's upper bits
    // travel in the device byte AE that the test passes, as DeviceByteFor's cases show.
    EXPECT_EQ(traffic([&] { result = bus.I2C_WriteCell8(0xAE, 0x07FF, 0x99); }),
              "S AE+ FF+ 99+ P S AE+ P");
    // The read direction sets the device byte's low bit, so AE becomes AF after the repeated
    // START.
    EXPECT_EQ(traffic([&] { result = bus.I2C_ReadCell8(0xAE, 0x07FF); }), "S AE+ FF+ S AF+ 99- P");
    EXPECT_EQ(result, 0x99);
    EXPECT_TRUE(reports.texts.isEmpty());
}

TEST_F(Bus, AnUnansweredDeviceByteIsNoErrorForTheProbeButIsForEveryCellRoutine) {
    open("chip=none");
    // An arbitrary value, so that any write to I2C_OK by the probe would show.
    bus.I2C_OK = 7;
    EXPECT_EQ(kTestDevice.run(bus), 0);
    EXPECT_TRUE(reports.texts.isEmpty());
    EXPECT_EQ(bus.I2C_OK, 7) << "the probe leaves I2C_OK alone";
    // The probe still ends an unanswered device byte with a STOP.
    EXPECT_EQ(traffic([&] { bus.I2C_TestDevice(0xA0); }), "S A0- P");

    for (const Routine& r : kCellRoutines) {
        reports.clear();
        bus.I2C_OK = 1;
        // Each cell routine returns 0, clears I2C_OK and reports exactly one message, kNoDeviceAck
        // under kError.
        EXPECT_EQ(r.run(bus), 0) << r.name;
        EXPECT_EQ(bus.I2C_OK, 0) << r.name;
        EXPECT_EQ(reports.texts, QStringList{kNoDeviceAck}) << r.name;
        EXPECT_EQ(reports.captions, QStringList{kError}) << r.name;
    }
}

// Where a routine is broken and what it must report. messages and captions are compared in order
// with ReportLog's lists.
struct FailureCase {
    const char* name;
    const char* options;
    Routine routine;
    std::size_t breakAfterEvents;  // 0: the options alone break the chip
    bool stickSda;                 // at the break: SDA sticks low, else the chip dies
    QStringList messages;
    QStringList captions;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class BusFailure : public Bus, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BusFailure, TheFailingStepShowsItsMessageAndTheRoutineClearsI2cOk) {
    const FailureCase& c = GetParam();
    open(c.options);
    // With breakAfterEvents zero no hook is set, and only the options break the chip.
    if (c.breakAfterEvents)
        breakAfter(c.breakAfterEvents, [&](AdapterBoard& b) {
            if (c.stickSda)
                b.setSdaStuckLow(true);
            else
                b.chip()->die();
        });
    // I2C_OK starts at 1 so the check below proves the failing routine clears it.
    bus.I2C_OK = 1;
    EXPECT_EQ(c.routine.run(bus), 0);
    EXPECT_EQ(bus.I2C_OK, 0);
    EXPECT_EQ(reports.texts, c.messages);
    EXPECT_EQ(reports.captions, c.captions);
}

// breakAfterEvents counts conditions and bytes from the first START. For 8-bit routines, 3 means
// after S, A0 and 05; for 16-bit ones, 4 means after S, A0, 00 and 05. For the writes, 5 and 6
// also take in the data byte and the STOP, so the break lands just before polling. A dying chip
// leaves the next byte unacknowledged; a stuck SDA fails the next START.
INSTANTIATE_TEST_SUITE_P(
    Steps, BusFailure,
    ::testing::Values(
        FailureCase{
            "Read8Address", "chip=24C02,fail-at=0", kRead8, 0, false, {kNoCellAck}, {kError}},
        FailureCase{"Write8AddressIsTheLowOne",
                    "chip=24C02,fail-at=0",
                    kWrite8,
                    0,
                    false,
                    {kNoLowAck},
                    {kError}},
        FailureCase{
            "Read16High", "chip=24C02,fail-at=0", kRead16, 0, false, {kNoHighAck}, {kError}},
        FailureCase{
            "Write16High", "chip=24C02,fail-at=0", kWrite16, 0, false, {kNoHighAck}, {kError}},
        FailureCase{"Read16Low", "chip=24C32,fail-at=0", kRead16, 0, false, {kNoLowAck}, {kError}},
        FailureCase{
            "Write16Low", "chip=24C32,fail-at=0", kWrite16, 0, false, {kNoLowAck}, {kError}},
        FailureCase{"Write8Data", "chip=24C02", kWrite8, 3, false, {kNoDataAck}, {kError}},
        FailureCase{"Write16Data", "chip=24C32", kWrite16, 4, false, {kNoDataAck}, {kError}},
        FailureCase{"Read8RepeatedStart",
                    "chip=24C02",
                    kRead8,
                    3,
                    true,
                    {kSdaBusy, kRepeatedStartFailed},
                    {kError, kBusError}},
        FailureCase{"Read16RepeatedStart",
                    "chip=24C32",
                    kRead16,
                    4,
                    true,
                    {kSdaBusy, kRepeatedStartFailed},
                    {kError, kBusError}},
        FailureCase{
            "Read8ReadDirection", "chip=24C02", kRead8, 3, false, {kNoReadDeviceAck}, {kError}},
        FailureCase{
            "Read16ReadDirection", "chip=24C32", kRead16, 4, false, {kNoReadDeviceAck}, {kError}},
        FailureCase{"Write8PollingStart",
                    "chip=24C02",
                    kWrite8,
                    5,
                    true,
                    {kSdaBusy, kPolling8},
                    {kError, kBusError}},
        FailureCase{"Write16PollingStart",
                    "chip=24C32",
                    kWrite16,
                    6,
                    true,
                    {kSdaBusy, kPolling16},
                    {kError, kBusError}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// How often the master pulled a line low in the recorded samples, from start-up's lines on.
struct Pulls {
    int scl = 0, sda = 0;
};
// Counts each change from released to pulled, not each pulled sample. sclPulled starts true
// because start-up leaves SCL pulled, so the run's first SCL pull counts only after a release.
// Example: SCL pulled in samples F, T, T, F, T gives 2.
Pulls PullsOf(const std::vector<AdapterBoard::Sample>& samples) {
    Pulls pulls;
    bool sclPulled = true, sdaPulled = false;  // start-up leaves SCL pulled low
    for (const auto& s : samples) {
        pulls.scl += s.masterPullsScl && !sclPulled;
        pulls.sda += s.masterPullsSda && !sdaPulled;
        sclPulled = s.masterPullsScl;
        sdaPulled = s.masterPullsSda;
    }
    return pulls;
}

// With SDA stuck, the routines clock SCL exactly kRecoveryClocks times and never pull SDA before
// giving up. A chip holding SDA for 11 bits is expected to outlast those clocks and end the same
// way. A stuck SCL gets no clocks at all.
TEST_F(Bus, AStuckLineStopsEveryRoutineAfterClockingSclOnlyForSda) {
    struct Line {
        const char* options;
        QString message;
        int sclClocks;  // SDA held: SCL clocked to free it, SDA never driven
    };
    for (const Line& line : {Line{"sda=stuck-low", kSdaBusy, I2cBus::kRecoveryClocks},
                             Line{"sda-held=11,chip=24C02", kSdaBusy, I2cBus::kRecoveryClocks},
                             Line{"scl=stuck-low", kSclBusy, 0}}) {
        for (const Routine& r : {kTestDevice, kRead8, kRead16, kWrite8, kWrite16}) {
            // Reopened for each routine, so every run starts from a fresh board in the start-up
            // state.
            open(line.options);
            reports.clear();
            std::uint8_t result = 9;
            traffic([&] { result = r.run(bus); });
            EXPECT_EQ(result, 0) << r.name;
            EXPECT_EQ(reports.texts, (QStringList{line.message, kStartFailed}))
                << line.options << " " << r.name;
            EXPECT_EQ(reports.captions, (QStringList{kError, kBusError})) << r.name;
            const Pulls pulls = PullsOf(samples);
            EXPECT_EQ(pulls.sda, 0) << line.options << " " << r.name;
            EXPECT_EQ(pulls.scl, line.sclClocks) << line.options << " " << r.name;
        }
    }
}

TEST_F(Bus, AChipLeftInAReadIsClockedOutAndStoppedBeforeTheStart) {
    // Start-up's SCL pull is the first clock the chip counts.
    for (const int held : {2, 5, I2cBus::kRecoveryClocks + 1}) {
        open("chip=24C02,sda-held=" + std::to_string(held));
        board->chip()->memory()[5] = 0x3C;
        std::uint8_t value = 0;
        // The leading P is the recovery STOP, sent before the read's own START; after it the read
        // runs as usual.
        EXPECT_EQ(traffic([&] { value = kRead8.run(bus); }), "P S A0+ 05+ S A1+ 3C- P") << held;
        EXPECT_EQ(value, 0x3C);
        EXPECT_EQ(bus.I2C_OK, 1);
        EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join('\n').toStdString();
        // Before the STOP pulls SDA: a clock for each bit still held, and the STOP's own SCL low.
        std::vector<AdapterBoard::Sample> recovery;
        for (const auto& s : samples) {
            // The first SDA pull belongs to the STOP. The samples before it are the recovery
            // clocks plus the STOP's SCL low.
            if (s.masterPullsSda) break;
            recovery.push_back(s);
        }
        EXPECT_EQ(PullsOf(recovery).scl, held) << held;
    }
}

TEST_F(Bus, PollingRepeatsStartAndDeviceByteWithoutStopThroughTheTimedWriteCycle) {
    struct Case {
        const char* options;
        Routine routine;
        std::string head;
        std::chrono::milliseconds cycle;
    };
    // The 24C02 is expected to take at least 5 ms with its default cycle. The 24C32's options set
    // 10 ms, and its write carries the two address bytes 00 and 05.
    const Case cases[] = {
        {"chip=24C02", kWrite8, "S A0+ 05+ 42+ P ", std::chrono::milliseconds(5)},
        {"chip=24C32,write-cycle=10", kWrite16, "S A0+ 00+ 05+ 42+ P ",
         std::chrono::milliseconds(10)},
    };
    for (const Case& c : cases) {
        open(c.options);
        std::uint8_t result = 0;
        const auto before = std::chrono::steady_clock::now();
        const std::string text = traffic([&] { result = c.routine.run(bus); });
        // The elapsed time proves the routine really waited through the chip's timed cycle.
        EXPECT_GE(std::chrono::steady_clock::now() - before, c.cycle) << c.options;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(bus.I2C_OK, 1);
        EXPECT_EQ(board->chip()->memory()[5], 0x42);
        ASSERT_EQ(text.substr(0, c.head.size()), c.head) << text;
        // After the write's STOP, each busy attempt is "S A0- " (6 characters, with no STOP
        // between attempts) and the final answered one is "S A0+ P" (7). The loop below steps
        // through the busy attempts six characters at a time.
        std::string polls = text.substr(c.head.size());
        ASSERT_GE(polls.size(), 7u) << text;
        EXPECT_EQ(polls.substr(polls.size() - 7), "S A0+ P") << text;
        polls.resize(polls.size() - 7);
        ASSERT_FALSE(polls.empty()) << "the chip was busy at the first attempt";
        for (std::size_t i = 0; i < polls.size(); i += 6)
            ASSERT_EQ(polls.substr(i, 6), "S A0- ") << text;
    }
    EXPECT_TRUE(reports.texts.isEmpty());
}

TEST_F(Bus, PollingPreemptedPastItsBoundBetweenAttemptsAsksOnceMore) {
    open("chip=24C02");
    // One clock for the bus and the chip, which the test moves.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::hours(1));
    bus.setClock([now] { return *now; });
    board->chip()->setClock([now] { return *now; });
    // The first polling attempt fails; then the program loses the processor
    // for twice the bound, and the chip finishes its cycle meanwhile.
    breakAfter(7, [now](AdapterBoard&) { *now += 2 * I2cBus::kPollingLimit; });
    std::uint8_t result = 0;
    EXPECT_EQ(traffic([&] { result = kWrite8.run(bus); }), "S A0+ 05+ 42+ P S A0- S A0+ P");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bus.I2C_OK, 1);
    EXPECT_TRUE(reports.texts.isEmpty()) << reports.texts.join('\n').toStdString();
}

TEST_F(Bus, PollingGivesUpWithStopAndAMessageWhenTheWriteCycleNeverEnds) {
    // The write cycle is set long enough that polling reaches kPollingLimit first.
    open("chip=24C02,write-cycle=1000000");
    std::uint8_t result = 9;
    const auto before = std::chrono::steady_clock::now();
    const std::string text = traffic([&] { result = kWrite8.run(bus); });
    EXPECT_GE(std::chrono::steady_clock::now() - before, I2cBus::kPollingLimit);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bus.I2C_OK, 0);
    EXPECT_EQ(reports.texts, QStringList{kPollingTimedOut});
    EXPECT_EQ(reports.captions, QStringList{kError});
    const std::string head = "S A0+ 05+ 42+ P ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    const std::string polls = text.substr(head.size());
    // The polls must end with an unanswered attempt and the only STOP. The length check demands at
    // least two attempts, since a single one would leave just "S A0- P".
    EXPECT_EQ(polls.substr(polls.size() - 7), "S A0- P");
    EXPECT_EQ(polls.find('P'), polls.size() - 1) << "one STOP, at the end";
    EXPECT_GT(polls.size(), 2 * std::string("S A0- ").size()) << "more than one attempt";
}

TEST_F(Bus, TheLedAndSdaShareARegisterWithoutDisturbingEachOther) {
    open("chip=24C02");
    for (const bool led : {true, false}) {
        // Every sample recorded during a write and a read must keep the LED level that was set
        // before them.
        port.setPin(eeprog::pins::kLed, led);
        traffic([&] {
            bus.I2C_WriteCell8(0xA0, 1, 0x55);
            bus.I2C_ReadCell8(0xA0, 1);
        });
        ASSERT_FALSE(samples.empty());
        for (const auto& s : samples) ASSERT_EQ(s.led, led) << "a bus step moved the LED";
    }
    for (const bool sdaLow : {true, false}) {
        // Then the reverse: with SDA held at each level, flipping the LED must change neither the
        // master's SDA pull nor the SDA line.
        sdaLow ? bus.SDA_LOW() : bus.SDA_HIGH();
        for (const bool led : {true, false, true}) {
            port.setPin(eeprog::pins::kLed, led);
            EXPECT_EQ(board->masterPullsSda(), sdaLow) << "the LED moved SDA";
            EXPECT_EQ(board->sda(), !sdaLow);
            EXPECT_EQ(board->ledOn(), led);
        }
    }
}

TEST_F(Bus, WithTheDriverNotOpenEveryTransactionFindsSclLow) {
    // The port is never opened: every pin reads 0.
    for (const Routine& r : {kTestDevice, kRead8, kRead16, kWrite8, kWrite16}) {
        reports.clear();
        bus.I2C_OK = 1;
        EXPECT_EQ(r.run(bus), 0) << r.name;
        EXPECT_EQ(reports.texts, (QStringList{kSclBusy, kStartFailed})) << r.name;
        // This compares name pointers, which works because each Routine copy carries the same
        // literal pointer as its constant. The probe is skipped because it leaves I2C_OK alone.
        if (r.name != kTestDevice.name) {
            EXPECT_EQ(bus.I2C_OK, 0) << r.name;
        }
    }
    EXPECT_EQ(bus.GET_SDA(), 1) << "pin 11 reads 0, which is SDA high";
    EXPECT_EQ(bus.GET_SCL(), 0);
}

}  // namespace
