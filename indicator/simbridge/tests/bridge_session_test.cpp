// The bridge's ticks without a window, a socket or a serial port: a scripted
// simulator, and a fake board and view that keep one log of what the user
// would have seen and what went out, in the order it happened.
#include "bridge_session.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

#include "app_shell.h"
#include "qt_printers.h"

namespace simbridge {
namespace {

using Bytes = std::array<std::uint8_t, indicator::IndicatorFrame::kSize>;

const Bytes kSilentFrame = {0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04};

QStringList AllKeys() { return {RequestKeys().begin(), RequestKeys().end()}; }

// A simulator that answers each key from a script, "\\" and the value, or
// "0" for keys it has no value for, as the simulator does. Its answers wait
// in order, as datagrams do in the socket, until received or discarded.
class ScriptedSimulator : public SimulatorLink {
public:
    // Late: the answer comes only once its receive has waited in vain.
    enum class Fault { None, Silent, ZeroLength, Late, RefusedOnSend, RefusedOnReceive };

    std::map<QString, QString> replies;
    std::map<QString, Fault> faults;
    QStringList requests;
    // Runs once while the reply to this key is awaited, as a late reply lets the window run.
    QString waitOn;
    std::function<void()> duringWait = [] {};

    std::size_t discardWaiting() override {
        const std::size_t waiting = waiting_.size();
        waiting_.clear();
        return waiting;
    }
    void send(const QString& key) override {
        if (faultOf(key) == Fault::RefusedOnSend) throw Refused("send");
        requests << key;
        pending_ = key;
        if (faultOf(key) == Fault::ZeroLength)
            waiting_.push_back(QString());
        else if (faultOf(key) != Fault::Late)
            answer(key);
    }
    QString receive(const std::function<void()>& whileWaiting) override {
        if (pending_ == waitOn && whileWaiting) {
            waitOn.clear();  // once: a nested tick shows as a second round of requests
            whileWaiting();
        }
        if (faultOf(pending_) == Fault::RefusedOnReceive) throw Refused("receive");
        if (waiting_.empty()) {
            if (faultOf(pending_) == Fault::Late) answer(pending_);
            return {};
        }
        const QString datagram = waiting_.front();
        waiting_.pop_front();
        if (datagram.isEmpty()) throw ZeroLengthReply();
        return datagram;
    }

private:
    Fault faultOf(const QString& key) const {
        const auto fault = faults.find(key);
        return fault == faults.end() ? Fault::None : fault->second;
    }
    void answer(const QString& key) {
        if (faultOf(key) == Fault::Silent) return;
        const auto reply = replies.find(key);
        waiting_.push_back(key + QStringLiteral("\\") +
                           (reply != replies.end() ? reply->second : QStringLiteral("0")));
    }
    static SocketError Refused(const char* call) {
        return SocketError(QStringLiteral("Socket Error # 111 Connection refused (%1)")
                               .arg(QString::fromLatin1(call)));
    }

    QString pending_;
    std::deque<QString> waiting_;
};

QString NameOf(BridgeStatus status) {
    switch (status) {
        case BridgeStatus::Off:
            return QStringLiteral("Off");
        case BridgeStatus::Searching:
            return QStringLiteral("Searching");
        case BridgeStatus::Connected:
            return QStringLiteral("Connected");
        case BridgeStatus::Lost:
            return QStringLiteral("Lost");
        case BridgeStatus::Stopped:
            return QStringLiteral("Stopped");
        case BridgeStatus::NoConnection:
            return QStringLiteral("NoConnection");
    }
    return {};
}

// Every key unanswered, as from a simulator that is not running.
std::map<QString, ScriptedSimulator::Fault> Silence() {
    std::map<QString, ScriptedSimulator::Fault> faults;
    for (const QString& key : AllKeys()) faults[key] = ScriptedSimulator::Fault::Silent;
    return faults;
}

// The board and the view in one: each frame the board takes, each status and
// each error the user would have seen go into one log, in the order they
// came; a board fault throws instead of taking the frame.
class FakeHost : public BoardLink, public BridgeView {
public:
    struct Frame {
        QString port;
        Bytes bytes;
    };

