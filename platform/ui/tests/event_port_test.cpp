#include "event_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "blocked_thread.h"
#include "dialogs.h"
#include "fake_line_layer.h"
#include "far_end.h"
#include "pty_pair.h"
#include "scoped_com_port.h"
#include "widget_testing.h"

namespace {

constexpr int kComNumber = 41;
constexpr int kWaitMs = 5000;

// Runs `act` when the first queued call reaches `target`, just before the
// target handles it.
class BeforeFirstQueuedCall : public QObject {
public:
    BeforeFirstQueuedCall(QObject& target, std::function<void()> act) : act_(std::move(act)) {
        target.installEventFilter(this);
    }
    bool reached() const { return reached_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && !reached_) {
            reached_ = true;
            act_();
        }
        return false;
    }

private:
    std::function<void()> act_;
    bool reached_ = false;
};

// A device on the far side of a pty, reached as COM41 by the port under test.
class EventPortTest : public ::testing::Test {
protected:
    void SetUp() override { port.setPortName(QStringLiteral("COM%1").arg(kComNumber)); }

    void sendFromDevice(const std::string& bytes) {
        ASSERT_EQ(::write(pty.masterFd(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // What the program wrote, waiting until `count` bytes are there.
    std::string receivedByDevice(std::size_t count) {
        const auto got =
            testsupport::FarEndReceives(pty.masterFd(), count, std::chrono::milliseconds(kWaitMs));
        return std::string(got.begin(), got.end());
    }

    // Opens the port and names its watcher: the one thread the open started.
    // -1, and a failure, when that is not what happened.
    pid_t openAndFindWatcher() {
        const std::set<pid_t> before = testsupport::ThreadIds();
        port.open();
        std::vector<pid_t> started;
        for (const pid_t id : testsupport::ThreadIds())
            if (!before.count(id)) started.push_back(id);
        if (started.size() == 1) return started.front();
        ADD_FAILURE() << "the open started " << started.size() << " threads instead of a watcher";
        return -1;
    }

    // The watcher is back at its wait with nothing of its own outstanding (an
    // event it had posted would hold it until handled), so it has looked at
    // the port again since the last event and found nothing to tell.
    static bool AtRest(pid_t watcher) { return testsupport::IsPolling(watcher); }

    termios line() {
        termios t{};
        // A pty master reports its slave's settings.
        EXPECT_EQ(::tcgetattr(pty.masterFd(), &t), 0);
        return t;
    }

    devices::PtyPair pty;
    testsupport::ScopedComPort com{kComNumber, pty.slavePath()};
    ui::RecordingDialogs dialogs;  // errors shown by handlers land here, not on screen
    ui::EventSerialPort port;
};

TEST_F(EventPortTest, OpenAndCloseAnnounceThemselves) {
    QSignalSpy opened(&port, &ui::EventSerialPort::afterOpen);
    QSignalSpy closed(&port, &ui::EventSerialPort::afterClose);
    bool connectedInAfterOpen = false;
    QObject::connect(&port, &ui::EventSerialPort::afterOpen,
                     [&] { connectedInAfterOpen = port.connected(); });

    EXPECT_FALSE(port.connected());
    port.open();
    EXPECT_TRUE(port.connected());
    EXPECT_TRUE(connectedInAfterOpen);
    port.close();
    EXPECT_FALSE(port.connected());
    port.close();  // closing a closed port is nothing
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);

    // The device is free again, for us and for anyone else.
    port.open();
    EXPECT_TRUE(port.connected());
}

TEST_F(EventPortTest, OpenOfAMissingPortFailsAndLeavesItClosed) {
    QSignalSpy opened(&port, &ui::EventSerialPort::afterOpen);
    port.setPortName("/dev/no-such-serial-port");
    try {
        port.open();
        FAIL() << "opened a missing port";
    } catch (const ui::PortError& e) {
        EXPECT_EQ(e.operation(), ui::PortOperation::Open);
        EXPECT_EQ(e.code(), static_cast<serial::DWORD>(ENOENT));
        EXPECT_TRUE(e.message().startsWith("CreateFile failed: ")) << e.what();
        EXPECT_TRUE(e.message().contains(e.systemText()));
    }
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(EventPortTest, BusyPortFailsWithTheProgramsOwnWording) {
    const serial::HANDLE other = serial::CreateFileA(pty.slavePath().c_str());
    ASSERT_NE(other, serial::INVALID_HANDLE_VALUE);
    port.setWording([](ui::PortOperation op, serial::DWORD code, const QString&) {
        return op == ui::PortOperation::Open && code == EBUSY
                   ? QStringLiteral("Порт занят другой программой")
                   : QStringLiteral("other");
    });
    try {
        port.open();
        FAIL() << "opened a port held by another handle";
    } catch (const ui::PortError& e) {
        EXPECT_EQ(e.operation(), ui::PortOperation::Open);
        EXPECT_EQ(e.code(), static_cast<serial::DWORD>(EBUSY));
        EXPECT_EQ(e.message(), "Порт занят другой программой");
    }
    EXPECT_FALSE(port.connected());
    serial::CloseHandle(other);
}

TEST_F(EventPortTest, RefusedSettingsAtOpenGiveTheDeviceBack) {
    port.setDataBits(4);  // no Linux line takes 4 data bits
    try {
        port.open();
        FAIL() << "4 data bits accepted";
    } catch (const ui::PortError& e) {
        EXPECT_EQ(e.operation(), ui::PortOperation::SetState);
    }
    EXPECT_FALSE(port.connected());
    const serial::HANDLE other = serial::CreateFileA(pty.slavePath().c_str());
    EXPECT_NE(other, serial::INVALID_HANDLE_VALUE) << "the failed open kept the device";
    serial::CloseHandle(other);
}

TEST_F(EventPortTest, OpenOnAnOpenPortFailsAndKeepsIt) {
    port.open();
    try {
        port.open();
        FAIL() << "second open accepted";
    } catch (const ui::PortError& e) {
        EXPECT_EQ(e.operation(), ui::PortOperation::Open);
        EXPECT_EQ(e.code(), static_cast<serial::DWORD>(EBUSY));
    }
    EXPECT_TRUE(port.connected());
    port.write("k", 1);
    EXPECT_EQ(receivedByDevice(1), "k");
}

TEST_F(EventPortTest, CallsOnAClosedPortFail) {
    char c = 0;
    EXPECT_THROW(port.write("x", 1), ui::PortError);
    EXPECT_THROW(port.read(&c, 1), ui::PortError);
    EXPECT_THROW(port.setDtr(true), ui::PortError);
    EXPECT_THROW(port.modemStatus(), ui::PortError);
}

TEST_F(EventPortTest, WritesReachTheDevice) {
    port.open();
    EXPECT_EQ(port.write("\x00\x2C\xFF", 3), 3u);
    EXPECT_TRUE(port.writeChar('Z', 500));
    EXPECT_EQ(receivedByDevice(4), std::string("\x00\x2C\xFF"
                                               "Z",
                                               4));
}

TEST_F(EventPortTest, WriteCharGivesUpAtItsDeadlineWhenTheLineTakesNothing) {
    port.open();
    pty.holdSlaveOutput(true);  // as flow control holds a line: not a byte gets through
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(port.writeChar('X', 200));
    EXPECT_GE(timer.elapsed(), 195);

    // Once the line moves, the next byte goes out, and only that one.
    pty.holdSlaveOutput(false);
    EXPECT_TRUE(port.writeChar('L', 2000));
    EXPECT_EQ(receivedByDevice(1), "L");
}

TEST_F(EventPortTest, ReadReturnsAtOnceWithWhatIsThere) {
    serial::COMMTIMEOUTS t{0, 0, 10000, 0, 0};  // a read that would wait ten seconds
    port.setTimeouts(t);
    port.open();
    char buffer[8] = {};
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(port.read(buffer, sizeof buffer), 0u);
    EXPECT_LT(timer.elapsed(), 5000);

    sendFromDevice("ab");
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.inputCount() == 2; }, kWaitMs));
    EXPECT_EQ(port.read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ab");
}

// A request that must have left before its pause starts, and an answer whose
// rest is still on its way: the wait for each has an end of its own.
TEST_F(EventPortTest, DrainAndReadWithinWaitForTheLineWithAnEnd) {
    port.open();
    EXPECT_EQ(port.write("ab", 2), 2u);
    EXPECT_TRUE(port.drain());  // a pty holds nothing back
    EXPECT_EQ(receivedByDevice(2), "ab");

    sendFromDevice("12");
    ASSERT_TRUE(QTest::qWaitFor([&] { return port.inputCount() == 2; }, kWaitMs));
    const pid_t reader = testsupport::ThisThreadId();
    std::thread device([&] {
        if (!testsupport::WaitUntilPolling(reader)) ADD_FAILURE() << "the read did not wait";
        sendFromDevice("345");
    });
    char buffer[8] = {};
    const serial::DWORD got = port.readWithin(buffer, 4, 10000);
    device.join();
    EXPECT_EQ(std::string(buffer, got), "1234");

    ASSERT_TRUE(QTest::qWaitFor([&] { return port.inputCount() == 1; }, kWaitMs));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(port.readWithin(buffer, 4, 50), 1u);
    EXPECT_GE(timer.elapsed(), 45);

    port.close();
    EXPECT_THROW(port.drain(), ui::PortError);
    EXPECT_THROW(port.readWithin(buffer, 1, 0), ui::PortError);
}

TEST_F(EventPortTest, ReceiveEventRunsOnTheGuiThreadWithTheCountWaiting) {
    std::string got;
    std::vector<int> counts;
    bool offThread = false;
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int count) {
        offThread |= QThread::currentThread() != qApp->thread();
        counts.push_back(count);
        std::string buffer(static_cast<std::size_t>(count), '\0');
        buffer.resize(port.read(buffer.data(), static_cast<serial::DWORD>(count)));
        got += buffer;
    });
    port.open();
    sendFromDevice("abc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, kWaitMs));
    EXPECT_EQ(got, "abc");
    EXPECT_FALSE(offThread);
    for (const int c : counts) EXPECT_GT(c, 0);
}

TEST_F(EventPortTest, BytesAHandlerLeavesAreAnnouncedAgainWithoutNewBytes) {
    std::string got;
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) {
        char c;
        if (port.read(&c, 1) == 1) got += c;
    });
    port.open();
    sendFromDevice("xyz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 3; }, kWaitMs))
        << "got only '" << got << "'";
    EXPECT_EQ(got, "xyz");
}

