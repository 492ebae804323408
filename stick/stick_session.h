// What the light-stick tool does with its port, apart from any window: the
// settings record, the one open channel, the settings command's flow, the
// transfers with their read state, and the sweep time window's polls. The
// window hands in what it shows (log, picture columns) and wires its controls
// to these calls.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "port_settings.h"
#include "transfer.h"

class QWidget;

namespace veltrope {

class TComPort;

// What the session needs of the window it serves.
struct SessionView {
    std::function<void()> clearLog;
    std::function<void(const QString&)> log;
    // A column that came from the controller (the listing stays as it is).
    std::function<void(std::uint8_t value, int column)> setColumn;
    // Lets the window handle what is pending, so it stays responsive.
    std::function<void()> pumpEvents;
    // A transfer started or ended (the window enables its cancel item).
    std::function<void()> stateChanged;
    QWidget* parent = nullptr;  // for the notices
};

class StickSession {
public:
    explicit StickSession(SessionView view);
    ~StickSession();
    StickSession(const StickSession&) = delete;
    StickSession& operator=(const StickSession&) = delete;

    const PortSettings& settings() const { return settings_; }
    // The open channel, or null.
    TComPort* channel() const { return channel_.get(); }
    bool started() const { return started_; }
    bool readRunning() const { return readRunning_; }

    // Once, at the window's first activation: the defaults and the channel on
    // the default port. Throws ui::Error (the channel stays closed then).
    void Start();

    // The settings command. askUser shows the dialog with the settings it is
    // given and returns what it took over, or nothing when cancelled.
    using AskSettings = std::function<std::optional<PortSettings>(const PortSettings&)>;
    void ChangeSettings(const AskSettings& askUser);

    // Says why not and returns false when no channel is open or a transfer holds it.
    bool ChannelReady();

    void WritePicture(const std::function<std::uint8_t(int)>& column);
    void ReadPicture();
    void CancelRead() { cancelRead_ = true; }

    // The sweep time window's steps on the channel; channelOpen is false when
    // there is none to listen on.
    struct SweepPoll {
        bool channelOpen = false;
        std::optional<QString> line;  // a complete message
    };
    bool PurgeForSweep();
    SweepPoll PollSweep();

    // The window closes: any read ends and the channel is closed.
    void Close();

private:
    void openChannel();
    TransferLink link();

    SessionView view_;
    PortSettings settings_;
    std::unique_ptr<TComPort> channel_;
    bool started_ = false;
    bool readRunning_ = false;
    bool cancelRead_ = false;
};

}  // namespace veltrope
