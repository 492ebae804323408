#include "stick_session.h"

#include <QCoreApplication>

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

// A transfer's way to the channel and the view; `cancelled` is its cancel
// flag. It counts the columns the transfer has done and keeps whether a
// failure was shown, for the status the transfer ends with.
class StickSession::Link : public TransferLink {
public:
    Link(StickSession& session, bool writing, const bool& cancelled)
        : session_(session), writing_(writing), cancelled_(cancelled) {}

    std::shared_ptr<StickChannel> channel() override { return session_.currentChannel(); }
    void log(const QString& line) override { session_.view_.appendLog(line); }
    void record(std::uint8_t value, std::uint8_t address) override {
        // A write's column counts once its record carries the byte sent at
        // its address, as the transfer checks it; a read takes each column once.
        if (!writing_ || (address == columns_ && value == session_.view_.column(columns_)))
            ++columns_;
        session_.view_.record(value, address);
    }
    void tell(const QString& text) override { session_.view_.tell(text); }
    void showFailure(const QString& text) override {
        failureShown_ = true;
        session_.view_.showError(text);
    }
    void pumpEvents() override { session_.view_.pumpEvents(); }
    bool stopped(const StickChannel* channel) override {
        return cancelled_ || session_.channel_.get() != channel;
    }

    int columns() const { return columns_; }
    bool failureShown() const { return failureShown_; }

private:
    StickSession& session_;
    const bool writing_;
    const bool& cancelled_;
    int columns_ = 0;
    bool failureShown_ = false;
};

void StickView::record(std::uint8_t value, std::uint8_t address) {
    appendLog(RecordLine(value, address));
}

QString StickSession::LostText(const QString& channelError, const QString& portName) {
    return QCoreApplication::translate("veltrope",
                                       "%1\nCOM-порт %2 потерян: устройство отключено. Порт "
                                       "закрыт; следующая команда откроет его снова.")
        .arg(channelError, portName);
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
        view_.warn(QCoreApplication::translate("veltrope", "Идёт запись в контроллер"));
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
        view_.warn(QCoreApplication::translate("veltrope", "Идёт чтение из контроллера"));
        return false;
    }
    if (writeRunning_) {
        view_.warn(QCoreApplication::translate("veltrope", "Идёт запись в контроллер"));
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
        view_.warn(QCoreApplication::translate("veltrope", "COM-порт не открыт"));
        return false;
    }
    return true;
}

template <class F>
std::optional<TransferOutcome> StickSession::transfer(bool writing, bool& running, bool& cancelled,
                                                      F&& run) {
    if (!ChannelReady()) return std::nullopt;
    view_.clearLog();
    cancelled = false;
    Link link(*this, writing, cancelled);
    TransferOutcome outcome = TransferOutcome::Failed;
    {
        const Running flag(*this, running);
        view_.showStatus(writing ? WritingStatus() : ReadingStatus());
        try {
            outcome = onChannel([&] { return run(link); });
        } catch (const ui::Error&) {
            // The error itself is the caller's to show.
            view_.showStatus(TransferErrorStatus(writing, link.columns()));
            throw;
        }
    }
    openDeferredChannel();
    view_.showStatus(TransferEndStatus(writing, outcome, link.columns()));
    if (outcome == TransferOutcome::Failed && !link.failureShown())
        view_.showTransferFailure(writing ? UnansweredWriteText(link.columns())
                                          : FailedReadText(link.columns()));
    return outcome;
}

std::optional<TransferOutcome> StickSession::WritePicture() {
    return transfer(true, writeRunning_, cancelWrite_, [this](Link& link) {
        return veltrope::WritePicture(link, [this](int c) { return view_.column(c); });
    });
}

std::optional<TransferOutcome> StickSession::ReadPicture() {
    return transfer(false, readRunning_, cancelRead_, [this](Link& link) {
        return veltrope::ReadPicture(
            link, [this](std::uint8_t value, int c) { view_.setColumn(value, c); },
            [this] { return cancelRead_; });
    });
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