TEST_F(EventPortTest, AHandlerThatReadsNothingIsNotAskedAgainUntilMoreArrive) {
    std::vector<int> counts;
    QObject::connect(&port, &ui::EventSerialPort::rxChar,
                     [&](int count) { counts.push_back(count); });
    const pid_t watcher = openAndFindWatcher();
    ASSERT_GT(watcher, 0);
    sendFromDevice("abc");
    // A watcher that announced the same bytes again would not come to rest.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !counts.empty() && counts.back() == 3 && AtRest(watcher); },
        "the watcher at rest with three bytes announced"))
        << "announced: " << ::testing::PrintToString(counts);
    const std::size_t settled = counts.size();

    sendFromDevice("d");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counts.size() > settled && AtRest(watcher); },
                                       "the fourth byte announced"));
    EXPECT_EQ(std::vector<int>(counts.begin() + static_cast<std::ptrdiff_t>(settled), counts.end()),
              std::vector<int>{4})
        << "announced the same bytes again";
}

TEST_F(EventPortTest, AnErrorInAHandlerIsShownAndEventsGoOn) {
    std::string got;
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int count) {
        std::string buffer(static_cast<std::size_t>(count), '\0');
        buffer.resize(port.read(buffer.data(), static_cast<serial::DWORD>(count)));
        got += buffer;
        if (buffer.find('!') != std::string::npos) throw std::runtime_error("handler failed");
    });
    port.open();
    sendFromDevice("!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().isEmpty(); }, kWaitMs));
    EXPECT_EQ(dialogs.messages(), QStringList{"handler failed"});
    sendFromDevice("ok");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got == "!ok"; }, kWaitMs)) << got;
}