    ScriptedSimulator sim;
    BridgeSession session{sim, *this, *this};

    std::function<void(const QString& portName)> boardFault;
    std::vector<Frame> frames;
    QStringList log;
    QStringList errors;
    QString pickedPort = QStringLiteral("com2");

    void sendFrame(const QString& portName, const indicator::IndicatorFrame& frame) override {
        if (boardFault) boardFault(portName);
        frames.push_back({portName, frame.bytes()});
        log << QStringLiteral("frame to ") + portName;
    }
    void releasePort() override { log << QStringLiteral("port released"); }

    void showStatus(BridgeStatus status) override { log << NameOf(status); }
    QString chosenPort() const override { return pickedPort; }
    void keepDrawing() override { sim.duringWait(); }
    void showError(const QString& text) override {
        errors << text;
        log << QStringLiteral("error: ") + text;
    }
};

class BridgeSessionTest : public ::testing::Test, protected FakeHost {
protected:
    QString status() const { return NameOf(session.status()); }
    // A fresh start for the next case: the bridge on and searching, nothing logged.
    void switchOnAfresh() {
        if (session.on()) session.Press();
        session.Press();
        ASSERT_EQ(status(), QStringLiteral("Searching"));
        log.clear();
        frames.clear();
        sim.requests.clear();
        errors.clear();
    }
};

TEST_F(BridgeSessionTest, EachTickAsksTheElevenKeysInOrderAndSendsTheirFrame) {
    struct Case {
        const char* what;
        std::map<QString, QString> replies;
        Bytes bytes;
        bool silent = false;
        const char* status = "Connected";
    };
    const Case cases[] = {
        // Every value 0, and not a single reply: the link is lost.
        {"a simulator that never answers", {}, kSilentFrame, true, "Lost"},
        {"a simulator with values",
         {{QStringLiteral("R/42"), QStringLiteral("180.5")},
          {QStringLiteral("R/32"), QStringLiteral("-12.34")},
          {QStringLiteral("R/40"), QStringLiteral("5000")},
          {QStringLiteral("R/56"), QStringLiteral("1")},
          {QStringLiteral("R/58"), QStringLiteral("1")},
          {QStringLiteral("R/82"), QStringLiteral("-1.0")}},
         {0xFF, 128, 0, 67, 0, 0, 0, 0, 0xFE, 0x01, 0x18}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        switchOnAfresh();
        sim.replies = c.replies;
        if (c.silent) sim.faults = Silence();
        session.Tick();
        sim.faults.clear();
        EXPECT_EQ(sim.requests, AllKeys());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].port, QStringLiteral("com2"));
        EXPECT_EQ(frames[0].bytes, c.bytes);
        EXPECT_EQ(log,
                  (QStringList{QString::fromLatin1(c.status), QStringLiteral("frame to com2")}));
        EXPECT_TRUE(session.on());
    }
}

TEST_F(BridgeSessionTest, AReplyThatComesLateIsNotTakenForAnotherKeys) {
    const std::map<QString, QString> flight = {
        {QStringLiteral("R/42"), QStringLiteral("90")},
        {QStringLiteral("R/30"), QStringLiteral("400")},
        {QStringLiteral("R/32"), QStringLiteral("0")},
        {QStringLiteral("R/64"), QStringLiteral("2500")},
        {QStringLiteral("R/74"), QStringLiteral("30")},
        {QStringLiteral("R/70"), QStringLiteral("75")},
        {QStringLiteral("R/50"), QStringLiteral("50")},
        {QStringLiteral("R/40"), QStringLiteral("980")},
        {QStringLiteral("R/82"), QStringLiteral("0")},
        {QStringLiteral("R/56"), QStringLiteral("0")},
        {QStringLiteral("R/58"), QStringLiteral("1")},
    };
    const Bytes flightFrame = {0xFF, 0x40, 0x64, 0x80, 0x32, 0x1E, 0x80, 0x80, 0x64, 0x00, 0x14};
    struct Case {
        const char* late;
        Bytes lateTick;  // the late key counts 0
    };
    const Case cases[] = {
        // Its answer waits while the next key is asked.
        {"R/30", {0xFF, 0x40, 0x00, 0x80, 0x32, 0x1E, 0x80, 0x80, 0x64, 0x00, 0x14}},
        // Its answer waits for the next tick.
        {"R/58", {0xFF, 0x40, 0x64, 0x80, 0x32, 0x1E, 0x80, 0x80, 0x64, 0x00, 0x04}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.late);
        switchOnAfresh();
        sim.replies = flight;
        sim.faults = {{QString::fromLatin1(c.late), ScriptedSimulator::Fault::Late}};
        session.Tick();
        sim.faults.clear();
        session.Tick();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].bytes, c.lateTick);
        EXPECT_EQ(frames[1].bytes, flightFrame);
        EXPECT_TRUE(errors.isEmpty());
    }
}

