#include "port_settings.h"

#include "app_shell.h"
#include "int_conversion.h"

namespace veltrope {

using serial::DcbFlag;

namespace {

// Check-list flags in item order.
constexpr std::array<DcbFlag, kFlagCount> kFlags = {
    DcbFlag::fBinary,         DcbFlag::fParity,
    DcbFlag::fOutxCtsFlow,    DcbFlag::fOutxDsrFlow,
    DcbFlag::fDsrSensitivity, DcbFlag::fTXContinueOnXoff,
    DcbFlag::fOutX,           DcbFlag::fInX,
    DcbFlag::fErrorChar,      DcbFlag::fNull,
    DcbFlag::fAbortOnError,
};

int IndexOrNone(unsigned value, int itemCount) {
    return value < static_cast<unsigned>(itemCount) ? static_cast<int>(value) : -1;
}

std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }
char Char(int v) { return static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)); }

}  // namespace

PortSettings DefaultPortSettings() {
    PortSettings s;
    s.portName = QStringLiteral("COM1");
    s.timeouts = {10, 10, 10, 0, 0};
    s.dcb = serial::DCB{};
    if (!serial::BuildCommDCBA("baud=9600 parity=N data=8 stop=1", &s.dcb))
        throw ui::Error(QStringLiteral("Error create DCB"));
    s.dcb.DCBlength = sizeof(serial::DCB);
    return s;
}

void TestDcb(const serial::DCB& dcb) {
    if (dcb.DCBlength != sizeof(serial::DCB))
        throw ui::Error(QStringLiteral("TestDcb Error; sizeof(DCB)"));
    if (serial::DcbGet(dcb, DcbFlag::fDummy2) != 0)
        throw ui::Error(QStringLiteral("TestDcb Error; reserved"));
    if (dcb.ByteSize < 4 || dcb.ByteSize > 8)
        throw ui::Error(QStringLiteral("TestDcb Error; number of bits/byte, 4-8"));
    if (dcb.Parity > 4)
        throw ui::Error(QStringLiteral("TestDcb Error; 0-4=no,odd,even,mark,space"));
    if (dcb.StopBits > 2) throw ui::Error(QStringLiteral("TestDcb Error;  0,1,2 = 1, 1.5, 2"));
}

QStringList BaudRateItems() {
    return {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
}
QStringList DtrControlItems() { return {"Disable", "Enable", "Handshake"}; }
QStringList RtsControlItems() { return {"Disable", "Enable", "Handshake"}; }
QStringList ParityItems() { return {"No", "Odd", "Even", "Mark", "Space"}; }
QStringList StopBitsItems() { return {"1", "1,5", "2"}; }

QStringList PortItems(const QStringList& present) {
    QStringList items = {"COM1", "COM2", "COM3"};
    for (const QString& port : present)
        if (!items.contains(port)) items.append(port);
    return items;
}

QStringList FlagNames() {
    return {"fBinary",           "fParity", "fOutxCtsFlow", "fOutxDsrFlow", "fDsrSensitivity",
            "fTXContinueOnXoff", "fOutX",   "fInX",         "fErrorChar",   "fNull",
            "fAbortOnError"};
}

QStringList SpinNames() {
    return {"XonLim",
            "XoffLim",
            "XonChar",
            "XoffChar",
            "ErrorChar",
            "EofChar",
            "EvtChar",
            "ReadIntervalTimeout",
            "ReadTotalTimeoutMultiplier",
            "ReadTotalTimeoutConstant",
            "WriteTotalTimeoutMultiplier",
            "WriteTotalTimeoutConstant"};
}

SpinRange SpinRangeOf(int spin) {
    return spin < kFirstTimeoutSpin ? SpinRange{0, 255} : SpinRange{-1, 100000};
}

ConfigDialogFields FieldsFromSettings(const serial::DCB& dcb, const serial::COMMTIMEOUTS& timeouts,
                                      const QString& portName) {
    ConfigDialogFields f;
    f.baudText = QString::number(dcb.BaudRate);
    f.byteSize = dcb.ByteSize;
    f.portName = portName;
    f.dtrIndex = IndexOrNone(serial::DcbGet(dcb, DcbFlag::fDtrControl), DtrControlItems().size());
    f.rtsIndex = IndexOrNone(serial::DcbGet(dcb, DcbFlag::fRtsControl), RtsControlItems().size());
    f.stopBitsIndex = IndexOrNone(dcb.StopBits, StopBitsItems().size());
    f.parityIndex = IndexOrNone(dcb.Parity, ParityItems().size());
    for (int i = 0; i < kFlagCount; ++i) f.flags[i] = serial::DcbGet(dcb, kFlags[i]) == 1;
    f.spins = {dcb.XonLim, dcb.XoffLim, Byte(dcb.XonChar), Byte(dcb.XoffChar), Byte(dcb.ErrorChar),
               Byte(dcb.EofChar), Byte(dcb.EvtChar),
               // Signed, so that the all-ones "no interval" reads as -1.
               static_cast<std::int32_t>(timeouts.ReadIntervalTimeout),
               static_cast<std::int32_t>(timeouts.ReadTotalTimeoutMultiplier),
               static_cast<std::int32_t>(timeouts.ReadTotalTimeoutConstant),
               static_cast<std::int32_t>(timeouts.WriteTotalTimeoutMultiplier),
               static_cast<std::int32_t>(timeouts.WriteTotalTimeoutConstant)};
    return f;
}

void TakeOverFields(const ConfigDialogFields& f, serial::DCB& dcb, serial::COMMTIMEOUTS& timeouts,
                    QString& portName) {
    dcb.ByteSize = static_cast<serial::BYTE>(f.byteSize);
    dcb.BaudRate = static_cast<serial::DWORD>(ui::StrToInt(f.baudText));
    if (!f.portName.isEmpty()) portName = f.portName;
    if (f.dtrIndex >= 0)
        serial::DcbSet(dcb, DcbFlag::fDtrControl, static_cast<serial::DWORD>(f.dtrIndex));
    if (f.rtsIndex >= 0)
        serial::DcbSet(dcb, DcbFlag::fRtsControl, static_cast<serial::DWORD>(f.rtsIndex));
    if (f.stopBitsIndex >= 0) dcb.StopBits = static_cast<serial::BYTE>(f.stopBitsIndex);
    if (f.parityIndex >= 0) dcb.Parity = static_cast<serial::BYTE>(f.parityIndex);
    for (int i = 0; i < kFlagCount; ++i) serial::DcbSet(dcb, kFlags[i], f.flags[i] ? 1 : 0);
    dcb.XonLim = static_cast<serial::WORD>(f.spins[0] & 0xFFFF);
    dcb.XoffLim = static_cast<serial::WORD>(f.spins[1] & 0xFFFF);
    dcb.XonChar = Char(f.spins[2]);
    dcb.XoffChar = Char(f.spins[3]);
    dcb.ErrorChar = Char(f.spins[4]);
    dcb.EofChar = Char(f.spins[5]);
    dcb.EvtChar = Char(f.spins[6]);
    timeouts.ReadIntervalTimeout = static_cast<serial::DWORD>(f.spins[7]);
    timeouts.ReadTotalTimeoutMultiplier = static_cast<serial::DWORD>(f.spins[8]);
    timeouts.ReadTotalTimeoutConstant = static_cast<serial::DWORD>(f.spins[9]);
    timeouts.WriteTotalTimeoutMultiplier = static_cast<serial::DWORD>(f.spins[10]);
    timeouts.WriteTotalTimeoutConstant = static_cast<serial::DWORD>(f.spins[11]);
}

}  // namespace veltrope