TEST_F(EventPortTest, LineSettingsReachAnOpenLineAtOnce) {
    port.setBaudRate(4800);  // closed: kept for the open
    port.open();
    const termios before = line();
    EXPECT_EQ(cfgetospeed(&before), B4800);

    port.setBaudRate(38400);
    port.setStopBits(serial::TWOSTOPBITS);
    const termios t = line();
    EXPECT_EQ(cfgetospeed(&t), B38400);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
}

TEST_F(EventPortTest, RefusedSettingOnAnOpenLineKeepsTheOldOne) {
    port.open();
    const termios before = line();
    const struct {
        const char* what;
        std::function<void()> change;
    } refused[] = {
        {"4 data bits, which no Linux line has", [&] { port.setDataBits(4); }},
        {"even parity, whose bit a pty drops", [&] { port.setParity(serial::EVENPARITY); }},
    };
    for (const auto& c : refused) {
        try {
            c.change();
            ADD_FAILURE() << c.what << " accepted";
        } catch (const ui::PortError& e) {
            EXPECT_EQ(e.operation(), ui::PortOperation::SetState) << c.what;
        }
        EXPECT_EQ(port.dataBits(), 8) << c.what;
        EXPECT_EQ(port.parity(), serial::NOPARITY) << c.what;
        const termios after = line();
        EXPECT_EQ(after.c_cflag, before.c_cflag) << c.what;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << c.what;
        EXPECT_TRUE(port.connected()) << c.what;
    }
}