TEST_F(BridgeSessionTest, OffTicksDoNothingAndThePortChoiceCountsFromTheNextPress) {
    session.Tick();
    EXPECT_TRUE(sim.requests.isEmpty());
    EXPECT_EQ(status(), QStringLiteral("Off"));

    session.Press();
    pickedPort = QStringLiteral("com1");
    session.Tick();
    session.Press();
    EXPECT_EQ(status(), QStringLiteral("Stopped"));
    session.Tick();  // off: no requests, no frame
    session.Press();
    session.Tick();
    EXPECT_EQ(log, (QStringList{QStringLiteral("Searching"), QStringLiteral("Connected"),
                                QStringLiteral("frame to com2"), QStringLiteral("port released"),
                                QStringLiteral("Stopped"), QStringLiteral("Searching"),
                                QStringLiteral("Connected"), QStringLiteral("frame to com1")}));
    EXPECT_EQ(sim.requests.size(), 2 * AllKeys().size());
}

TEST_F(BridgeSessionTest, ASocketErrorSwitchesTheBridgeOffAndSkipsTheRestOfTheTick) {
    struct Case {
        ScriptedSimulator::Fault fault;
        qsizetype requestsSent;  // of the keys before and with R/64
    };
    const Case cases[] = {
        {ScriptedSimulator::Fault::RefusedOnSend, 3},
        {ScriptedSimulator::Fault::RefusedOnReceive, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestsSent);
        switchOnAfresh();
        sim.faults = {{QStringLiteral("R/64"), c.fault}};
        session.Tick();
        EXPECT_EQ(sim.requests, AllKeys().mid(0, c.requestsSent));
        EXPECT_FALSE(session.on());
        // No frame and no message box: the status line says it.
        EXPECT_EQ(log,
                  (QStringList{QStringLiteral("port released"), QStringLiteral("NoConnection")}));
        session.Tick();
        EXPECT_EQ(sim.requests.size(), c.requestsSent);
    }
}

