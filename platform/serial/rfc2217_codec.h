// RFC 2217 COM-PORT-OPTION values as they travel, and the line settings they
// stand for. Plain numbers: nothing here talks to a server.
#pragma once

#include <cstddef>

#include "line_layer.h"

namespace serial::detail {

// What a COM-PORT-OPTION command sets. DTR, RTS and break are the modem
// control, which only a server whose line has it answers.
enum class Kind { Baud, DataSize, Parity, StopBits, Flow, Break, Dtr, Rts };
inline constexpr std::size_t kKinds = 8;

// The values on the wire that answer a command of a kind. Break, DTR and RTS
// share SET-CONTROL, each in a range of its own; libgensio hands an answer
// over less its range's base.
struct WireRange {
    unsigned base, top;
    bool holds(unsigned wire) const { return wire >= base && wire <= top; }
};
constexpr WireRange RangeOf(Kind kind) {
    constexpr WireRange kRanges[kKinds] = {
        {0, 0x7FFFFFFF}, {0, 8}, {0, 5}, {0, 3}, {0, 3}, {4, 6}, {7, 9}, {10, 12},
    };
    return kRanges[static_cast<std::size_t>(kind)];
}

// SET-CONTROL values on the wire; a query asks for the state.
inline constexpr unsigned kBreakQuery = 4, kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9,
                          kRtsOn = 11, kRtsOff = 12;
// SET-PARITY and SET-CONTROL's flow-control values.
inline constexpr unsigned kParityNone = 1, kParityOdd = 2, kParityEven = 3, kParityMark = 4,
                          kParitySpace = 5;
inline constexpr unsigned kFlowNone = 1, kFlowXonXoff = 2, kFlowRtsCts = 3;
// PURGE-DATA: the server's buffer of what its line received, of what it is
// to send on it, or both (the two added).
inline constexpr unsigned kPurgeReceived = 1, kPurgeToSend = 2;

unsigned ParityCode(BYTE parity);
// RFC 2217 numbers 1.5 stop bits 3.
unsigned StopBitsCode(BYTE stopBits);
unsigned FlowCode(const LineLayer::LineSettings& settings);
// The value a command of a kind sends to ask for a line's setting.
unsigned ValueOf(Kind kind, const LineLayer::LineSettings& settings);

// Whether a setting's answer names something a line can hold; any other
// answer confirms nothing, and what the server holds is then unknown.
bool Holdable(Kind kind, unsigned value);
// Puts a holdable answer to a setting into the settings it confirms. The
// server switches one flow control for both directions.
void PutAnswer(Kind kind, unsigned value, LineLayer::LineSettings* settings);

}  // namespace serial::detail
