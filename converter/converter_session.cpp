#include "converter_session.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <tuple>
#include <utility>

namespace linkset {

Parameter ParameterOfCommand(std::uint8_t readCommand) {
    switch (readCommand % 10) {
        case 2:
            return Parameter::BaudRate;
        case 4:
            return Parameter::StopBits;
        case 6:
            return Parameter::ByteSize;
        default:
            return Parameter::Parity;
    }
}

template <class F>
void ConverterSession::procedure(F&& body) {
    try {
        body();
    } catch (...) {
        setMode(rmIdle);
        throw;
    }
}

bool ConverterSession::pump() {
    if (port_->pump()) return true;
    setMode(rmIdle);
    return false;
}

void ConverterSession::sendIdentify(int address) {
    port_->send(BuildPacket(LowByte(address), cmdIdentify, 0));
}

void ConverterSession::setBaudPosition(int position) {
    LineChanged();
    port_->setBaudRate(BaudRateAt(position));
}

void ConverterSession::clearParameters() {
    for (const std::uint8_t command : kReadBackCommands) view_.showParameter(command, -1);
}

void ConverterSession::RxChar(int count) { receive(count); }

int ConverterSession::receive(int count) {
    constexpr int kPacketSize = std::tuple_size_v<Packet>;
    // The event's bytes in rounds of one buffer, so none is left behind
    // unhandled when more than a buffer's worth waits; whole packets to a
    // round, so a round never cuts one that the queue holds whole.
    constexpr int kRound = kReceiveBufferSize / kPacketSize * kPacketSize;
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    bool waited = false;
    int taken = 0;
    for (int remaining = count; remaining > 0;) {
        // Kept bytes go in front: they start the packet that the new ones end.
        const int kept = static_cast<int>(kept_.size());
        int got = port_->read(buffer.data() + kept, std::min(remaining, kRound - kept));
        if (got <= 0) break;
        std::copy(kept_.begin(), kept_.end(), buffer.begin());
        kept_.clear();
        remaining -= got;
        // A slow line or an adapter's burst hands a packet over in pieces:
        // its rest, if it comes soon, belongs to this event, and the event it
        // raises finds nothing.
        if ((kept + got) % kPacketSize != 0 && !waited) {
            waited = true;
            got += readRest(buffer.data() + kept + got, kPacketSize - (kept + got) % kPacketSize);
        }
        taken += got;
        handleBytes(buffer.data(), kept, kept + got);
    }
    if (taken > 0 && !kept_.empty()) view_.remindKeptBytes(kKeepMs);
    return taken;
}

void ConverterSession::KeptBytesDue() {
    if (kept_.empty()) return;
    // The rest may wait in the queue, its receive event still on the way.
    if (port_->connected() && receive(kReceiveBufferSize) > 0) return;
    dropKept();
}

void ConverterSession::dropKept() {
    for (const std::uint8_t byte : std::exchange(kept_, {})) noteWrong(byte);
    reportWrong();
}

void ConverterSession::noteWrong(std::uint8_t byte) {
    if (wrongCount_++ == 0) wrongFirst_ = byte;
}

void ConverterSession::reportWrong() {
    if (wrongCount_ == 0) return;
    // A line at the wrong rate is all wrong characters: a line a run, not a
    // line a byte, keeps the log readable; the bytes are on the line above.
    const QString line =
        wrongCount_ == 1
            ? QCoreApplication::translate("linkset", " Ошибочный символ - %1").arg(wrongFirst_)
            : QCoreApplication::translate("linkset", " Ошибочный символ - %1 и ещё %2 подряд")
                  .arg(wrongFirst_)
                  .arg(wrongCount_ - 1);
    wrongCount_ = 0;
    view_.appendLog(line + u'\n');
}

void ConverterSession::setMode(ReceiveMode mode) {
    if (mode != mode_) dropKept();
    mode_ = mode;
}

int ConverterSession::readRest(std::uint8_t* into, int missing) {
    // The rest needs its time on the line, and then an adapter hands it over
    // with its next burst, up to 20 ms after the one that brought the start;
    // a slow line gets no more than the bound, so the window is never held long.
    const auto fourCharacters =
        std::chrono::ceil<std::chrono::milliseconds>(4 * port_->characterTime()).count();
    const int withinMs = static_cast<int>(std::clamp<std::int64_t>(
        fourCharacters + kShortestRestWaitMs, kShortestRestWaitMs, kLongestRestWaitMs));
    return std::clamp(port_->readMore(into, missing, withinMs), 0, missing);
}

void ConverterSession::pauseFor(int ms) {
    // The window still paints in a long wait, but handles nothing else:
    // receive events wait for the next pump, as in a short one.
    for (; ms > kWaitSliceMs; ms -= kWaitSliceMs) {
        port_->wait(kWaitSliceMs);
        port_->paint();
    }
    if (ms > 0) port_->wait(ms);
}

void ConverterSession::handleBytes(const std::uint8_t* bytes, int fresh, int count) {
    // The kept bytes in front are judged afresh: the run before them ends here.
    reportWrong();
    QString line = QStringLiteral("\n");
    for (int i = fresh; i < count; ++i) line += QString::number(bytes[i]) + u' ';
    view_.appendLog(line + u'\n');

    int at = 0;
    // The run is logged at the end of the bytes, or when a check throws and
    // so ends the procedure; only one the kept bytes may lengthen waits.
    auto reportAtEnd = qScopeGuard([this] { reportWrong(); });
    // Fewer than four bytes at the end are the start of a packet whose rest
    // is still on its way.
    while (count - at >= 4) {
        const std::uint8_t* head = bytes + at;
        const bool valid = IsValidPacket(std::span<const std::uint8_t, 4>(head, 4));
        const bool identify = valid && head[1] == cmdIdentify && head[2] == 0;
        // Each check reads the mode afresh: an address written by one runs
        // InitConverter at once, and the next check sees what it left.
        if (identify && mode_ == rmAutoSetup) {
            foundBaudIndex_ = view_.baudPosition();
            view_.setAddress(head[0]);
        }
        if (identify && mode_ == rmBaudSearch) foundBaudIndex_ = view_.baudPosition();
        if (identify && mode_ == rmAddressSearch) view_.setAddress(head[0]);
        if (identify && mode_ == rmIdentify && head[0] == view_.address()) {
            reportWrong();
            setMode(rmReadBack);
            at += 4;
            readBack();
            continue;
        }
        const bool readBackAnswer =
            valid && head[0] == view_.address() &&
            std::find(std::begin(kReadBackCommands), std::end(kReadBackCommands), head[1]) !=
                std::end(kReadBackCommands);
        if ((valid && mode_ == rmReadBack && head[0] == view_.address()) ||
            (readBackAnswer && readBackDue_ > 0)) {
            const std::uint8_t command = head[1];
            if (readBackAnswer) {
                if (readBackDue_ > 0) --readBackDue_;
                view_.showParameter(command, PositionOfCode(ParameterOfCommand(command), head[2]));
            }
            reportWrong();
            at += 4;
            continue;
        }
        noteWrong(head[0]);
        ++at;
    }
    kept_.assign(bytes + at, bytes + count);
    if (!kept_.empty()) reportAtEnd.dismiss();
}

void ConverterSession::readBack() {
    if (!port_->connected()) return;
    const int pause = view_.pause();
    readBackDue_ = static_cast<int>(std::size(kReadBackCommands));
    for (const std::uint8_t command : kReadBackCommands) {
        port_->send(BuildPacket(LowByte(view_.address()), command, 0));
        pauseFor(pause);
    }
}

void ConverterSession::InitConverter() {
    procedure([this] {
        clearParameters();
        if (!port_->connected()) return;
        const int pause = view_.pause();
        pauseFor(pause);
        setMode(rmIdentify);
        sendIdentify(view_.address());
        pauseFor(pause);
    });
}

void ConverterSession::AddressFind() {
    stopRequested_ = false;
    view_.setSearchButtonsEnabled(sbAddressFind, false);
    view_.setAddressProgress(0);
    const auto end = qScopeGuard([this] {
        view_.setSearchButtonsEnabled(sbAddressFind, port_->connected());
        stopRequested_ = false;
    });
    if (!port_->connected()) return;
    procedure([this] {
        setMode(rmAddressSearch);
        const int pause = view_.pause();
        for (int address = 0; address <= 255; ++address) {
            sendIdentify(address);
            pauseFor(pause);
            view_.setAddressProgress(address);
            if (!pump()) return;
            if (stopRequested_) break;
        }
        setMode(rmIdle);
    });
}

void ConverterSession::BaudRateFind() {
    stopRequested_ = false;
    view_.setSearchButtonsEnabled(sbBaudRateFind, false);
    view_.setBaudProgress(kFirstSearchPosition);
    const auto end = qScopeGuard([this] {
        view_.setSearchButtonsEnabled(sbBaudRateFind, port_->connected());
        stopRequested_ = false;
    });
    if (!port_->connected()) return;
    procedure([this] {
        setMode(rmBaudSearch);
        const int pause = view_.pause();
        foundBaudIndex_ = -1;
        for (int position = kFirstSearchPosition; position <= kLastSearchPosition; ++position) {
            view_.selectBaudPosition(position);
            setBaudPosition(position);
            pauseFor(30);
            sendIdentify(view_.address());
            pauseFor(100);
            pauseFor(pause);
            view_.setBaudProgress(position);
            if (!pump()) return;
            if (stopRequested_) break;
        }
        finishBaudSearch();
    });
}

void ConverterSession::AutoSetup() {
    constexpr unsigned kButtons = sbAll | sbBaudRateFind | sbAddressFind;
    stopRequested_ = false;
    view_.setSearchButtonsEnabled(kButtons, false);
    view_.setBaudProgress(kFirstSearchPosition);
    view_.setAddressProgress(0);
    const auto end = qScopeGuard([this] {
        view_.setSearchButtonsEnabled(kButtons, port_->connected());
        stopRequested_ = false;
    });
    if (!port_->connected()) return;
    procedure([this] {
        setMode(rmAutoSetup);
        const int pause = view_.pause();
        foundBaudIndex_ = -1;
        for (int position = kFirstSearchPosition; position <= kLastSearchPosition; ++position) {
            view_.selectBaudPosition(position);
            setBaudPosition(position);
            pauseFor(50);
            view_.setAddressProgress(0);
            for (int address = 0; address <= 255; ++address) {
                sendIdentify(address);
                pauseFor(pause);
                view_.setAddressProgress(address);
                if (!pump()) return;
                if (stopRequested_) break;
            }
            pauseFor(pause);
            view_.setBaudProgress(position);
            if (!pump()) return;
            if (stopRequested_) break;
        }
        finishBaudSearch();
    });
}

void ConverterSession::finishBaudSearch() {
    view_.selectBaudPosition(foundBaudIndex_);
    setMode(rmIdle);
    if (foundBaudIndex_ == -1) return;
    setBaudPosition(view_.baudPosition());
    pauseFor(100);
    InitConverter();
}

void ConverterSession::NewAddress() {
    procedure([this] {
        if (port_->connected()) {
            const int address = view_.address();
            port_->send(BuildPacket(LowByte(address), cmdSetAddress, LowByte(view_.newAddress())));
        }
        InitConverter();
    });
}

void ConverterSession::ParameterChange(std::uint8_t readCommand, int position) {
    procedure([&] {
        if (port_->connected()) {
            port_->send(BuildPacket(LowByte(view_.address()), readCommand - 1,
                                    CodeOfPosition(ParameterOfCommand(readCommand), position)));
        }
        InitConverter();
    });
}

}  // namespace linkset
