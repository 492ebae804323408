// Each export is one comm call on the process's single port. Failures come
// back as 0 with the system's code (errno here, GetLastError() on Windows),
// which the failing call sets; nothing after that call may touch it before
// returning.
//
// On Linux the calls are the serial layer's, which speaks the Windows comm
// API; on Windows they are the system's own. The few places where the two
// differ in shape are the helpers right below.
#include "serlink.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <cstddef>
#else
#include <cerrno>

#include "serial.h"
using namespace serial;
#endif

namespace {

#if defined(_WIN32)
using ErrorCode = DWORD;
// What Windows says of a call on a handle that is not open, and of a bad argument.
constexpr ErrorCode kNoPortError = ERROR_INVALID_HANDLE;
constexpr ErrorCode kBadArgumentError = ERROR_INVALID_PARAMETER;
ErrorCode LastError() { return GetLastError(); }
void SetError(ErrorCode code) { SetLastError(code); }

HANDLE OpenDevice(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}
BOOL ReadPort(HANDLE h, void* buffer, DWORD count, DWORD* done) {
    return ReadFile(h, buffer, count, done, nullptr);
}
BOOL WritePort(HANDLE h, const void* data, DWORD count, DWORD* done) {
    return WriteFile(h, data, count, done, nullptr);
}
// The flag word is a run of bit fields in the system's DCB, one DWORD after BaudRate.
void SetFlagWord(DCB& dcb, DWORD word) {
    static_assert(sizeof(DCB) == 28, "the system's DCB is laid out as documented");
    std::memcpy(reinterpret_cast<unsigned char*>(&dcb) + offsetof(DCB, BaudRate) + sizeof(DWORD),
                &word, sizeof word);
}
#else
using ErrorCode = int;
// The layer would refuse a null handle too, but with its own code; EBADF is
// what a caller of a closed descriptor expects.
constexpr ErrorCode kNoPortError = EBADF;
constexpr ErrorCode kBadArgumentError = EINVAL;
ErrorCode LastError() { return errno; }
void SetError(ErrorCode code) { errno = code; }

HANDLE OpenDevice(const char* name) { return CreateFileA(name); }
bool ReadPort(HANDLE h, void* buffer, DWORD count, DWORD* done) {
    return ReadFile(h, buffer, count, done);
}
bool WritePort(HANDLE h, const void* data, DWORD count, DWORD* done) {
    return WriteFile(h, data, count, done);
}
void SetFlagWord(DCB& dcb, DWORD word) { dcb.Flags = word; }
#endif

// The whole state of the library: one port, the block and the time-outs read
// when it was opened. Zero until the first OpenCOM.
HANDLE g_port = INVALID_HANDLE_VALUE;
DCB g_dcb{};
COMMTIMEOUTS g_timeouts{};

SerlinkBool Result(bool ok) { return ok ? 1 : 0; }

// A caller's 32-bit value goes through a DWORD of the system's own type
// (unsigned long on Windows); the copy back changes no error code.
template <typename Call>
SerlinkBool ThroughDword(uint32_t* value, Call call) {
    DWORD system = *value;
    const bool ok = call(&system);
    *value = system;
    return Result(ok);
}

SerlinkBool Fail(ErrorCode code) {
    SetError(code);
    return 0;
}

bool HavePort() { return g_port != INVALID_HANDLE_VALUE; }

SerlinkBool ApplyLine(DWORD baudRate, unsigned char byteSize, unsigned char parity,
                      unsigned char stopBits, DWORD dtrControl, DWORD rtsControl) {
    if (!HavePort()) return Fail(kNoPortError);
    g_dcb.BaudRate = baudRate;
    g_dcb.ByteSize = byteSize;
    g_dcb.Parity = parity;
    g_dcb.StopBits = stopBits;
    // The flag word is replaced as a whole, so no flow control or parity
    // checking survives from the state read at open: fBinary, and DTR (bits
    // 4-5) and RTS (bits 12-13) as asked.
    SetFlagWord(g_dcb, 0x1u | (dtrControl << 4) | (rtsControl << 12));
    return Result(SetCommState(g_port, &g_dcb));
}

}  // namespace

