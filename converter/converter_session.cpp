#include "converter_session.h"

#include <QScopeGuard>
#include <algorithm>
#include <array>

#include "int_conversion.h"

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
        mode_ = rmIdle;
        throw;
    }
}

int ConverterSession::addressField() const { return ui::StrToInt(host_.addressText()); }
int ConverterSession::pauseField() const { return ui::StrToInt(host_.pauseText()); }

bool ConverterSession::pump() {
    if (host_.pump()) return true;
    mode_ = rmIdle;
    return false;
}

void ConverterSession::sendIdentify(int address) {
    host_.send(BuildPacket(LowByte(address), cmdIdentify, 0));
}

void ConverterSession::RxChar(int count) {
    // The event's bytes in rounds of one buffer, so none is left behind
    // unhandled when more than a buffer's worth waits.
    std::array<std::uint8_t, kReceiveBufferSize> buffer{};
    for (int remaining = count; remaining > 0;) {
        const int got = host_.read(buffer.data(), std::min(remaining, kReceiveBufferSize));
        if (got <= 0) break;
        remaining -= got;
        handleBytes(buffer.data(), got);
    }
}

void ConverterSession::handleBytes(const std::uint8_t* bytes, int count) {
    QString line = QStringLiteral("\n");
    for (int i = 0; i < count; ++i) line += QString::number(bytes[i]) + u' ';
    host_.appendLog(line + u'\n');

    int at = 0;
    while (at < count) {
        const std::uint8_t* head = bytes + at;
        const bool whole = count - at >= 4;
        const bool valid = whole && IsValidPacket(std::span<const std::uint8_t, 4>(head, 4));
        const bool identify = valid && head[1] == cmdIdentify && head[2] == 0;
        // Each check reads the mode afresh: an address written by one runs
        // InitConverter at once, and the next check sees what it left.
        if (identify && mode_ == rmAutoSetup) {
            foundBaudIndex_ = host_.baudPosition();
            host_.setAddressText(QString::number(head[0]));
        }
        if (identify && mode_ == rmBaudSearch) foundBaudIndex_ = host_.baudPosition();
        if (identify && mode_ == rmAddressSearch) host_.setAddressText(QString::number(head[0]));
        if (identify && mode_ == rmIdentify && head[0] == addressField()) {
            mode_ = rmReadBack;
            at += 4;
            readBack();
            continue;
        }
        if (valid && mode_ == rmReadBack && head[0] == addressField()) {
            const std::uint8_t command = head[1];
            if (std::find(std::begin(kReadBackCommands), std::end(kReadBackCommands), command) !=
                std::end(kReadBackCommands)) {
                host_.showParameter(command, PositionOfCode(ParameterOfCommand(command), head[2]));
            }
            at += 4;
            continue;
        }
        host_.appendLog(QStringLiteral(" Ошибочный символ - %1\n").arg(head[0]));
        ++at;
    }
}

void ConverterSession::readBack() {
    if (!host_.connected()) return;
    const int pause = pauseField();
    for (const std::uint8_t command : kReadBackCommands) {
        host_.send(BuildPacket(LowByte(addressField()), command, 0));
        host_.wait(pause);
    }
}

void ConverterSession::InitConverter() {
    procedure([this] {
        host_.clearParameters();
        if (!host_.connected()) return;
        const int pause = pauseField();
        host_.wait(pause);
        mode_ = rmIdentify;
        sendIdentify(addressField());
        host_.wait(pause);
    });
}

void ConverterSession::AddressFind() {
    host_.setSearchButtonsEnabled(sbAddressFind, false);
    host_.setAddressProgress(0);
    const auto end =
        qScopeGuard([this] { host_.setSearchButtonsEnabled(sbAddressFind, host_.connected()); });
    if (!host_.connected()) return;
    procedure([this] {
        mode_ = rmAddressSearch;
        const int pause = pauseField();
        for (int address = 0; address <= 255; ++address) {
            sendIdentify(address);
            host_.wait(pause);
            host_.setAddressProgress(address);
            if (!pump()) return;
        }
        mode_ = rmIdle;
    });
}

void ConverterSession::BaudRateFind() {
    host_.setSearchButtonsEnabled(sbBaudRateFind, false);
    host_.setBaudProgress(kFirstSearchPosition);
    const auto end =
        qScopeGuard([this] { host_.setSearchButtonsEnabled(sbBaudRateFind, host_.connected()); });
    if (!host_.connected()) return;
    procedure([this] {
        mode_ = rmBaudSearch;
        const int pause = pauseField();
        foundBaudIndex_ = -1;
        for (int position = kFirstSearchPosition; position <= kLastSearchPosition; ++position) {
            host_.selectBaudPosition(position);
            host_.setPortBaudPosition(position);
            host_.wait(30);
            sendIdentify(addressField());
            host_.wait(100);
            host_.wait(pause);
            host_.setBaudProgress(position);
            if (!pump()) return;
        }
        finishBaudSearch();
    });
}

void ConverterSession::AutoSetup() {
    constexpr unsigned kButtons = sbAll | sbBaudRateFind | sbAddressFind;
    stopRequested_ = false;
    host_.setSearchButtonsEnabled(kButtons, false);
    host_.setBaudProgress(kFirstSearchPosition);
    host_.setAddressProgress(0);
    const auto end = qScopeGuard([this] {
        host_.setSearchButtonsEnabled(kButtons, host_.connected());
        stopRequested_ = false;
    });
    if (!host_.connected()) return;
    procedure([this] {
        mode_ = rmAutoSetup;
        const int pause = pauseField();
        foundBaudIndex_ = -1;
        for (int position = kFirstSearchPosition; position <= kLastSearchPosition; ++position) {
            host_.selectBaudPosition(position);
            host_.setPortBaudPosition(position);
            host_.wait(50);
            host_.setAddressProgress(0);
            for (int address = 0; address <= 255; ++address) {
                sendIdentify(address);
                host_.wait(pause);
                host_.setAddressProgress(address);
                if (!pump()) return;
                if (stopRequested_) break;
            }
            host_.wait(pause);
            host_.setBaudProgress(position);
            if (!pump()) return;
            if (stopRequested_) break;
        }
        finishBaudSearch();
    });
}

void ConverterSession::finishBaudSearch() {
    host_.selectBaudPosition(foundBaudIndex_);
    mode_ = rmIdle;
    if (foundBaudIndex_ == -1) return;
    host_.setPortBaudPosition(host_.baudPosition());
    host_.wait(100);
    InitConverter();
}

void ConverterSession::NewAddress() {
    procedure([this] {
        if (host_.connected()) {
            const int address = addressField();
            host_.send(BuildPacket(LowByte(address), cmdSetAddress,
                                   LowByte(ui::StrToInt(host_.newAddressText()))));
        }
        InitConverter();
    });
}

void ConverterSession::ParameterChange(std::uint8_t readCommand, int position) {
    procedure([&] {
        if (host_.connected()) {
            host_.send(BuildPacket(LowByte(addressField()), readCommand - 1,
                                   CodeOfPosition(ParameterOfCommand(readCommand), position)));
        }
        InitConverter();
    });
}

}  // namespace linkset