TEST_F(BridgeSessionTest, ATickWithoutAllElevenRepliesSaysLostUntilTheNextFullSet) {
    using Fault = ScriptedSimulator::Fault;
    struct Case {
        const char* what;
        std::map<QString, Fault> faults;
        QStringList errors;  // shown by the failing ticks, as before
        bool frame;          // the failing tick still sends its frame
    };
    const Case cases[] = {
        {"a silent simulator", Silence(), {}, true},
        {"one key unanswered", {{QStringLiteral("R/58"), Fault::Silent}}, {}, true},
        {"one key answered after its time", {{QStringLiteral("R/30"), Fault::Late}}, {}, true},
        {"a zero-length reply",
         {{QStringLiteral("R/56"), Fault::ZeroLength}},
         {QStringLiteral("UDP Receive Error = 0.")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        switchOnAfresh();
        session.Tick();
        ASSERT_EQ(status(), QStringLiteral("Connected"));
        sim.faults = c.faults;
        session.Tick();
        session.Tick();
        EXPECT_EQ(status(), QStringLiteral("Lost"));
        EXPECT_TRUE(session.on());
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(frames.size(), c.frame ? 3u : 1u);
        sim.faults.clear();
        session.Tick();
        EXPECT_EQ(status(), QStringLiteral("Connected"));
        EXPECT_EQ(errors, c.errors);
    }
}

// A silent simulator holds a tick for every key's time-out, 22 s in all: the
// status may not say connected through it.
TEST_F(BridgeSessionTest, TheFirstReplyThatDoesNotComeSaysLostAtOnce) {
    switchOnAfresh();
    session.Tick();
    ASSERT_EQ(status(), QStringLiteral("Connected"));
    const auto& keys = RequestKeys();
    sim.faults = {{keys[0], ScriptedSimulator::Fault::Silent}};
    QString whileAskingTheNextKey;
    sim.waitOn = keys[1];
    sim.duringWait = [&] { whileAskingTheNextKey = status(); };
    session.Tick();
    EXPECT_EQ(whileAskingTheNextKey, QStringLiteral("Lost"));
    EXPECT_EQ(status(), QStringLiteral("Lost"));
    EXPECT_EQ(log.count(QStringLiteral("Lost")), 1) << "said once a tick";
}

TEST_F(BridgeSessionTest, ARepeatedFailureIsShownOnceUntilATickSendsItsFrame) {
    using Kind = indicator::DeviceError::Kind;
    const auto deviceError = [](Kind kind, const QString& text) {
        return [kind, text](const QString&) { throw indicator::DeviceError(kind, text); };
    };
    struct Case {
        QString message;
        std::function<void()> fault;
        const char* status;  // after the failing ticks
    };
    const Case cases[] = {
        {QStringLiteral("UDP Receive Error = 0."),
         [&] {
             sim.faults = {{QStringLiteral("R/56"), ScriptedSimulator::Fault::ZeroLength}};
         },
         "Lost"},
        {QStringLiteral("'99999999999' is not a valid integer value"),
         [&] {
             sim.replies = {{QStringLiteral("R/64"), QStringLiteral("99999999999")}};
         },
         "Connected"},
        {QStringLiteral("Cannot open device com2"),
         [&] {
             boardFault = deviceError(Kind::CannotOpen, QStringLiteral("Cannot open device com2"));
         },
         "Connected"},
        {QStringLiteral("Unable to write to port."),
         [&] { boardFault = deviceError(Kind::Write, QStringLiteral("Unable to write to port.")); },
         "Connected"},
    };
    const auto mend = [&] {
        sim.faults.clear();
        sim.replies.clear();
        boardFault = nullptr;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        for (int round = 0; round < 2; ++round) {
            switchOnAfresh();
            c.fault();
            session.Tick();
            session.Tick();
            session.Tick();
            EXPECT_EQ(errors, QStringList{c.message});
            EXPECT_TRUE(frames.empty());
            EXPECT_TRUE(session.on());
            EXPECT_EQ(status(), QString::fromLatin1(c.status));
            // A tick that sends its frame ends the failure: the next one is shown again.
            mend();
            session.Tick();
            ASSERT_EQ(frames.size(), 1u);
        }
    }

    // Different failures in turn are each shown.
    switchOnAfresh();
    cases[0].fault();
    session.Tick();
    mend();
    cases[1].fault();
    session.Tick();
    mend();
    cases[0].fault();
    session.Tick();
    EXPECT_EQ(errors, (QStringList{cases[0].message, cases[1].message, cases[0].message}));
}

TEST_F(BridgeSessionTest, AFailureIsShownAgainAfterASwitchOnOrWithAnotherText) {
    // No board port opens; the reason may change under a port that stays.
    QString reason;
    boardFault = [&](const QString& port) {
        throw indicator::DeviceError(indicator::DeviceError::Kind::CannotOpen,
                                     QStringLiteral("Cannot open device %1\n%2").arg(port, reason));
    };
    const QString missing = QStringLiteral("No such file or directory");
    struct Case {
        const char* what;
        std::function<void()> between;  // the first failing tick and the next one
        QString second;                 // what the next tick shows
    };
    const Case cases[] = {
        {"switched off and on again",
         [&] {
             session.Press();
             session.Press();
         },
         QStringLiteral("Cannot open device com2\n") + missing},
        {"switched to the other port",
         [&] {
             session.Press();
             pickedPort = QStringLiteral("com1");
             session.Press();
         },
         QStringLiteral("Cannot open device com1\n") + missing},
        {"the same port refused for another reason",
         [&] { reason = QStringLiteral("Permission denied"); },
         QStringLiteral("Cannot open device com2\nPermission denied")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pickedPort = QStringLiteral("com2");
        reason = missing;
        switchOnAfresh();
        session.Tick();
        c.between();
        session.Tick();
        EXPECT_EQ(errors,
                  (QStringList{QStringLiteral("Cannot open device com2\n") + missing, c.second}));
        EXPECT_TRUE(frames.empty());
        EXPECT_TRUE(session.on());
    }
}

TEST_F(BridgeSessionTest, APressDuringATickCountsOnceTheTickIsOver) {
    struct Case {
        const char* what;
        int presses;
        std::function<void()> fault;
        QStringList log;  // from the tick on
        bool on;
    };
    const Case cases[] = {
        {"one press after the frame",
         1,
         [] {},
         {QStringLiteral("Connected"), QStringLiteral("frame to com2"),
          QStringLiteral("port released"), QStringLiteral("Stopped")},
         false},
        {"two presses: off and on again",
         2,
         [] {},
         {QStringLiteral("Connected"), QStringLiteral("frame to com2"),
          QStringLiteral("port released"), QStringLiteral("Stopped"), QStringLiteral("Searching")},
         true},
        {"a press after a failure's message",
         1,
         [&] {
             sim.faults = {{QStringLiteral("R/58"), ScriptedSimulator::Fault::ZeroLength}};
         },
         {QStringLiteral("Lost"), QStringLiteral("error: UDP Receive Error = 0."),
          QStringLiteral("port released"), QStringLiteral("Stopped")},
         false},
        {"a press after an error nobody expected",
         1,
         [&] { boardFault = [](const QString&) { throw std::runtime_error("board gone"); }; },
         {QStringLiteral("Connected"), QStringLiteral("error: board gone"),
          QStringLiteral("port released"), QStringLiteral("Stopped")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        switchOnAfresh();
        c.fault();
        sim.waitOn = QStringLiteral("R/30");
        sim.duringWait = [&] {
            EXPECT_TRUE(session.tickRunning());
            session.Tick();  // falls due now: skipped, not nested
            for (int i = 0; i < c.presses; ++i) session.Press();
            EXPECT_EQ(status(), QStringLiteral("Searching"));  // not yet
        };
        session.Tick();
        EXPECT_FALSE(session.tickRunning());
        EXPECT_EQ(sim.requests, AllKeys());
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(session.on(), c.on);

        sim.duringWait = [] {};
        sim.faults.clear();
        boardFault = nullptr;
        const qsizetype before = sim.requests.size();
        session.Tick();  // the next tick runs only where the presses left the bridge on
        EXPECT_EQ(sim.requests.size() - before, c.on ? AllKeys().size() : 0);
    }
}

}  // namespace
}  // namespace simbridge
