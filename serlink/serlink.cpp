// Each export is one comm call on the process's single port. Failures come
// back as 0 with the code in errno, which the serial layer sets on the
// failing call; nothing after that call may touch errno before returning.
#include "serlink.h"

#include <cerrno>

#include "serial.h"

namespace {

// The whole state of the library: one port, the block and the time-outs read
// when it was opened. Zero until the first OpenCOM.
serial::HANDLE g_port = serial::INVALID_HANDLE_VALUE;
serial::DCB g_dcb{};
serial::COMMTIMEOUTS g_timeouts{};

SerlinkBool Result(bool ok) { return ok ? 1 : 0; }

SerlinkBool Fail(int code) {
    errno = code;
    return 0;
}

// The layer would refuse a null handle too, but with its own code; EBADF is
// what a caller of a closed descriptor expects.
bool HavePort() { return g_port != serial::INVALID_HANDLE_VALUE; }

SerlinkBool ApplyLine(serial::DWORD baudRate, unsigned char byteSize, unsigned char parity,
                      unsigned char stopBits, serial::DWORD dtrControl, serial::DWORD rtsControl) {
    if (!HavePort()) return Fail(EBADF);
    g_dcb.BaudRate = baudRate;
    g_dcb.ByteSize = byteSize;
    g_dcb.Parity = parity;
    g_dcb.StopBits = stopBits;
    // The flag word is replaced as a whole, so no flow control or parity
    // checking survives from the state read at open.
    g_dcb.Flags = 0;
    serial::DcbSet(g_dcb, serial::DcbFlag::fBinary, 1);
    serial::DcbSet(g_dcb, serial::DcbFlag::fDtrControl, dtrControl);
    serial::DcbSet(g_dcb, serial::DcbFlag::fRtsControl, rtsControl);
    return Result(serial::SetCommState(g_port, &g_dcb));
}

}  // namespace

extern "C" {

SerlinkBool SERLINK_CALL AccessCOM(const char* name) {
    if (name == nullptr) return Fail(EINVAL);
    serial::HANDLE probe = serial::CreateFileA(name);
    if (probe == serial::INVALID_HANDLE_VALUE) return 0;
    return Result(serial::CloseHandle(probe));
}

SerlinkBool SERLINK_CALL OpenCOM(const char* name) {
    if (name == nullptr) return Fail(EINVAL);
    // A port still held is left open, not closed: closing would drop its DTR
    // and RTS under a client that may still count on them. Clients close first.
    serial::HANDLE opened = serial::CreateFileA(name);
    // A failed open never costs the caller the port it holds.
    if (opened == serial::INVALID_HANDLE_VALUE) return 0;
    serial::DCB dcb{};
    serial::COMMTIMEOUTS timeouts{};
    const bool stateRead = serial::GetCommState(opened, &dcb);
    if (!stateRead || !serial::GetCommTimeouts(opened, &timeouts)) {
        if (HavePort()) {
            // The one slot keeps the port held before; the new one is closed
            // rather than left locked with no handle to it.
            const int reason = errno;
            serial::CloseHandle(opened);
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
    if (!HavePort()) return Fail(EBADF);
    serial::HANDLE port = g_port;
    // Marked closed even if the close reports an error: the handle is gone either way.
    g_port = serial::INVALID_HANDLE_VALUE;
    return Result(serial::CloseHandle(port));
}

SerlinkBool SERLINK_CALL SetCOM(uint32_t baudRate, unsigned char byteSize, unsigned char parity,
                                unsigned char stopBits) {
    return ApplyLine(baudRate, byteSize, parity, stopBits, serial::DTR_CONTROL_DISABLE,
                     serial::RTS_CONTROL_DISABLE);
}

SerlinkBool SERLINK_CALL SetModCOM(uint32_t baudRate, unsigned char byteSize, unsigned char parity,
                                   unsigned char stopBits, unsigned char dtrOn,
                                   unsigned char rtsOn) {
    return ApplyLine(baudRate, byteSize, parity, stopBits,
                     dtrOn ? serial::DTR_CONTROL_ENABLE : serial::DTR_CONTROL_DISABLE,
                     rtsOn ? serial::RTS_CONTROL_ENABLE : serial::RTS_CONTROL_DISABLE);
}

SerlinkBool SERLINK_CALL SetCOMTo(uint32_t readInterval, uint32_t readTotalMultiplier,
                                  uint32_t readTotalConstant, uint32_t writeTotalMultiplier,
                                  uint32_t writeTotalConstant) {
    if (!HavePort()) return Fail(EBADF);
    g_timeouts.ReadIntervalTimeout = readInterval;
    g_timeouts.ReadTotalTimeoutMultiplier = readTotalMultiplier;
    g_timeouts.ReadTotalTimeoutConstant = readTotalConstant;
    g_timeouts.WriteTotalTimeoutMultiplier = writeTotalMultiplier;
    g_timeouts.WriteTotalTimeoutConstant = writeTotalConstant;
    return Result(serial::SetCommTimeouts(g_port, &g_timeouts));
}

SerlinkBool SERLINK_CALL SetCOMBuff(uint32_t inQueue, uint32_t outQueue) {
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::SetupComm(g_port, inQueue, outQueue));
}

SerlinkBool SERLINK_CALL EscFuncCOM(uint32_t function) {
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::EscapeCommFunction(g_port, function));
}

SerlinkBool SERLINK_CALL GetModem(uint32_t* status) {
    if (status == nullptr) return Fail(EINVAL);
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::GetCommModemStatus(g_port, status));
}

SerlinkBool SERLINK_CALL PurgeCOM(void) {
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::PurgeComm(g_port, serial::kPurgeAll));
}

SerlinkBool SERLINK_CALL FlushCOM(void) {
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::FlushFileBuffers(g_port));
}

SerlinkBool SERLINK_CALL TxByteCOM(unsigned char c) {
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::TransmitCommChar(g_port, static_cast<char>(c)));
}

SerlinkBool SERLINK_CALL TxDataCOM(const void* data, uint32_t count, uint32_t* written) {
    if (data == nullptr || written == nullptr) return Fail(EINVAL);
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::WriteFile(g_port, data, count, written));
}

SerlinkBool SERLINK_CALL RxDataCOM(void* buffer, uint32_t count, uint32_t* read) {
    if (buffer == nullptr || read == nullptr) return Fail(EINVAL);
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::ReadFile(g_port, buffer, count, read));
}

SerlinkBool SERLINK_CALL ClrErrCOM(uint32_t* errors) {
    if (errors == nullptr) return Fail(EINVAL);
    if (!HavePort()) return Fail(EBADF);
    return Result(serial::ClearCommError(g_port, errors, nullptr));
}

}  // extern "C"
