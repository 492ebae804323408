// Windows serial-communications calls with their Windows meaning, over POSIX termios.
//
// One open port per handle. Every call that fails returns false (or
// INVALID_HANDLE_VALUE) and leaves its code in GetLastError(), which is also
// left in errno; nothing runs between the failure and the return that could
// change either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace serial {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;

inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;

// The 28-byte device-control block, field for field as Windows lays it out.
// The flags live in one word; read and write them with DcbGet/DcbSet.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD Flags;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB must match the Windows layout");

// Flag fields of DCB::Flags: bit position and width.
enum class DcbFlag : std::uint32_t {
    fBinary = 0x0100,            // bit 0, 1 bit
    fParity = 0x0101,            // bit 1
    fOutxCtsFlow = 0x0102,       // bit 2
    fOutxDsrFlow = 0x0103,       // bit 3
    fDtrControl = 0x0204,        // bits 4-5
    fDsrSensitivity = 0x0106,    // bit 6
    fTXContinueOnXoff = 0x0107,  // bit 7
    fOutX = 0x0108,              // bit 8
    fInX = 0x0109,               // bit 9
    fErrorChar = 0x010A,         // bit 10
    fNull = 0x010B,              // bit 11
    fRtsControl = 0x020C,        // bits 12-13
    fAbortOnError = 0x010E,      // bit 14
    fDummy2 = 0x110F,            // bits 15-31, reserved
};

constexpr DWORD DcbFlagMask(DcbFlag f) {
    const auto v = static_cast<std::uint32_t>(f);
    const unsigned width = v >> 8, shift = v & 0xFF;
    return static_cast<DWORD>(((std::uint64_t{1} << width) - 1) << shift);
}
constexpr DWORD DcbGet(const DCB& dcb, DcbFlag f) {
    const unsigned shift = static_cast<std::uint32_t>(f) & 0xFF;
    return (dcb.Flags & DcbFlagMask(f)) >> shift;
}
constexpr void DcbSet(DCB& dcb, DcbFlag f, DWORD value) {
    const unsigned shift = static_cast<std::uint32_t>(f) & 0xFF;
    dcb.Flags = (dcb.Flags & ~DcbFlagMask(f)) | ((value << shift) & DcbFlagMask(f));
}

inline constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                       RTS_CONTROL_TOGGLE = 3;
inline constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD Flags;  // fCtsHold and friends; always 0 here
    DWORD cbInQue;
    DWORD cbOutQue;
};

// PurgeComm flags
inline constexpr DWORD PURGE_TXABORT = 0x1, PURGE_RXABORT = 0x2, PURGE_TXCLEAR = 0x4,
                       PURGE_RXCLEAR = 0x8;
// Abort and clear both directions: what a program purges with before a new exchange.
inline constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
// ClearCommError flags
inline constexpr DWORD CE_RXOVER = 0x1, CE_OVERRUN = 0x2, CE_RXPARITY = 0x4, CE_FRAME = 0x8,
                       CE_BREAK = 0x10;
// EscapeCommFunction codes
inline constexpr DWORD SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6,
                       RESETDEV = 7, SETBREAK = 8, CLRBREAK = 9;
// GetCommModemStatus bits
inline constexpr DWORD MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80;

struct Port;
using HANDLE = Port*;
inline const HANDLE INVALID_HANDLE_VALUE = nullptr;

// Opens a port by name (see ResolvePortName) for reading and writing, exclusively:
// a second open of the same device fails with EBUSY, also for root. A missing
// device fails with ENOENT, a denied one with EACCES.
HANDLE CreateFileA(const char* portName);
bool CloseHandle(HANDLE h);

bool GetCommState(HANDLE h, DCB* dcb);
bool SetCommState(HANDLE h, const DCB* dcb);
// Windows mode syntax ("baud=9600 parity=N data=8 stop=1 ...", also "9600,n,8,1").
// Changes only the fields the text names, plus those Windows always sets.
bool BuildCommDCBA(const char* definition, DCB* dcb);
bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts);
bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
bool PurgeComm(HANDLE h, DWORD flags);
bool ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);  // either pointer may be null
bool EscapeCommFunction(HANDLE h, DWORD function);
bool GetCommModemStatus(HANDLE h, DWORD* status);
bool TransmitCommChar(HANDLE h, char c);
bool FlushFileBuffers(HANDLE h);
// Blocking, with the port's time-outs. A time-out is not a failure: the call
// succeeds and the count says how many bytes moved.
bool ReadFile(HANDLE h, void* buffer, DWORD toRead, DWORD* read);
bool WriteFile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written);
// ReadFile for a caller that must stay responsive: the same time-out rules,
// but no single wait lasts longer than sliceMs, and between two waits
// keepWaiting() is asked. A false answer ends the read with what has come so
// far; like a time-out, that is not a failure.
bool ReadFileWhile(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD sliceMs,
                   const std::function<bool()>& keepWaiting);

// Input and output queue sizes last given to SetupComm (the driver's own when never set).
bool GetQueueSizes(HANDLE h, DWORD* inQueue, DWORD* outQueue);
// The descriptor beneath a handle, for event watchers that poll it; -1 for an invalid handle.
int NativeDescriptor(HANDLE h);

DWORD GetLastError();
void SetLastError(DWORD code);
// The system's text for an error code (strerror), as FormatMessage would give it.
std::string SystemErrorText(DWORD code);
// The text for the last error: the system's text, plus what the refusing call
// knew when the line itself cannot do what was asked.
std::string LastErrorText();
// Codes that mean the device itself has gone (an adapter pulled, the far side
// of a pty closed), not that one call was refused.
bool IsDeviceGone(DWORD code);

// "COMn" in any case, also as "\\.\COMn": the device in BRINGUP_COMn when set,
// else /dev/ttyS{n-1}. A name starting with '/' is a device path. Anything
// else is returned unchanged (and will not open).
std::string ResolvePortName(const std::string& name);
// Serial devices present (real drivers under /sys/class/tty) plus the COMn
// names that have a BRINGUP_COMn, sorted by name as text.
std::vector<std::string> ListSerialPorts();

// Modem lines and line faults. The real layer uses ioctls on the descriptor;
// tests install a fake to show what a pseudo-terminal cannot.
class LineLayer {
public:
    virtual ~LineLayer() = default;
    // TIOCM_* bits of the lines; false with errno on failure.
    virtual bool getModemBits(int fd, int* bits) = 0;
    virtual bool setModemBits(int fd, int bits, bool on) = 0;
    virtual bool setBreak(int fd, bool on) = 0;
    // Driver error counters (frame, overrun, parity, break, buffer overrun);
    // false when the driver keeps none.
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    };
    virtual bool getCounters(int fd, Counters* counters) = 0;
};
// Installs a line layer for every port (nullptr restores the real one). Test use only.
void SetLineLayerForTesting(LineLayer* layer);

}  // namespace serial
