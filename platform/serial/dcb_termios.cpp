#include "dcb_termios.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

namespace serial::detail {

bool CheckLineSettings(const DCB& dcb, std::string* reason) {
    if (dcb.BaudRate == 0) {
        *reason = "a baud rate of 0 is not a line speed";
        return false;
    }
    if (dcb.ByteSize == 4) {
        *reason = "4 data bits are not supported by Linux serial lines";
        return false;
    }
    if (dcb.ByteSize < 5 || dcb.ByteSize > 8) {
        *reason = "ByteSize " + std::to_string(dcb.ByteSize) + " is not 5 to 8 data bits";
        return false;
    }
    if (dcb.Parity > SPACEPARITY) {
        *reason = "Parity " + std::to_string(dcb.Parity) +
                  " is not 0 to 4 (none, odd, even, mark, space)";
        return false;
    }
    if (dcb.StopBits == ONE5STOPBITS) {
        *reason = "1.5 stop bits are not supported by Linux serial lines";
        return false;
    }
    if (dcb.StopBits > TWOSTOPBITS) {
        *reason = "StopBits " + std::to_string(dcb.StopBits) + " is not 0 (one) or 2 (two)";
        return false;
    }
    if (DcbGet(dcb, DcbFlag::fDtrControl) == DTR_CONTROL_HANDSHAKE) {
        *reason = "DTR handshaking is not supported by Linux serial lines";
        return false;
    }
    return true;
}

void DcbToTermios(const DCB& dcb, termios* t) {
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_cflag |= CLOCAL | CREAD;
    switch (dcb.ByteSize) {
        case 5:
            t->c_cflag |= CS5;
            break;
        case 6:
            t->c_cflag |= CS6;
            break;
        case 7:
            t->c_cflag |= CS7;
            break;
        default:
            t->c_cflag |= CS8;
            break;
    }
    switch (dcb.Parity) {
        case ODDPARITY:
            t->c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t->c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t->c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            t->c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (dcb.StopBits == TWOSTOPBITS) t->c_cflag |= CSTOPB;
    if (DcbGet(dcb, DcbFlag::fOutxCtsFlow) ||
        DcbGet(dcb, DcbFlag::fRtsControl) == RTS_CONTROL_HANDSHAKE)
        t->c_cflag |= CRTSCTS;

    t->c_iflag &= ~(INPCK | PARMRK | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
    if (DcbGet(dcb, DcbFlag::fParity)) {
        t->c_iflag |= INPCK;
        // Marks let ReadFile swap the damaged bytes for ErrorChar.
        if (DcbGet(dcb, DcbFlag::fErrorChar)) t->c_iflag |= PARMRK;
    }
    if (DcbGet(dcb, DcbFlag::fOutX)) t->c_iflag |= IXON;
    if (DcbGet(dcb, DcbFlag::fInX)) t->c_iflag |= IXOFF;
    t->c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    t->c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
}

void TermiosToDcb(const termios& t, DCB* dcb) {
    PutSettings(SettingsIn(t), dcb);
    DcbSet(*dcb, DcbFlag::fParity, (t.c_iflag & INPCK) ? 1 : 0);
    dcb->XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(t.c_cc[VSTOP]);
}

LineSettings AskedOf(const DCB& dcb) {
    LineSettings s;
    s.baud = dcb.BaudRate;
    s.byteSize = dcb.ByteSize;
    s.parity = dcb.Parity;
    s.stopBits = dcb.StopBits;
    s.rtsCtsFlow = DcbGet(dcb, DcbFlag::fOutxCtsFlow) ||
                   DcbGet(dcb, DcbFlag::fRtsControl) == RTS_CONTROL_HANDSHAKE;
    s.xonOutput = DcbGet(dcb, DcbFlag::fOutX) != 0;
    s.xonInput = DcbGet(dcb, DcbFlag::fInX) != 0;
    return s;
}

LineSettings SettingsIn(const termios& t) {
    LineSettings s;
    switch (t.c_cflag & CSIZE) {
        case CS5:
            s.byteSize = 5;
            break;
        case CS6:
            s.byteSize = 6;
            break;
        case CS7:
            s.byteSize = 7;
            break;
        default:
            s.byteSize = 8;
            break;
    }
    if (!(t.c_cflag & PARENB))
        s.parity = NOPARITY;
    else if (t.c_cflag & CMSPAR)
        s.parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        s.parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    s.stopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    s.rtsCtsFlow = (t.c_cflag & CRTSCTS) != 0;
    s.xonOutput = (t.c_iflag & IXON) != 0;
    s.xonInput = (t.c_iflag & IXOFF) != 0;
    return s;
}

void PutSettings(const LineSettings& held, DCB* dcb) {
    dcb->ByteSize = held.byteSize;
    dcb->Parity = held.parity;
    dcb->StopBits = held.stopBits;
    // CRTSCTS stands for both CTS output flow and RTS handshaking; keep
    // whichever of the two the caller asked for, both when the line came so.
    const bool ctsFlow = DcbGet(*dcb, DcbFlag::fOutxCtsFlow) != 0;
    const bool rtsHandshake = DcbGet(*dcb, DcbFlag::fRtsControl) == RTS_CONTROL_HANDSHAKE;
    if (held.rtsCtsFlow) {
        if (!ctsFlow && !rtsHandshake) {
            DcbSet(*dcb, DcbFlag::fOutxCtsFlow, 1);
            DcbSet(*dcb, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
        }
    } else {
        DcbSet(*dcb, DcbFlag::fOutxCtsFlow, 0);
        if (rtsHandshake) DcbSet(*dcb, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE);
    }
    DcbSet(*dcb, DcbFlag::fOutX, held.xonOutput ? 1 : 0);
    DcbSet(*dcb, DcbFlag::fInX, held.xonInput ? 1 : 0);
}

namespace {

// A UART divides its clock down to the rate, and few rates come out exact;
// within 2 % both ends still sample every bit of a frame right.
bool SpeedTaken(DWORD asked, DWORD held) {
    const std::uint64_t off = asked > held ? asked - held : held - asked;
    return off * 50 <= asked;
}

const char* ParityName(BYTE parity) {
    static const char* const kNames[] = {"no", "odd", "even", "mark", "space"};
    return parity < std::size(kNames) ? kNames[parity] : "unknown";
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

const char* StopBitsText(BYTE stopBits) {
    return stopBits == TWOSTOPBITS ? "2 stop bits" : "1 stop bit";
}

}  // namespace

std::string Untaken(const LineSettings& asked, const LineSettings& held) {
    std::string took;
    const auto add = [&](const std::string& what) { took += (took.empty() ? "" : ", ") + what; };
    if (!SpeedTaken(asked.baud, held.baud))
        add(std::to_string(held.baud) + " bit/s for " + std::to_string(asked.baud));
    if (held.byteSize != asked.byteSize)
        add(std::to_string(held.byteSize) + " data bits for " + std::to_string(asked.byteSize));
    if (held.parity != asked.parity)
        add(std::string(ParityName(held.parity)) + " parity for " + ParityName(asked.parity));
    if (held.stopBits != asked.stopBits)
        add(std::string(StopBitsText(held.stopBits)) + " for " + StopBitsText(asked.stopBits));
    if (held.rtsCtsFlow != asked.rtsCtsFlow)
        add(std::string("RTS/CTS flow control ") + OnOff(held.rtsCtsFlow) + " for " +
            OnOff(asked.rtsCtsFlow));
    if (held.xonOutput != asked.xonOutput || held.xonInput != asked.xonInput)
        add(std::string("XON/XOFF flow control ") + OnOff(held.xonOutput) + "/" +
            OnOff(held.xonInput) + " for " + OnOff(asked.xonOutput) + "/" + OnOff(asked.xonInput));
    return took.empty() ? took : "the driver took " + took;
}

bool StandardSpeed(DWORD baud, speed_t* code) {
    static constexpr std::array<std::pair<DWORD, speed_t>, 31> kSpeeds{{
        {50, B50},
        {75, B75},
        {110, B110},
        {134, B134},
        {150, B150},
        {200, B200},
        {300, B300},
        {600, B600},
        {1200, B1200},
        {1800, B1800},
        {2400, B2400},
        {4800, B4800},
        {9600, B9600},
        {19200, B19200},
        {38400, B38400},
        {57600, B57600},
        {115200, B115200},
        {230400, B230400},
        {460800, B460800},
        {500000, B500000},
        {576000, B576000},
        {921600, B921600},
        {1000000, B1000000},
        {1152000, B1152000},
        {1500000, B1500000},
        {2000000, B2000000},
        {2500000, B2500000},
        {3000000, B3000000},
        {3500000, B3500000},
        {4000000, B4000000},
        {0, B0},
    }};
    for (const auto& [rate, c] : kSpeeds) {
        if (rate == baud && rate != 0) {
            *code = c;
            return true;
        }
    }
    return false;
}

}  // namespace serial::detail
