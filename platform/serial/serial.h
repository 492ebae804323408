// Windows serial-communications calls with their Windows meaning, over POSIX termios.
//
// One open port per handle. Every call that fails returns false (or
// INVALID_HANDLE_VALUE) and leaves its code in GetLastError(), which is also
// left in errno; nothing runs between the failure and the return that could
// change either.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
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

// A handle names one open of a port: once closed it fails with EBADF, even
// after another open has been given the same slot.
struct Port;
using HANDLE = Port*;
inline const HANDLE INVALID_HANDLE_VALUE = nullptr;

// Opens a port by name (see ResolvePortName) for reading and writing, exclusively:
// a second open of the same device fails with EBUSY, also for root. A missing
// device fails with ENOENT, a denied one with EACCES.
HANDLE CreateFileA(const char* portName);
// Waits for written bytes to leave, at most the write deadline (the default
// one when the port has none), then drops what is left and closes. A transfer
// blocked on the port in another thread ends with EBADF.
bool CloseHandle(HANDLE h);
// CloseHandle for a port whose next open must not raise DTR and RTS: once the
// written bytes have gone, the line's speed goes to 0, which drops both, and
// Linux raises them at open only on a line whose stored speed is not 0. A line
// without modem lines (a pty) keeps its speed. Closes also when the driver
// does not take speed 0.
bool HangUpAndClose(HANDLE h);

bool GetCommState(HANDLE h, DCB* dcb);
// Refuses with EINVAL, and leaves the line as it was, what a Linux line cannot
// take, and what the driver did not take when the line is read back: another
// speed (one within 2 % counts as taken), data bits, parity, stop bits or
// flow control than asked.
bool SetCommState(HANDLE h, const DCB* dcb);
// Windows mode syntax ("baud=9600 parity=N data=8 stop=1 ...", also "9600,n,8,1").
// Changes only the fields the text names, plus those Windows always sets.
bool BuildCommDCBA(const char* definition, DCB* dcb);
bool GetCommTimeouts(HANDLE h, COMMTIMEOUTS* timeouts);
bool SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* timeouts);
bool SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue);
// PURGE_RXABORT / PURGE_TXABORT end a read / write blocked on another thread
// with ECANCELED.
bool PurgeComm(HANDLE h, DWORD flags);
bool ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat);  // either pointer may be null
bool EscapeCommFunction(HANDLE h, DWORD function);
bool GetCommModemStatus(HANDLE h, DWORD* status);
bool TransmitCommChar(HANDLE h, char c);
bool FlushFileBuffers(HANDLE h);
// Waits until the bytes written have left the line, as far as the driver can
// tell (a pseudo-terminal holds nothing back, so there it returns at once).
// Unlike FlushFileBuffers it never waits for good: no longer than twice the
// wire time of the bytes written since the output was last seen empty, plus
// a second; whatever is left then stays queued. *drained (may be null) says
// whether everything left; running out of time is not a failure. Closing a
// port waits the same way, at most 5 s, then drops what is left.
bool DrainOutput(HANDLE h, bool* drained);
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
// WriteFile for a caller that must stay responsive, as ReadFileWhile: no
// single wait lasts longer than sliceMs, keepWaiting() is asked between two
// waits, and a false answer ends the write with what has gone so far.
bool WriteFileWhile(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, DWORD sliceMs,
                    const std::function<bool()>& keepWaiting);
// WriteFile under a deadline of its own (deadlineMs, at least 1) in place of
// the port's write time-outs, which stay as they are for every other call.
bool WriteFileWithin(HANDLE h, const void* buffer, DWORD toWrite, DWORD* written, DWORD deadlineMs);
// ReadFile under a deadline of its own (deadlineMs; 0 takes only what is
// there) in place of the port's read time-outs: it returns once toRead bytes
// have come or the deadline has passed, with what came.
bool ReadFileWithin(HANDLE h, void* buffer, DWORD toRead, DWORD* read, DWORD deadlineMs);

// The time one character takes on a line: start bit, data bits, parity bit
// and stop bits (ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS) at the rate; zero for
// a rate of 0.
std::chrono::nanoseconds CharacterTime(DWORD baudRate, BYTE byteSize, BYTE parity, BYTE stopBits);

// Events of SetCommMask and WaitCommEvent, numbered as Windows numbers them.
inline constexpr DWORD EV_RXCHAR = 0x0001, EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020,
                       EV_RING = 0x0100;

// What one WaitCommEvent saw.
struct CommEvents {
    DWORD events = 0;  // EV_* bits; 0 when the wait was cancelled or timed out
    // Transitions of each line since the last wait returned. Counted by the
    // driver where it can, so a pulse shorter than any poll shows as 2.
    DWORD ctsChanges = 0, dsrChanges = 0, rlsdChanges = 0, ringChanges = 0;
    DWORD modemStatus = 0;  // MS_* bits when the wait returned
    DWORD inQueue = 0;      // bytes waiting when the wait returned
};
// Chooses the events WaitCommEvent waits for; what it reports as changed is
// measured from here on.
bool SetCommMask(HANDLE h, DWORD mask);
// Blocks until an event of the mask happens, timeoutMs passes (-1: never) or
// cancelFd (when >= 0) becomes readable; the last two return with no events.
// EV_RXCHAR: more bytes wait than when the last wait returned, or bytes are
// left after the program read some since. A device that has gone away fails
// the wait with EIO.
bool WaitCommEvent(HANDLE h, CommEvents* events, int timeoutMs = -1, int cancelFd = -1);

// The write deadline where a program sets none: 100 ms a byte plus a second.
inline constexpr DWORD kDefaultWriteMultiplierMs = 100, kDefaultWriteConstantMs = 1000;

// Input and output queue sizes last given to SetupComm (the driver's own when never set).
bool GetQueueSizes(HANDLE h, DWORD* inQueue, DWORD* outQueue);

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
// names that have a BRINGUP_COMn: the COMn names first, then the devices, each
// part sorted by name as text.
std::vector<std::string> ListSerialPorts();
// The same; `error` tells why the devices could not be listed (the COMn names
// are listed all the same).
std::vector<std::string> ListSerialPorts(std::error_code& error,
                                         const std::string& ttyClassDir = "/sys/class/tty");
// The order of a port list: whether `a` comes before `b`.
bool ListsBefore(const std::string& a, const std::string& b);

}  // namespace serial
