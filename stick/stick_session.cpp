#include "stick_session.h"

#include "app_shell.h"
#include "com_port.h"
#include "controller_texts.h"
#include "dialogs.h"

namespace veltrope {

StickSession::StickSession(SessionView view) : view_(std::move(view)) {}

StickSession::~StickSession() { Close(); }

void StickSession::openChannel() {
    channel_ = std::make_unique<TComPort>(settings_.portName, settings_.dcb, settings_.timeouts);
}

void StickSession::Start() {
    if (started_) return;
    started_ = true;
    settings_ = DefaultPortSettings();
    TestDcb(settings_.dcb);
    openChannel();
}

void StickSession::ChangeSettings(const AskSettings& askUser) {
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
    channel_.reset();
    openChannel();
}

bool StickSession::ChannelReady() {
    if (readRunning_) {
        ui::MessageBox(view_.parent, QStringLiteral("Идёт чтение из контроллера"),
                       ui::Icon::Warning);
        return false;
    }
    if (!channel_) {
        ui::MessageBox(view_.parent, QStringLiteral("COM-порт не открыт"), ui::Icon::Warning);
        return false;
    }
    return true;
}

TransferLink StickSession::link() {
    return {[this] { return channel_.get(); }, view_.log, view_.parent};
}

void StickSession::WritePicture(const std::function<std::uint8_t(int)>& column) {
    if (!ChannelReady()) return;
    view_.clearLog();
    veltrope::WritePicture(link(), column);
}

void StickSession::ReadPicture() {
    if (!ChannelReady()) return;
    view_.clearLog();
    readRunning_ = true;
    cancelRead_ = false;
    view_.stateChanged();
    struct EndOfRead {
        StickSession* session;
        ~EndOfRead() {
            session->readRunning_ = false;
            session->view_.stateChanged();
        }
    } end{this};
    veltrope::ReadPicture(link(), view_.setColumn, view_.pumpEvents,
                          [this] { return cancelRead_; });
}

bool StickSession::PurgeForSweep() {
    if (!channel_) return false;
    channel_->Purge(serial::kPurgeAll);
    return true;
}

StickSession::SweepPoll StickSession::PollSweep() {
    SweepPoll poll;
    if (!channel_) return poll;
    poll.channelOpen = true;
    std::uint8_t message[2] = {0, 0};
    unsigned received = 0;
    channel_->Read(message, 2, received);
    if (received == 2) poll.line = SweepLine(message[0], message[1]);  // a part message is dropped
    return poll;
}

void StickSession::Close() {
    cancelRead_ = true;
    channel_.reset();
}

}  // namespace veltrope
