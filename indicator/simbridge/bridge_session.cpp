#include "bridge_session.h"

#include <QScopeGuard>
#include <algorithm>
#include <exception>
#include <utility>

#include "app_shell.h"

namespace simbridge {

void BoardOnPort::sendFrame(const QString& portName, const indicator::IndicatorFrame& frame) {
    if (port_.isOpen() && port_.portName() != portName) port_.close();
    if (!port_.isOpen()) {
        port_.setPortName(portName);
        port_.setBaudRate(kBaudRate);
        port_.open();
    }
    indicator::WriteIndicatorFrame(port_, frame);
}

void BoardOnPort::releasePort() { port_.close(); }

template <class F>
void BridgeSession::guarded(F&& step) {
    try {
        step();
    } catch (const ui::QuietAbort&) {
        // Reported already by whoever ended the step.
    } catch (...) {
        view_.showError(ui::ErrorText(std::current_exception()));
    }
}

void BridgeSession::Press() {
    if (ticking_) {
        ++pressesDuringTick_;
        return;
    }
    guarded([this] { toggle(); });
}

void BridgeSession::Tick() {
    if (!on() || ticking_) return;
    ticking_ = true;
    {
        // Cleared even if showing an error fails, so the next tick still runs.
        const auto end = qScopeGuard([this] { ticking_ = false; });
        guarded([this] { tick(); });
    }
    for (; pressesDuringTick_ > 0; --pressesDuringTick_) guarded([this] { toggle(); });
}

void BridgeSession::toggle() {
    // A fresh start shows its failures afresh. The port (the rate is fixed) is
    // taken only here, so a new one always comes with a fresh start.
    if (!on()) lastFailure_.reset();
    setStatus(on() ? BridgeStatus::Stopped : BridgeStatus::Searching);
    // The port choice has no handler of its own: a new one counts from the next press.
    portName_ = view_.chosenPort();
}

void BridgeSession::myerrsockhandle() { setStatus(BridgeStatus::NoConnection); }

void BridgeSession::setStatus(BridgeStatus status) {
    status_ = status;
    // Off, the bridge holds the port no longer: other programs may have it.
    if (!IsOn(status)) board_.releasePort();
    view_.showStatus(status);
}

Replies BridgeSession::askSimulator(bool& saidLost) {
    Replies replies;
    const auto& keys = RequestKeys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Replies carry no request of their own: one that came after its time
        // would be taken for this key's, and every key after it shifted for good.
        simulator_.discardWaiting();
        simulator_.send(keys[i]);
        replies[i] = simulator_.receive([this] { view_.keepDrawing(); });
        // The set cannot be complete now, and a silent simulator keeps the
        // tick waiting on every key: say so at once, not at the tick's end.
        if (replies[i].isEmpty() && !saidLost) {
            setStatus(BridgeStatus::Lost);
            saidLost = true;
        }
    }
    return replies;
}

void BridgeSession::tick() {
    Replies replies;
    try {
        bool saidLost = false;
        replies = askSimulator(saidLost);
        // An empty reply is one that never came: a simulator that answers
        // nothing is not connected, however the tick goes on.
        const bool all = std::none_of(replies.begin(), replies.end(),
                                      [](const QString& reply) { return reply.isEmpty(); });
        if (!saidLost) setStatus(all ? BridgeStatus::Connected : BridgeStatus::Lost);
    } catch (const SocketError&) {
        myerrsockhandle();
        return;
    } catch (const ZeroLengthReply& e) {
        setStatus(BridgeStatus::Lost);
        report(Failure::ZeroLength, e.message());
        return;
    }

    indicator::IndicatorFrame frame;
    try {
        // Everything converted before the port opens.
        frame = BridgeFrame(replies);
    } catch (const ui::Error& e) {
        report(Failure::Conversion, e.message());
        return;
    }
    try {
        board_.sendFrame(portName_, frame);
    } catch (const indicator::DeviceError& e) {
        report(
            e.kind() == indicator::DeviceError::Kind::CannotOpen ? Failure::Port : Failure::Other,
            e.message());
        return;
    }
    lastFailure_.reset();
}

void BridgeSession::report(Failure failure, const QString& text) {
    // Another text is news, even of the same kind: another port, another reason.
    auto shown = std::make_pair(failure, text);
    if (lastFailure_ == shown) return;
    lastFailure_ = std::move(shown);
    view_.showError(text);
}

}  // namespace simbridge
