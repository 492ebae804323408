// What the light-stick tool does with its port, apart from any window: the
// settings record, the one open channel, the settings command's flow, the
// transfers with their running state, and the sweep time window's polls. The
// window lends it a port to open channels on and a view of what it shows, and
// wires its controls to these calls.
//
// A device that goes away (an adapter pulled) takes the channel with it: the
// error is shown once, saying that the port was lost, and the next command
// that needs the channel opens the port again with the current settings.
//
// No wait on the channel ends only when the device wants it to: a wait that
// the time-outs allow to last longer than a slice lets the window handle its
// events between slices, so the user can cancel it (or close the window).
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "port_settings.h"
#include "stick_port.h"
#include "transfer.h"

namespace veltrope {

// What the session shows and asks in the window that serves it.
class StickView {
public:
    virtual ~StickView() = default;

    // The transfer log.
    virtual void clearLog() = 0;
    virtual void appendLog(const QString& line) = 0;
    // A record a transfer took from the controller: by default its log line.
    virtual void record(std::uint8_t value, std::uint8_t address);
    // The picture column a write sends, read when it is sent.
    virtual std::uint8_t column(int column) const = 0;
    // A column that came from the controller (the listing stays as it is).
    virtual void setColumn(std::uint8_t value, int column) = 0;
    // A transfer started or ended; these run now (the window enables their
    // cancel items).
    virtual void showTransfers(bool writing, bool reading) = 0;
    // Lets the window handle what is pending, so it stays responsive.
    virtual void pumpEvents() = 0;
    // The settings dialog showing `current`: what the user took over, or
    // nothing when cancelled.
    virtual std::optional<PortSettings> askSettings(const PortSettings& current) = 0;
    // Why a command cannot run now (a warning).
    virtual void warn(const QString& text) = 0;
    // An error the command goes on after.
    virtual void showError(const QString& text) = 0;
    // A notice the user acknowledges before the command goes on.
    virtual void tell(const QString& text) = 0;
    // What the transfer running now does, or how the last one ended.
    virtual void showStatus(const QString& text) = 0;
    // A transfer ended failed and nothing it showed has said so yet (a
    // controller that stopped answering leaves only its log line).
    virtual void showTransferFailure(const QString& text) = 0;
};

class StickSession {
public:
    StickSession(StickPort& port, StickView& view) : port_(port), view_(view) {}
    ~StickSession();
    StickSession(const StickSession&) = delete;
    StickSession& operator=(const StickSession&) = delete;

    const PortSettings& settings() const { return settings_; }
    // The open channel, or null.
    StickChannel* channel() const { return channel_.get(); }
    bool started() const { return started_; }
    bool readRunning() const { return readRunning_; }
    bool writeRunning() const { return writeRunning_; }

    // Once, at the window's first activation: the defaults and the channel on
    // the default port. Throws ui::Error (the channel stays closed then).
    void Start();
    // The same with settings of the caller's own (the command line's port and speed).
    void Start(const PortSettings& settings);

    // The settings command: the view asks the user with the settings the
    // port holds. During a read the channel may be in a wait: it is let go of
    // first, and the new one opens as soon as the read has left that wait.
    void ChangeSettings();

    // Says why not and returns false when no channel is open or a transfer
    // holds it. A channel lost with its device is opened again first.
    bool ChannelReady();

    // Writes the view's picture, column by column. Returns how the transfer
    // ended, or nothing when it could not start (the view was told why). The
    // status says what runs and, at the end, how it ended, channel errors
    // included; a failure nothing has shown yet is shown as the write ends.
    std::optional<TransferOutcome> WritePicture();
    void CancelWrite() { cancelWrite_ = true; }
    std::optional<TransferOutcome> ReadPicture();
    void CancelRead() { cancelRead_ = true; }

    // The sweep time window's steps on the channel; channelOpen is false when
    // there is none to listen on.
    struct SweepPoll {
        bool channelOpen = false;
        std::optional<QString> line;  // a complete message
    };
    bool PurgeForSweep();
    // A long wait goes on only while listening() says the window still listens.
    SweepPoll PollSweep(const std::function<bool()>& listening);

    // The window closes: any read ends and the channel is closed.
    void Close();

    // "…\nCOM-порт COM1 потерян: …": the channel error of a device that went away.
    static QString LostText(const QString& channelError, const QString& portName);

private:
    void begin(const PortSettings& settings);
    void openChannel();
    // Runs a step on the channel; a device that has gone closes the channel
    // and the step ends with the lost-port error instead of the channel error.
    template <class F>
    auto onChannel(F&& step) -> decltype(step());
    // Opens the channel a settings command had to leave for later, once the
    // wait that held the old one is over.
    void openDeferredChannel();
    std::shared_ptr<StickChannel> currentChannel();
    template <class F>
    std::optional<TransferOutcome> transfer(bool writing, bool& running, bool& cancelled, F&& run);
    void showTransfers() { view_.showTransfers(writeRunning_, readRunning_); }

    class Link;
    class Running;

    StickPort& port_;
    StickView& view_;
    PortSettings settings_;
    // Shared with the step that uses it, so that a command run during that
    // step's wait can let go of the channel without pulling it from under it.
    std::shared_ptr<StickChannel> channel_;
    std::weak_ptr<StickChannel> leaving_;  // let go of, still held by a step
    bool openPending_ = false;
    bool lost_ = false;  // the channel went with its device: reopen on demand
    bool started_ = false;
    bool readRunning_ = false;
    bool cancelRead_ = false;
    bool writeRunning_ = false;
    bool cancelWrite_ = false;
};

}  // namespace veltrope