extern "C" {

SerlinkBool SERLINK_CALL AccessCOM(const char* name) {
    if (name == nullptr) return Fail(kBadArgumentError);
    HANDLE probe = OpenDevice(name);
    if (probe == INVALID_HANDLE_VALUE) return 0;
    return Result(CloseHandle(probe));
}

SerlinkBool SERLINK_CALL OpenCOM(const char* name) {
    if (name == nullptr) return Fail(kBadArgumentError);
    // A port still held is left open, not closed: closing would drop its DTR
    // and RTS under a client that may still count on them. Clients close first.
    HANDLE opened = OpenDevice(name);
    // A failed open never costs the caller the port it holds.
    if (opened == INVALID_HANDLE_VALUE) return 0;
    DCB dcb{};
    COMMTIMEOUTS timeouts{};
    const bool stateRead = GetCommState(opened, &dcb);
    if (!stateRead || !GetCommTimeouts(opened, &timeouts)) {
        if (HavePort()) {
            // The one slot keeps the port held before; the new one is closed
            // rather than left locked with no handle to it.
            const ErrorCode reason = LastError();
            CloseHandle(opened);
            return Fail(reason);
        }
        // With nothing held, the port stays open as callers expect: CloseCOM
        // releases it.
        g_port = opened;
        if (stateRead) g_dcb = dcb;
        return 0;
    }
    g_port = opened;
    g_dcb = dcb;
    g_timeouts = timeouts;
    return 1;
}

SerlinkBool SERLINK_CALL CloseCOM(void) {
    if (!HavePort()) return Fail(kNoPortError);
    HANDLE port = g_port;
    // Marked closed even if the close reports an error: the handle is gone either way.
    g_port = INVALID_HANDLE_VALUE;
    return Result(CloseHandle(port));
}

SerlinkBool SERLINK_CALL SetCOM(uint32_t baudRate, unsigned char byteSize, unsigned char parity,
                                unsigned char stopBits) {
    return ApplyLine(baudRate, byteSize, parity, stopBits, DTR_CONTROL_DISABLE,
                     RTS_CONTROL_DISABLE);
}

SerlinkBool SERLINK_CALL SetModCOM(uint32_t baudRate, unsigned char byteSize, unsigned char parity,
                                   unsigned char stopBits, unsigned char dtrOn,
                                   unsigned char rtsOn) {
    return ApplyLine(baudRate, byteSize, parity, stopBits,
                     dtrOn ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE,
                     rtsOn ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
}

SerlinkBool SERLINK_CALL SetCOMTo(uint32_t readInterval, uint32_t readTotalMultiplier,
                                  uint32_t readTotalConstant, uint32_t writeTotalMultiplier,
                                  uint32_t writeTotalConstant) {
    if (!HavePort()) return Fail(kNoPortError);
    g_timeouts.ReadIntervalTimeout = readInterval;
    g_timeouts.ReadTotalTimeoutMultiplier = readTotalMultiplier;
    g_timeouts.ReadTotalTimeoutConstant = readTotalConstant;
    g_timeouts.WriteTotalTimeoutMultiplier = writeTotalMultiplier;
    g_timeouts.WriteTotalTimeoutConstant = writeTotalConstant;
    return Result(SetCommTimeouts(g_port, &g_timeouts));
}

SerlinkBool SERLINK_CALL SetCOMBuff(uint32_t inQueue, uint32_t outQueue) {
    if (!HavePort()) return Fail(kNoPortError);
    return Result(SetupComm(g_port, inQueue, outQueue));
}

SerlinkBool SERLINK_CALL EscFuncCOM(uint32_t function) {
    if (!HavePort()) return Fail(kNoPortError);
    return Result(EscapeCommFunction(g_port, function));
}

SerlinkBool SERLINK_CALL GetModem(uint32_t* status) {
    if (status == nullptr) return Fail(kBadArgumentError);
    if (!HavePort()) return Fail(kNoPortError);
    return ThroughDword(status, [](DWORD* v) { return GetCommModemStatus(g_port, v); });
}

SerlinkBool SERLINK_CALL PurgeCOM(void) {
    if (!HavePort()) return Fail(kNoPortError);
    return Result(PurgeComm(g_port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
}

SerlinkBool SERLINK_CALL FlushCOM(void) {
    if (!HavePort()) return Fail(kNoPortError);
    return Result(FlushFileBuffers(g_port));
}

SerlinkBool SERLINK_CALL TxByteCOM(unsigned char c) {
    if (!HavePort()) return Fail(kNoPortError);
    return Result(TransmitCommChar(g_port, static_cast<char>(c)));
}

SerlinkBool SERLINK_CALL TxDataCOM(const void* data, uint32_t count, uint32_t* written) {
    if (data == nullptr || written == nullptr) return Fail(kBadArgumentError);
    if (!HavePort()) return Fail(kNoPortError);
    return ThroughDword(written, [&](DWORD* v) { return WritePort(g_port, data, count, v); });
}

SerlinkBool SERLINK_CALL RxDataCOM(void* buffer, uint32_t count, uint32_t* read) {
    if (buffer == nullptr || read == nullptr) return Fail(kBadArgumentError);
    if (!HavePort()) return Fail(kNoPortError);
    return ThroughDword(read, [&](DWORD* v) { return ReadPort(g_port, buffer, count, v); });
}

SerlinkBool SERLINK_CALL ClrErrCOM(uint32_t* errors) {
    if (errors == nullptr) return Fail(kBadArgumentError);
    if (!HavePort()) return Fail(kNoPortError);
    return ThroughDword(errors, [](DWORD* v) { return ClearCommError(g_port, v, nullptr); });
}

}  // extern "C"