TEST_F(EventPortTest, AVanishedDeviceIsReportedOnceAndThePortCloses) {
    std::vector<std::string> events;
    std::vector<ui::PortOperation> operations;
    QObject::connect(&port, &ui::EventSerialPort::portLost, [&](const ui::PortError& e) {
        events.push_back("lost");
        operations.push_back(e.operation());
        EXPECT_FALSE(port.connected());
    });
    QObject::connect(&port, &ui::EventSerialPort::afterClose, [&] { events.push_back("close"); });
    port.open();
    pty.closeMaster();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !events.empty() && events.back() == "close"; }, kWaitMs));
    // The watcher has ended with the close: whatever it had sent is on its way.
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_EQ(events, (std::vector<std::string>{"lost", "close"}));
    EXPECT_EQ(dialogs.messages().size(), 1) << "the loss was not reported once";
    EXPECT_EQ(operations, std::vector<ui::PortOperation>{ui::PortOperation::Lost});
    EXPECT_FALSE(port.connected());
    port.close();  // nothing left to close
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(EventPortTest, CloseFromInsideAReceiveHandler) {
    QSignalSpy closed(&port, &ui::EventSerialPort::afterClose);
    int calls = 0;
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) {
        ++calls;
        port.close();
    });
    port.open();
    sendFromDevice("abc");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !port.connected(); }, kWaitMs));
    ASSERT_TRUE(testsupport::WaitForPostedEvents());  // the watcher ended with the close
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(closed.count(), 1);
    // And it opens again, with events flowing.
    port.open();
    sendFromDevice("d");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, kWaitMs));
}

TEST_F(EventPortTest, CloseWhileTheGuiThreadIsBusyDropsTheWaitingEvent) {
    int calls = 0;
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) { ++calls; });
    // The watcher has handed the event over and waits; the GUI thread comes to
    // it only after a command that closed the port.
    BeforeFirstQueuedCall closeFirst(port, [&] { port.close(); });
    port.open();
    sendFromDevice("abc");
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return closeFirst.reached(); }, "the watcher's event"));
    EXPECT_FALSE(port.connected());
    EXPECT_EQ(calls, 0);
}

