// What the bridge does on its timer, apart from any window: the switch and its
// status, one tick at a time (ask the simulator for the eleven values, convert
// them, send their frame to the board), a press during a tick counted once
// that tick is over, and a failure that repeats tick after tick shown once.
// The window lends it a view of its controls and wires its button and timer
// to these calls.
#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "bridge_frame.h"
#include "frame_port.h"
#include "indicator_frame.h"
#include "simulator_client.h"

namespace simbridge {

// The board's side of a tick: one frame on the named port.
class BoardLink {
public:
    virtual ~BoardLink() = default;
    // Throws indicator::DeviceError when the frame cannot go out; the port is
    // then let go, and the next frame takes it afresh.
    virtual void sendFrame(const QString& portName, const indicator::IndicatorFrame& frame) = 0;
    // The bridge is off: the port is let go until the next frame.
    virtual void releasePort() = 0;
};

// The board on its serial port at the bridge's 38400 bit/s, held from one
// frame to the next. Every open pulses DTR and RTS as the line's speed is
// set, and a board with auto-reset would restart five times a second.
class BoardOnPort : public BoardLink {
public:
    static constexpr serial::DWORD kBaudRate = 38400;

    explicit BoardOnPort(indicator::FramePort& port) : port_(port) {}
    void sendFrame(const QString& portName, const indicator::IndicatorFrame& frame) override;
    void releasePort() override;

private:
    indicator::FramePort& port_;
};

// Lost: the bridge is on, but its last tick did not get all eleven replies; a
// silent simulator must not be shown as connected.
enum class BridgeStatus { Off, Searching, Connected, Lost, Stopped, NoConnection };

// The bridge is on while Searching, Connected or Lost.
constexpr bool IsOn(BridgeStatus status) {
    return status == BridgeStatus::Searching || status == BridgeStatus::Connected ||
           status == BridgeStatus::Lost;
}

// What the session shows, and the user's choice it reads.
class BridgeView {
public:
    virtual ~BridgeView() = default;

    // The status changed, and with it the switch (IsOn).
    virtual void showStatus(BridgeStatus status) = 0;
    // The port the user picked ("com1" or "com2"); a press reads it.
    virtual QString chosenPort() const = 0;
    // Lets the window draw while a tick waits for a reply.
    virtual void keepDrawing() = 0;
    // The default error display: the text in a message box with an OK button.
    virtual void showError(const QString& text) = 0;
};

class BridgeSession {
public:
    BridgeSession(SimulatorLink& simulator, BoardLink& board, BridgeView& view)
        : simulator_(simulator), board_(board), view_(view) {}

    bool on() const { return IsOn(status_); }
    BridgeStatus status() const { return status_; }
    bool tickRunning() const { return ticking_; }

    // The switch. A press during a tick counts once that tick is over.
    void Press();
    // The timer's tick; nothing while the bridge is off. A tick that falls due
    // while one waits for replies or shows an error is skipped, never nested.
    void Tick();

private:
    // What went wrong in a tick, so that the same failure in the ticks after
    // it is not shown again every 200 ms.
    enum class Failure { ZeroLength, Conversion, Port, Other };

    // Runs one step of a command: an error thrown by it ends the step and is
    // shown, and the command goes on with its next step.
    template <class F>
    void guarded(F&& step);
    void toggle();
    void tick();
    // The eleven requests, each followed by its reply; what waits from
    // before a request is dropped, so the first datagram after it is its reply.
    // Says the link is lost at the first reply that does not come (saidLost).
    Replies askSimulator(bool& saidLost);
    // A socket error: the bridge switches itself off.
    void myerrsockhandle();
    void setStatus(BridgeStatus status);
    // Shows a failure unless the last failed tick showed the same kind with
    // the same text; a tick that sends its frame, or switching on, forgets it.
    void report(Failure failure, const QString& text);

    SimulatorLink& simulator_;
    BoardLink& board_;
    BridgeView& view_;
    QString portName_ = QStringLiteral("COM2");
    BridgeStatus status_ = BridgeStatus::Off;
    bool ticking_ = false;
    int pressesDuringTick_ = 0;
    std::optional<std::pair<Failure, QString>> lastFailure_;
};

}  // namespace simbridge
