#include "stick_session.h"

#include "app_shell.h"
#include "controller_texts.h"

namespace veltrope {

// Clears a running flag and tells the window, on every way out of a transfer.
class StickSession::Running {
public:
    Running(StickSession& session, bool& flag) : session_(session), flag_(flag) {
        flag_ = true;
        session_.showTransfers();
    }
    ~Running() {
        flag_ = false;
        session_.showTransfers();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    StickSession& session_;
    bool& flag_;
};

// A transfer's way to the channel and the view; `cancelled` is its cancel flag.
class StickSession::Link : public TransferLink {
public:
    Link(StickSession& session, const bool& cancelled) : session_(session), cancelled_(cancelled) {}

    std::shared_ptr<StickChannel> channel() override { return session_.currentChannel(); }
    void log(const QString& line) override { session_.view_.appendLog(line); }
    void record(std::uint8_t value, std::uint8_t address) override {
        session_.view_.record(value, address);
    }
    void tell(const QString& text) override { session_.view_.tell(text); }
    void showFailure(const QString& text) override { session_.view_.showError(text); }
    void pumpEvents() override { session_.view_.pumpEvents(); }
    bool stopped(const StickChannel* channel) override {
        return cancelled_ || session_.channel_.get() != channel;
    }

private:
    StickSession& session_;
    const bool& cancelled_;
};

void StickView::record(std::uint8_t value, std::uint8_t address) {
    appendLog(RecordLine(value, address));
}

QString StickSession::LostText(const QString& channelError, const QString& portName) {
    return channelError + QStringLiteral(
                              "\nCOM-порт %1 потерян: устройство отключено. Порт "
                              "закрыт; следующая команда откроет его снова.")
                              .arg(portName);
}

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
    channel_ = port_.open(settings_);
    lost_ = false;
}

void StickSession::openDeferredChannel() {
    if (openPending_ && leaving_.expired()) openChannel();
}

std::shared_ptr<StickChannel> StickSession::currentChannel() {
    openDeferredChannel();
    return channel_;
}

void StickSession::Start() {
    if (started_) return;
    started_ = true;
    begin(DefaultPortSettings());
}

void StickSession::Start(const PortSettings& settings) {
    if (started_) return;
    started_ = true;
    begin(settings);
}

void StickSession::begin(const PortSettings& settings) {
    settings_ = settings;
    TestDcb(settings_.dcb);
    openChannel();
}

void StickSession::ChangeSettings() {
    if (writeRunning_) {
        // A write runs in one go; its channel is not swapped under it.
        view_.warn(QStringLiteral("Идёт запись в контроллер"));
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
            view_.showError(e.message());
        }
    }
    if (const std::optional<PortSettings> taken = view_.askSettings(settings_)) settings_ = *taken;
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
        view_.warn(QStringLiteral("Идёт чтение из контроллера"));
        return false;
    }
    if (writeRunning_) {
        view_.warn(QStringLiteral("Идёт запись в контроллер"));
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
        view_.warn(QStringLiteral("COM-порт не открыт"));
        return false;
    }
    return true;
}

std::optional<TransferOutcome> StickSession::WritePicture() {
    if (!ChannelReady()) return std::nullopt;
    view_.clearLog();
    cancelWrite_ = false;
    TransferOutcome outcome = TransferOutcome::Failed;
    {
        const Running running(*this, writeRunning_);
        Link link(*this, cancelWrite_);
        outcome = onChannel([&] {
            return veltrope::WritePicture(link, [this](int c) { return view_.column(c); });
        });
    }
    openDeferredChannel();
    return outcome;
}

std::optional<TransferOutcome> StickSession::ReadPicture() {
    if (!ChannelReady()) return std::nullopt;
    view_.clearLog();
    cancelRead_ = false;
    TransferOutcome outcome = TransferOutcome::Failed;
    {
        const Running running(*this, readRunning_);
        Link link(*this, cancelRead_);
        outcome = onChannel([&] {
            return veltrope::ReadPicture(
                link, [this](std::uint8_t value, int c) { view_.setColumn(value, c); },
                [this] { return cancelRead_; });
        });
    }
    openDeferredChannel();
    return outcome;
}

bool StickSession::PurgeForSweep() {
    return onChannel([&] {
        const std::shared_ptr<StickChannel> port = currentChannel();
        if (!port) return false;
        port->Purge(serial::kPurgeAll);
        return true;
    });
}

StickSession::SweepPoll StickSession::PollSweep(const std::function<bool()>& listening) {
    return onChannel([&] {
        SweepPoll poll;
        const std::shared_ptr<StickChannel> port = currentChannel();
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
