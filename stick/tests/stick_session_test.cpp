// The session alone, against the simulated stick: the settings flow, the
// transfers and their read state, with a recording view and no window.
#include "stick_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <map>

#include "app_shell.h"
#include "com_port.h"
#include "dialogs.h"
#include "patient_reads.h"
#include "scoped_com_port.h"
#include "qt_printers.h"
#include "pty_runner.h"
#include "simulated_device.h"
#include "stick_device.h"

namespace veltrope {
namespace {

class StickSessionTest : public testing::Test, public StickView {
protected:
    template <class F>
    auto onStick(devices::PtyRunner& runner, F&& f) {
        return runner.locked(
            [&](devices::SimulatedDevice& d) { return f(static_cast<devices::StickDevice&>(d)); });
    }
    static std::unique_ptr<devices::PtyRunner> MakeStick() {
        return std::make_unique<devices::PtyRunner>(std::make_unique<devices::StickDevice>());
    }

    // Read time-outs a busy machine meets (see patient_reads.h), taken as the
    // settings command takes them.
    void patientReads() {
        askUser = [](const PortSettings& current) -> std::optional<PortSettings> {
            PortSettings taken = current;
            testing_rig::MakeReadsPatient(taken.timeouts);
            return taken;
        };
        session.ChangeSettings();
    }

    void clearLog() override { log.clear(); }
    void appendLog(const QString& line) override { log << line; }
    std::uint8_t column(int c) const override { return static_cast<std::uint8_t>(c); }
    void setColumn(std::uint8_t value, int column) override { columns[column] = value; }
    void showTransfers(bool, bool) override { ++stateChanges; }
    void pumpEvents() override {
        QCoreApplication::processEvents();
        duringPump();
    }
    std::optional<PortSettings> askSettings(const PortSettings& current) override {
        return askUser(current);
    }
    void warn(const QString& text) override { ui::MessageBox(nullptr, text, ui::Icon::Warning); }
    void showError(const QString& text) override { ui::ShowError(text); }
    void tell(const QString& text) override { ui::MessageBox(nullptr, text); }

