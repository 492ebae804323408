// BuildCommDCBA: mode text ("baud=9600 parity=N data=8 stop=1", or the old
// "9600,n,8,1") into a DCB. The text is parsed into a copy, so a malformed
// one leaves the caller's DCB as it was.
#include <cctype>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port_internal.h"

namespace serial {
namespace {

using detail::Fail;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Split(std::string_view s, bool (*isSeparator)(char)) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || isSeparator(s[i])) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsComma(char c) { return c == ','; }

std::optional<DWORD> Decimal(std::string_view s) {
    if (s.empty() || s.size() > 10) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n > MAXDWORD) return std::nullopt;
    return static_cast<DWORD>(n);
}

// The mode command's two-digit short forms of the classic rates.
std::optional<DWORD> BaudValue(std::string_view s) {
    const auto n = Decimal(s);
    if (!n || *n == 0) return std::nullopt;
    switch (*n) {
        case 11:
            return 110;
        case 15:
            return 150;
        case 30:
            return 300;
        case 60:
            return 600;
        case 12:
            return 1200;
        case 24:
            return 2400;
        case 48:
            return 4800;
        case 96:
            return 9600;
        case 19:
            return 19200;
        default:
            return n;
    }
}

std::optional<BYTE> ParityValue(const std::string& s) {
    if (s == "n") return NOPARITY;
    if (s == "o") return ODDPARITY;
    if (s == "e") return EVENPARITY;
    if (s == "m") return MARKPARITY;
    if (s == "s") return SPACEPARITY;
    return std::nullopt;
}

std::optional<BYTE> DataBitsValue(std::string_view s) {
    const auto n = Decimal(s);
    // 4 fits the DCB; SetCommState is where a Linux line refuses it.
    if (!n || *n < 4 || *n > 8) return std::nullopt;
    return static_cast<BYTE>(*n);
}

std::optional<BYTE> StopBitsValue(std::string_view s) {
    if (s == "1") return ONESTOPBIT;
    if (s == "1.5") return ONE5STOPBITS;
    if (s == "2") return TWOSTOPBITS;
    return std::nullopt;
}

std::optional<DWORD> OnOff(const std::string& s) {
    if (s == "on") return 1;
    if (s == "off") return 0;
    return std::nullopt;
}

// What the text named, so the flow-control defaults fill in the rest.
struct Named {
    bool xon = false, octs = false, odsr = false, idsr = false, dtr = false, rts = false;
};

bool Malformed(const std::string& what) { return Fail(EINVAL, what); }

bool ParseKeyed(std::string_view text, DCB& dcb, Named& named) {
    for (std::string_view token : Split(text, IsSpace)) {
        if (token.empty()) continue;
        const auto eq = token.find('=');
        if (eq == std::string_view::npos)
            return Malformed("'" + std::string(token) + "' is not key=value");
        const std::string key = Lower(token.substr(0, eq));
        const std::string value = Lower(token.substr(eq + 1));
        const auto bad = [&] {
            return Malformed("'" + std::string(token) + "' has a value the key does not take");
        };
        if (key == "baud") {
            const auto v = BaudValue(value);
            if (!v) return bad();
            dcb.BaudRate = *v;
        } else if (key == "parity") {
            const auto v = ParityValue(value);
            if (!v) return bad();
            dcb.Parity = *v;
        } else if (key == "data") {
            const auto v = DataBitsValue(value);
            if (!v) return bad();
            dcb.ByteSize = *v;
        } else if (key == "stop") {
            const auto v = StopBitsValue(value);
            if (!v) return bad();
            dcb.StopBits = *v;
        } else if (key == "to") {
            // Time-out handling lives in COMMTIMEOUTS, which this call does not fill.
            if (!OnOff(value)) return bad();
        } else if (key == "xon") {
            const auto v = OnOff(value);
            if (!v) return bad();
            DcbSet(dcb, DcbFlag::fOutX, *v);
            DcbSet(dcb, DcbFlag::fInX, *v);
            named.xon = true;
        } else if (key == "odsr") {
            const auto v = OnOff(value);
            if (!v) return bad();
            DcbSet(dcb, DcbFlag::fOutxDsrFlow, *v);
            named.odsr = true;
        } else if (key == "octs") {
            const auto v = OnOff(value);
            if (!v) return bad();
            DcbSet(dcb, DcbFlag::fOutxCtsFlow, *v);
            named.octs = true;
        } else if (key == "idsr") {
            const auto v = OnOff(value);
            if (!v) return bad();
            DcbSet(dcb, DcbFlag::fDsrSensitivity, *v);
            named.idsr = true;
        } else if (key == "dtr") {
            if (value == "hs")
                DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE);
            else if (const auto v = OnOff(value))
                DcbSet(dcb, DcbFlag::fDtrControl, *v ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
            else
                return bad();
            named.dtr = true;
        } else if (key == "rts") {
            if (value == "hs")
                DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
            else if (value == "tg")
                DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_TOGGLE);
            else if (const auto v = OnOff(value))
                DcbSet(dcb, DcbFlag::fRtsControl, *v ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
            else
                return bad();
            named.rts = true;
        } else {
            return Malformed("unknown key '" + std::string(token.substr(0, eq)) + "'");
        }
    }
    return true;
}