TEST_F(EventPortTest, DestroyingAnOpenPortClosesItQuietly) {
    auto* doomed = new ui::EventSerialPort;
    doomed->setPortName(port.portName());
    int closes = 0;
    QObject::connect(doomed, &ui::EventSerialPort::afterClose, [&] { ++closes; });
    QObject::connect(doomed, &ui::EventSerialPort::rxChar, doomed, [&] { doomed->deleteLater(); });
    QPointer<ui::EventSerialPort> watch(doomed);
    doomed->open();
    sendFromDevice("x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, kWaitMs));
    EXPECT_EQ(closes, 0);
    // The device is free again.
    const serial::HANDLE other = serial::CreateFileA(pty.slavePath().c_str());
    EXPECT_NE(other, serial::INVALID_HANDLE_VALUE);
    serial::CloseHandle(other);
}

// Modem lines come from a fake line layer: a pty has none.
class EventPortLinesTest : public EventPortTest {
protected:
    serial::ScopedFakeLineLayer lines;  // installed before the port opens, removed after it closed

    void TearDown() override { port.close(); }

    // The descriptor the port drives its outputs on, from the fake's record.
    int portFd() {
        const auto changes = lines->changes();
        return changes.empty() ? -1 : changes.back().fd;
    }
};

TEST_F(EventPortLinesTest, LineChangesArriveWithTheNewState) {
    std::vector<std::pair<std::string, bool>> events;
    QObject::connect(&port, &ui::EventSerialPort::ctsChanged,
                     [&](bool on) { events.emplace_back("CTS", on); });
    QObject::connect(&port, &ui::EventSerialPort::dsrChanged,
                     [&](bool on) { events.emplace_back("DSR", on); });
    QObject::connect(&port, &ui::EventSerialPort::rlsdChanged,
                     [&](bool on) { events.emplace_back("RLSD", on); });
    const pid_t watcher = openAndFindWatcher();
    ASSERT_GT(watcher, 0);
    std::vector<std::pair<std::string, bool>> expected;
    // Each change is awaited with the watcher at rest after it, so anything
    // more it set off is there too, and the next change comes after it.
    const auto change = [&](int inputs, const char* name, bool on) {
        lines->setInputs(inputs);
        expected.emplace_back(name, on);
        return testsupport::WaitUntil(
            [&] { return events.size() >= expected.size() && AtRest(watcher); },
            std::string(name) + (on ? " on" : " off"));
    };

    const struct {
        int bit;
        const char* name;
        serial::DWORD status;
    } watched[] = {{TIOCM_CTS, "CTS", serial::MS_CTS_ON},
                   {TIOCM_DSR, "DSR", serial::MS_DSR_ON},
                   {TIOCM_CAR, "RLSD", serial::MS_RLSD_ON}};
    for (const auto& line : watched) {
        ASSERT_TRUE(change(line.bit, line.name, true));
        EXPECT_EQ(port.modemStatus(), line.status);
        ASSERT_TRUE(change(0, line.name, false));
    }

    // A ring is no event of ours: nothing arrives for it. RLSD after it is
    // the marker; one look at the lines hands RLSD over last.
    lines->setInputs(TIOCM_RNG);
    ASSERT_TRUE(change(TIOCM_RNG | TIOCM_CAR, "RLSD", true));
    EXPECT_EQ(events, expected);
}

TEST_F(EventPortLinesTest, DtrAndRtsFollowOpenSwitchesAndClose) {
    port.setLinesOnOpen(true, true);
    port.open();
    const int fd = portFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lines->outputs(fd), TIOCM_DTR | TIOCM_RTS);

    port.setDtr(false);
    EXPECT_EQ(lines->outputs(fd), TIOCM_RTS);
    // Reconfiguring the line leaves the switches as the user set them.
    port.setStopBits(serial::TWOSTOPBITS);
    EXPECT_EQ(lines->outputs(fd), TIOCM_RTS);
    port.setRts(false);
    port.setRts(true);
    EXPECT_EQ(lines->outputs(fd), TIOCM_RTS);

    port.close();
    EXPECT_EQ(lines->outputs(fd), 0);
}

// A pty keeps no parity bit; a driver that does shows parity checking follow the parity.
TEST_F(EventPortLinesTest, ParityTurnsParityCheckingOnAndOff) {
    port.open();
    port.setParity(serial::EVENPARITY);
    EXPECT_TRUE(line().c_iflag & INPCK) << "parity checking is off";
    port.setParity(serial::NOPARITY);
    EXPECT_FALSE(line().c_iflag & INPCK);
}

TEST_F(EventPortLinesTest, LinesStayDownAtOpenByDefault) {
    port.open();
    const int fd = portFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lines->outputs(fd), 0);
}

TEST_F(EventPortLinesTest, FailingLineCallsRaiseTheirOperation) {
    port.open();
    lines->failWith(serial::FakeLineLayer::Call::SetModemBits, EPERM);
    try {
        port.setDtr(true);
        FAIL() << "no error";
    } catch (const ui::PortError& e) {
        EXPECT_EQ(e.operation(), ui::PortOperation::Escape);
        EXPECT_EQ(e.code(), static_cast<serial::DWORD>(EPERM));
    }
    lines->failWith(serial::FakeLineLayer::Call::SetModemBits, 0);
    lines->failWith(serial::FakeLineLayer::Call::GetModemBits, EINVAL);
    EXPECT_THROW(port.modemStatus(), ui::PortError);
    lines->failWith(serial::FakeLineLayer::Call::GetModemBits, 0);
}

TEST_F(EventPortTest, AvailablePortsListTheConfiguredComName) {
    EXPECT_TRUE(ui::AvailablePorts().contains(QStringLiteral("COM%1").arg(kComNumber)));
}

}  // namespace