    std::unique_ptr<devices::PtyRunner> stick = MakeStick();
    testsupport::ScopedComPort com1{1, stick->portPath()};
    ui::RecordingDialogs dialogs;
    QStringList log;
    std::map<int, std::uint8_t> columns;
    int stateChanges = 0;
    // Runs at every pump of the session; a test puts what the user does there.
    std::function<void()> duringPump = [] {};
    // The settings dialog's answer.
    std::function<std::optional<PortSettings>(const PortSettings&)> askUser;
    ComPorts ports;
    StickSession session{ports, *this};
};

TEST_F(StickSessionTest, StartsOnceOnCom1WithTheDefaults) {
    EXPECT_FALSE(session.started());
    session.Start();
    ASSERT_NE(session.channel(), nullptr);
    StickChannel* first = session.channel();
    session.Start();
    EXPECT_EQ(session.channel(), first);
    EXPECT_EQ(session.settings().portName, "COM1");
    EXPECT_EQ(session.settings().timeouts.ReadTotalTimeoutConstant, 10u);
}

TEST_F(StickSessionTest, SettingsCommandShowsThePortStateAndReopensWithTheAnswer) {
    auto stick2 = MakeStick();
    testsupport::ScopedComPort com2(2, stick2->portPath());
    session.Start();
    PortSettings shown;
    askUser = [&](const PortSettings& current) -> std::optional<PortSettings> {
        shown = current;
        PortSettings taken = current;
        taken.portName = "COM2";
        taken.dcb.BaudRate = 19200;
        testing_rig::MakeReadsPatient(taken.timeouts);
        return taken;
    };
    session.ChangeSettings();
    EXPECT_EQ(shown.portName, "COM1");
    EXPECT_EQ(shown.dcb.BaudRate, 9600u);
    EXPECT_EQ(session.settings().portName, "COM2");
    ASSERT_NE(session.channel(), nullptr);
    session.WritePicture();
    EXPECT_EQ(stick2->received().size(), 255u);
    EXPECT_TRUE(stick->received().empty());

    // Cancel keeps the record, and the port is opened afresh by name all the same.
    auto stick3 = MakeStick();
    testsupport::ScopedComPort com2Moved(2, stick3->portPath());
    askUser = [](const PortSettings&) { return std::nullopt; };
    session.ChangeSettings();
    EXPECT_EQ(session.settings().dcb.BaudRate, 19200u);
    session.WritePicture();
    EXPECT_EQ(stick3->received().size(), 255u);
    EXPECT_EQ(stick2->received().size(), 255u);
}

TEST_F(StickSessionTest, RefusedDcbKeepsTheOldChannel) {
    session.Start();
    StickChannel* before = session.channel();
    try {
        askUser = [](const PortSettings& current) -> std::optional<PortSettings> {
            PortSettings taken = current;
            taken.dcb.ByteSize = 9;
            return taken;
        };
        session.ChangeSettings();
        ADD_FAILURE() << "a byte size of 9 passed";
    } catch (const ui::Error& e) {
        EXPECT_EQ(e.message(), "TestDcb Error; number of bits/byte, 4-8");
    }
    EXPECT_EQ(session.channel(), before);
}

TEST_F(StickSessionTest, ReadRunsUntilCancelledAndSaysSoWhileItRuns) {
    session.Start();
    bool runningInside = false;
    int pumps = 0;
    QStringList refusals;
    duringPump = [&] {
        if (++pumps != 5) return;
        runningInside = session.readRunning();
        EXPECT_FALSE(session.ChannelReady());  // a second transfer is refused
        refusals = dialogs.messages();
        session.CancelRead();
    };
    session.ReadPicture();
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(refusals, QStringList{"Идёт чтение из контроллера"});
    EXPECT_FALSE(session.readRunning());
    EXPECT_EQ(stateChanges, 2);
    EXPECT_TRUE(columns.empty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(StickSessionTest, ReadTakesTheRecordsTheStickSends) {
    session.Start();
    patientReads();
    onStick(*stick, [](devices::StickDevice& s) {
        for (int a = 0; a < 255; ++a) s.store(a, static_cast<std::uint8_t>(255 - a));
    });
    bool asked = false;
    duringPump = [&] {
        if (!asked) stick->command("send");
        asked = true;
    };
    session.ReadPicture();
    ASSERT_EQ(columns.size(), 255u);
    EXPECT_EQ(columns[0], 255);
    EXPECT_EQ(columns[254], 1);
    EXPECT_EQ(log.size(), 255);
    EXPECT_EQ(log[1], "Адрес: 01: FE");
}

TEST_F(StickSessionTest, WithoutAChannelEveryChannelStepSaysSoOrSkips) {
    testsupport::ScopedComPort missing(1, "/dev/veltrope-missing");
    EXPECT_THROW(session.Start(), ui::Error);
    EXPECT_EQ(session.channel(), nullptr);
    session.WritePicture();
    session.ReadPicture();
    EXPECT_EQ(dialogs.messages(), QStringList(2, "COM-порт не открыт"));
    EXPECT_FALSE(session.PurgeForSweep());
    EXPECT_FALSE(session.PollSweep([] { return true; }).channelOpen);
    EXPECT_EQ(stateChanges, 0);
}

TEST_F(StickSessionTest, SweepPollPairsTwoBytesIntoALine) {
    session.Start();
    patientReads();
    EXPECT_TRUE(session.PurgeForSweep());
    stick->command("sweep 4660");
    std::optional<QString> line;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const StickSession::SweepPoll poll = session.PollSweep([] { return true; });
            EXPECT_TRUE(poll.channelOpen);
            line = poll.line;
            return line.has_value();
        },
        5000));
    EXPECT_EQ(*line, "Длительность развертки: 4660 (1234)");
}

}  // namespace
}  // namespace veltrope