// baud[,parity[,data[,stop[,x|p]]]]
bool ParsePositional(std::string_view text, DCB& dcb, Named& named) {
    const auto fields = Split(text, IsComma);
    if (fields.size() > 5) return Malformed("too many fields");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view raw = Trim(fields[i]);
        const std::string field = Lower(raw);
        const auto bad = [&] {
            return Malformed("'" + std::string(raw) + "' is not a valid field");
        };
        switch (i) {
            case 0: {
                const auto v = BaudValue(field);
                if (!v) return bad();
                dcb.BaudRate = *v;
                break;
            }
            case 1: {
                const auto v = ParityValue(field);
                if (!v) return bad();
                dcb.Parity = *v;
                break;
            }
            case 2: {
                const auto v = DataBitsValue(field);
                if (!v) return bad();
                dcb.ByteSize = *v;
                break;
            }
            case 3: {
                const auto v = StopBitsValue(field);
                if (!v) return bad();
                dcb.StopBits = *v;
                break;
            }
            default:
                if (field == "x") {
                    DcbSet(dcb, DcbFlag::fOutX, 1);
                    DcbSet(dcb, DcbFlag::fInX, 1);
                    named.xon = true;
                } else if (field == "p") {
                    DcbSet(dcb, DcbFlag::fOutxCtsFlow, 1);
                    DcbSet(dcb, DcbFlag::fOutxDsrFlow, 1);
                    DcbSet(dcb, DcbFlag::fDtrControl, DTR_CONTROL_HANDSHAKE);
                    DcbSet(dcb, DcbFlag::fRtsControl, RTS_CONTROL_HANDSHAKE);
                    named.octs = named.odsr = named.dtr = named.rts = true;
                } else {
                    return bad();
                }
        }
    }
    return true;
}

// An optional leading "COMn:" names the device, which this call ignores.
std::string_view SkipDeviceName(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 4) return text;
    const std::string head = Lower(text.substr(0, colon));
    if (head.compare(0, 3, "com") != 0) return text;
    for (std::size_t i = 3; i < head.size(); ++i)
        if (head[i] < '0' || head[i] > '9') return text;
    return Trim(text.substr(colon + 1));
}

}  // namespace

bool BuildCommDCBA(const char* definition, DCB* dcb) {
    if (!definition || !dcb) return Fail(EINVAL, "no mode text or no DCB");
    const std::string_view text = SkipDeviceName(Trim(definition));
    if (text.empty()) return Fail(EINVAL, "the mode text is empty");

    DCB out = *dcb;
    Named named;
    const bool keyed = text.find('=') != std::string_view::npos;
    if (!(keyed ? ParseKeyed(text, out, named) : ParsePositional(text, out, named))) return false;

    DcbSet(out, DcbFlag::fBinary, 1);
    if (!named.xon) {
        DcbSet(out, DcbFlag::fOutX, 0);
        DcbSet(out, DcbFlag::fInX, 0);
    }
    if (!named.octs) DcbSet(out, DcbFlag::fOutxCtsFlow, 0);
    if (!named.odsr) DcbSet(out, DcbFlag::fOutxDsrFlow, 0);
    if (!named.idsr) DcbSet(out, DcbFlag::fDsrSensitivity, 0);
    if (!named.dtr) DcbSet(out, DcbFlag::fDtrControl, DTR_CONTROL_ENABLE);
    if (!named.rts) DcbSet(out, DcbFlag::fRtsControl, RTS_CONTROL_ENABLE);
    *dcb = out;
    return true;
}

}  // namespace serial