namespace {

TEST_F(EventPortLinesTest, AShortPulseArrivesAsTwoChanges) {
    std::vector<bool> cts;
    QObject::connect(&port, &ui::EventSerialPort::ctsChanged, [&](bool on) { cts.push_back(on); });
    port.open();
    lines->pulse(TIOCM_CTS);  // up and down again between any two looks at the level
    ASSERT_TRUE(QTest::qWaitFor([&] { return cts.size() >= 2; }, kWaitMs));
    EXPECT_EQ(cts, (std::vector<bool>{true, false}));
}

// While a handler pumps (a modal box does the same), the watcher holds every
// later event back: nothing runs nested inside it, and afterwards bytes and
// line changes arrive complete and in order.
TEST_F(EventPortLinesTest, AHandlerThatPumpsHoldsLaterEventsBack) {
    int depth = 0, deepest = 0;
    std::string got;
    std::vector<bool> dsr;
    const auto enter = [&] { deepest = std::max(deepest, ++depth); };
    QObject::connect(&port, &ui::EventSerialPort::dsrChanged, [&](bool on) {
        enter();
        dsr.push_back(on);
        --depth;
    });
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) {
        enter();
        char c;
        while (port.read(&c, 1) == 1) got += c;
        if (got == "a") {
            sendFromDevice("bc");
            lines->pulse(TIOCM_DSR);
            // Pump until the new bytes are here, as a long procedure would.
            EXPECT_TRUE(QTest::qWaitFor([&] { return port.inputCount() == 2; }, kWaitMs));
            for (int i = 0; i < 20; ++i) port.pumpEvents();
        }
        --depth;
    });
    port.open();
    sendFromDevice("a");
    ASSERT_TRUE(QTest::qWaitFor([&] { return got == "abc" && dsr.size() == 2; }, kWaitMs))
        << got << " " << dsr.size();
    EXPECT_EQ(deepest, 1) << "an event ran inside another";
    EXPECT_EQ(dsr, (std::vector<bool>{true, false}));
}

// A handler's error box opens only after the watcher has its answer: while
// the user reads it, line changes still arrive.
TEST_F(EventPortLinesTest, AHandlersErrorDoesNotHoldTheWatcher) {
    std::vector<bool> cts;
    QObject::connect(&port, &ui::EventSerialPort::ctsChanged, [&](bool on) { cts.push_back(on); });
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) {
        char c;
        port.read(&c, 1);
        throw ui::Error(QStringLiteral("handler failed"));
    });
    bool changeSeenWhileShown = false;
    dialogs.onShown = [&](const ui::RecordingDialogs::Shown&) {
        lines->setInputs(TIOCM_CTS);
        changeSeenWhileShown = QTest::qWaitFor([&] { return !cts.empty(); }, kWaitMs);
    };
    port.open();
    sendFromDevice("!");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().isEmpty(); }, kWaitMs));
    EXPECT_EQ(dialogs.messages(), QStringList{"handler failed"});
    EXPECT_TRUE(changeSeenWhileShown);
}

// Code that pumps can tell "still the same open" from "closed and opened
// again meanwhile", although the port is open both times.
TEST_F(EventPortTest, PumpingTellsAReopenedPortFromTheSameOne) {
    QObject::connect(&port, &ui::EventSerialPort::rxChar, [&](int) {
        port.close();
        port.open();
    });
    port.open();
    const std::uint64_t first = port.connection();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(port.pumpEvents());  // nothing happened: the same open

    sendFromDevice("x");
    // Only this pump may run the handler, so each pass waits for the next event.
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(kWaitMs);
    bool same = true;
    while (bound.isActive() && (same = port.pumpEvents(QEventLoop::WaitForMoreEvents))) {
    }
    ASSERT_FALSE(same) << "the handler never ran";
    EXPECT_TRUE(port.connected());
    EXPECT_NE(port.connection(), first);
    EXPECT_TRUE(port.pumpEvents()) << "the new open is stable again";
    port.close();
    EXPECT_EQ(port.connection(), 0u);
    EXPECT_FALSE(port.pumpEvents());
}

// Whoever meets a vanished device first (a command's write here, before the
// watcher's news is handled), the port closes once, one lost event and one
// report follow, and the command ends without a box of its own.
TEST_F(EventPortTest, AnUnplugDuringAWriteIsReportedOnce) {
    QSignalSpy lost(&port, &ui::EventSerialPort::portLost);
    QSignalSpy closed(&port, &ui::EventSerialPort::afterClose);
    port.open();
    pty.closeMaster();
    const bool ran = ui::Guard([&] { port.write("x", 1); });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(port.connected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages().size() == 1; }, kWaitMs));
    // The watcher ended with the close; its own news of the loss, posted
    // before, must come to nothing.
    ASSERT_TRUE(testsupport::WaitForPostedEvents());
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(dialogs.messages(), QStringList{"Port watch failed: Input/output error"});
}

}  // namespace
