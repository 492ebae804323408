#include "rfc2217_codec.h"

#include <climits>

namespace serial::detail {

unsigned ParityCode(BYTE parity) {
    switch (parity) {
        case ODDPARITY:
            return kParityOdd;
        case EVENPARITY:
            return kParityEven;
        case MARKPARITY:
            return kParityMark;
        case SPACEPARITY:
            return kParitySpace;
        default:
            return kParityNone;
    }
}

namespace {

BYTE ParityOf(unsigned code) {
    switch (code) {
        case kParityOdd:
            return ODDPARITY;
        case kParityEven:
            return EVENPARITY;
        case kParityMark:
            return MARKPARITY;
        case kParitySpace:
            return SPACEPARITY;
        default:
            return NOPARITY;
    }
}

BYTE StopBitsOf(unsigned code) {
    return code == 2 ? TWOSTOPBITS : code == 3 ? ONE5STOPBITS : ONESTOPBIT;
}

}  // namespace

unsigned StopBitsCode(BYTE stopBits) {
    return stopBits == TWOSTOPBITS ? 2 : stopBits == ONE5STOPBITS ? 3 : 1;
}

unsigned FlowCode(const LineLayer::LineSettings& s) {
    return s.rtsCtsFlow ? kFlowRtsCts : s.xonOutput ? kFlowXonXoff : kFlowNone;
}

unsigned ValueOf(Kind kind, const LineLayer::LineSettings& s) {
    switch (kind) {
        case Kind::Baud:
            return s.baud;
        case Kind::DataSize:
            return s.byteSize;
        case Kind::Parity:
            return ParityCode(s.parity);
        case Kind::StopBits:
            return StopBitsCode(s.stopBits);
        case Kind::Flow:
            return FlowCode(s);
        default:
            return 0;
    }
}

bool Holdable(Kind kind, unsigned value) {
    switch (kind) {
        case Kind::Baud:
            return value > 0 && value <= INT_MAX;
        case Kind::DataSize:
            return value >= 5 && value <= 8;
        case Kind::Parity:
            return value >= kParityNone && value <= kParitySpace;
        case Kind::StopBits:
            return value >= 1 && value <= 3;
        case Kind::Flow:
            return value >= kFlowNone && value <= kFlowRtsCts;
        default:
            return true;
    }
}

void PutAnswer(Kind kind, unsigned value, LineLayer::LineSettings* s) {
    switch (kind) {
        case Kind::Baud:
            s->baud = value;
            break;
        case Kind::DataSize:
            s->byteSize = static_cast<BYTE>(value);
            break;
        case Kind::Parity:
            s->parity = ParityOf(value);
            break;
        case Kind::StopBits:
            s->stopBits = StopBitsOf(value);
            break;
        case Kind::Flow:
            s->rtsCtsFlow = value == kFlowRtsCts;
            s->xonOutput = s->xonInput = value == kFlowXonXoff;
            break;
        default:
            break;
    }
}

}  // namespace serial::detail
