#include "stick_session.h"

#include "app_shell.h"
#include "com_port.h"
#include "controller_texts.h"
#include "dialogs.h"

namespace veltrope {

namespace {

// Clears a running flag and tells the window, on every way out of a transfer.
struct Running {
    bool& flag;
    const std::function<void()>& changed;
    Running(bool& f, const std::function<void()>& c) : flag(f), changed(c) {
        flag = true;
        changed();
    }
    ~Running() {
        flag = false;
        changed();
    }
};

}  // namespace

QString StickSession::LostText(const QString& channelError, const QString& portName) {
    return channelError + QStringLiteral(
                              "\nCOM-порт %1 потерян: устройство отключено. Порт "
                              "закрыт; следующая команда откроет его снова.")
                              .arg(portName);
}

StickSession::StickSession(SessionView view) : view_(std::move(view)) {}

template <class F>
auto StickSession::onChannel(F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const ChannelError& e) {
        if (!serial::IsDeviceGone(e.code())) throw;
        // What holds the channel has let go by now (the step is unwound); the
        // port is free for the next command to open again.
        channel_.reset();
        openPending_ = false;
        lost_ = true;
        throw ui::Error(LostText(e.message(), settings_.portName));
    }
}

StickSession::~StickSession() { Close(); }

void StickSession::openChannel() {
    openPending_ = false;
    channel_ = std::make_shared<TComPort>(settings_.portName, settings_.dcb, settings_.timeouts);
    lost_ = false;
}

void StickSession::openDeferredChannel() {
    if (openPending_ && leaving_.expired()) openChannel();
}

std::shared_ptr<TComPort> StickSession::currentChannel() {
    openDeferredChannel();
    return channel_;
}

void StickSession::Start() {
    if (started_) return;
    started_ = true;
    settings_ = DefaultPortSettings();
    TestDcb(settings_.dcb);
    openChannel();
}

void StickSession::ChangeSettings(const AskSettings& askUser) {
    if (writeRunning_) {
        // A write runs in one go; its channel is not swapped under it.
        ui::MessageBox(view_.parent, QStringLiteral("Идёт запись в контроллер"), ui::Icon::Warning);
        return;
    }
    if (channel_) {
        // Read into spares so a failure keeps the record whole.
        serial::DCB dcb = settings_.dcb;
        serial::COMMTIMEOUTS timeouts = settings_.timeouts;
        try {
            channel_->GetSettings(dcb, timeouts);
            settings_.dcb = dcb;
            settings_.timeouts = timeouts;
        } catch (const ui::Error& e) {
            ui::ShowError(e.message(), view_.parent);
        }
    }
    if (const std::optional<PortSettings> taken = askUser(settings_)) settings_ = *taken;
    TestDcb(settings_.dcb);
    // The user opens the port here; a failure leaves it closed until the next try here.
    lost_ = false;
    leaving_ = channel_;
    channel_.reset();
    openPending_ = true;
    // A read waiting on the old channel still holds it, and with it the
    // device; the same device could not be opened again until it lets go.
    openDeferredChannel();
}

bool StickSession::ChannelReady() {
    if (readRunning_) {
        ui::MessageBox(view_.parent, QStringLiteral("Идёт чтение из контроллера"),
                       ui::Icon::Warning);
        return false;
    }
    if (writeRunning_) {
        ui::MessageBox(view_.parent, QStringLiteral("Идёт запись в контроллер"), ui::Icon::Warning);
        return false;
    }
    if (!channel_ && lost_) {
        // The device may be back (the adapter plugged in again); if not, the
        // command says only that the port is not open.
        try {
            openChannel();
        } catch (const ui::Error&) {
        }
    }
    if (!currentChannel()) {
        ui::MessageBox(view_.parent, QStringLiteral("COM-порт не открыт"), ui::Icon::Warning);
        return false;
    }
    return true;
}

TransferLink StickSession::link(const bool& cancelled) {
    return {
        [this] { return currentChannel(); },
        view_.log,
        view_.parent,
        view_.pumpEvents,
        [this, &cancelled](const TComPort* port) { return cancelled || channel_.get() != port; },
    };
}

void StickSession::WritePicture(const std::function<std::uint8_t(int)>& column) {
    if (!ChannelReady()) return;
    view_.clearLog();
    cancelWrite_ = false;
    {
        const Running running(writeRunning_, view_.stateChanged);
        onChannel([&] { return veltrope::WritePicture(link(cancelWrite_), column); });
    }
    openDeferredChannel();
}

void StickSession::ReadPicture() {
    if (!ChannelReady()) return;
    view_.clearLog();
    cancelRead_ = false;
    {
        const Running running(readRunning_, view_.stateChanged);
        onChannel([&] {
            return veltrope::ReadPicture(link(cancelRead_), view_.setColumn,
                                         [this] { return cancelRead_; });
        });
    }
    openDeferredChannel();
}

bool StickSession::PurgeForSweep() {
    return onChannel([&] {
        const std::shared_ptr<TComPort> port = currentChannel();
        if (!port) return false;
        port->Purge(serial::kPurgeAll);
        return true;
    });
}

StickSession::SweepPoll StickSession::PollSweep(const std::function<bool()>& listening) {
    return onChannel([&] {
        SweepPoll poll;
        const std::shared_ptr<TComPort> port = currentChannel();
        if (!port) return poll;
        poll.channelOpen = true;
        std::uint8_t message[2] = {0, 0};
        unsigned received = 0;
        port->Read(message, 2, received, [&] {
            view_.pumpEvents();
            return listening() && channel_ == port;
        });
        // A part message is dropped.
        if (received == 2) poll.line = SweepLine(message[0], message[1]);
        return poll;
    });
}

void StickSession::Close() {
    cancelRead_ = true;
    cancelWrite_ = true;
    openPending_ = false;
    lost_ = false;
    channel_.reset();
}

}  // namespace veltrope
