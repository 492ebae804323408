/* Serlink: one serial port per process as fifteen plain C functions.
 *
 * Every function returns 1 on success and 0 on failure. After a 0 the
 * reason is in errno (GetLastError() on Windows), set by the call that failed
 * and left alone until the return: read it straight away, e.g. with
 * strerror(errno), before any other call that may change it.
 *
 * A null pointer argument fails with EINVAL (Windows: ERROR_INVALID_PARAMETER)
 * and changes nothing. While no port is open every function except AccessCOM
 * and OpenCOM fails with EBADF (Windows: ERROR_INVALID_HANDLE).
 *
 * Usual order: AccessCOM (optional probe) -> OpenCOM -> SetCOMBuff (optional)
 * -> SetCOM or SetModCOM -> SetCOMTo -> any mix of the transfer and line
 * calls -> CloseCOM.
 *
 * The library keeps one port, one device-control block and one time-out
 * record for the whole process and takes no locks: a client that calls from
 * several threads serialises its calls itself.
 *
 * Port names: a name starting with '/' is a device path; "COMn" (any case,
 * also "\\.\COMn") is the device in the environment variable BRINGUP_COMn
 * when set, else /dev/ttyS{n-1}. On Windows the name goes to the system
 * unchanged ("\\.\COM10" and up for ports above COM9).
 *
 * The number in front of each function is its export ordinal (serlink.def).
 */
#ifndef SERLINK_H
#define SERLINK_H

#include <stdint.h>

/* The Windows system calling convention where the platform has one; callers
 * built against the original module push their arguments that way. */
#if defined(_WIN32)
#define SERLINK_CALL __stdcall
#elif defined(__i386__) && defined(__GNUC__)
#define SERLINK_CALL __attribute__((stdcall))
#else
#define SERLINK_CALL
#endif

#if defined(_WIN32)
#if defined(SERLINK_BUILDING)
#define SERLINK_API /* exported by ordinal through serlink.def */
#else
#define SERLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define SERLINK_API __attribute__((visibility("default")))
#else
#define SERLINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 8-bit boolean result: 1 success, 0 failure. */
typedef unsigned char SerlinkBool;

/* EscFuncCOM codes (the Windows EscapeCommFunction ones). */
#define SERLINK_SETXOFF 1u  /* act as if XOFF was received */
#define SERLINK_SETXON 2u   /* act as if XON was received */
#define SERLINK_SETRTS 3u   /* raise RTS */
#define SERLINK_CLRRTS 4u   /* drop RTS */
#define SERLINK_SETDTR 5u   /* raise DTR */
#define SERLINK_CLRDTR 6u   /* drop DTR */
#define SERLINK_SETBREAK 8u /* start a break */
#define SERLINK_CLRBREAK 9u /* end the break */

/* GetModem status bits (the Windows MS_ ones). */
#define SERLINK_MS_CTS_ON 0x10u
#define SERLINK_MS_DSR_ON 0x20u
#define SERLINK_MS_RING_ON 0x40u
#define SERLINK_MS_RLSD_ON 0x80u

/* ClrErrCOM error flags (the Windows CE_ ones). */
#define SERLINK_CE_RXOVER 0x01u   /* input queue overflow */
#define SERLINK_CE_OVERRUN 0x02u  /* character lost by the hardware */
#define SERLINK_CE_RXPARITY 0x04u /* parity error */
#define SERLINK_CE_FRAME 0x08u    /* framing error */
#define SERLINK_CE_BREAK 0x10u    /* break received */

/* SetCOM / SetModCOM parity and stop-bit codes (the Windows ones). They are
 * passed on unchecked; the line refuses what it cannot do (1.5 stop bits,
 * fewer than 5 data bits) and the call returns 0. */
#define SERLINK_NOPARITY 0u
#define SERLINK_ODDPARITY 1u
#define SERLINK_EVENPARITY 2u
#define SERLINK_MARKPARITY 3u
#define SERLINK_SPACEPARITY 4u
#define SERLINK_ONESTOPBIT 0u
#define SERLINK_ONE5STOPBITS 1u
#define SERLINK_TWOSTOPBITS 2u

/* 15: 1 if the device can be opened now (exists and nobody holds it); it is
 * closed again at once and the process's open port is not touched. */
SERLINK_API SerlinkBool SERLINK_CALL AccessCOM(const char* name);

/* 14: opens the device exclusively and reads its state and time-outs into the
 * library's records. Over an open port it takes the new handle without
 * closing the former one (which stays held until the process ends): close
 * first. If the device opens but its state or time-outs cannot be read, the
 * result is 0 and the port stays open: CloseCOM closes it. A failed open over
 * an open port leaves that port as the one the library holds (the new device
 * is closed again). */
SERLINK_API SerlinkBool SERLINK_CALL OpenCOM(const char* name);

/* 13: closes the port; later calls fail until the next OpenCOM. */
SERLINK_API SerlinkBool SERLINK_CALL CloseCOM(void);

/* 12: baud rate, data bits, parity, stop bits; every flag off except binary
 * mode (no flow control, DTR and RTS disabled). */
SERLINK_API SerlinkBool SERLINK_CALL SetCOM(uint32_t baudRate, unsigned char byteSize,
                                            unsigned char parity, unsigned char stopBits);

/* 11: as SetCOM, and DTR / RTS enabled (raised) when dtrOn / rtsOn is non-zero. */
SERLINK_API SerlinkBool SERLINK_CALL SetModCOM(uint32_t baudRate, unsigned char byteSize,
                                               unsigned char parity, unsigned char stopBits,
                                               unsigned char dtrOn, unsigned char rtsOn);

/* 10: the five time-outs in milliseconds, with the Windows read and write
 * rules (readInterval 0xFFFFFFFF with both read totals 0: return at once). */
SERLINK_API SerlinkBool SERLINK_CALL SetCOMTo(uint32_t readInterval, uint32_t readTotalMultiplier,
                                              uint32_t readTotalConstant,
                                              uint32_t writeTotalMultiplier,
                                              uint32_t writeTotalConstant);

/* 9: input and output queue sizes in bytes. */
SERLINK_API SerlinkBool SERLINK_CALL SetCOMBuff(uint32_t inQueue, uint32_t outQueue);

/* 8: one of the SERLINK_SET... / SERLINK_CLR... codes above. */
SERLINK_API SerlinkBool SERLINK_CALL EscFuncCOM(uint32_t function);

/* 7: the SERLINK_MS_ bits of the modem lines into *status. A pseudo-terminal
 * has no modem lines: all read as off. */
SERLINK_API SerlinkBool SERLINK_CALL GetModem(uint32_t* status);

/* 6: drops pending input and output, ends pending transfers. */
SERLINK_API SerlinkBool SERLINK_CALL PurgeCOM(void);

/* 5: waits until the output has been sent. */
SERLINK_API SerlinkBool SERLINK_CALL FlushCOM(void);

/* 4: sends one byte. It queues behind output already pending, as a write
 * does (Linux has no way to send ahead of it), within the write time-outs;
 * a byte that finds no room in time fails with EAGAIN. */
SERLINK_API SerlinkBool SERLINK_CALL TxByteCOM(unsigned char c);

/* 3: writes count bytes, blocking within the write time-outs; *written says
 * how many went out (a time-out is not a failure). */
SERLINK_API SerlinkBool SERLINK_CALL TxDataCOM(const void* data, uint32_t count, uint32_t* written);

/* 2: reads up to count bytes, blocking within the read time-outs; *read says
 * how many came (a time-out is not a failure). */
SERLINK_API SerlinkBool SERLINK_CALL RxDataCOM(void* buffer, uint32_t count, uint32_t* read);

/* 1: the SERLINK_CE_ flags gathered since the last call into *errors, and
 * clears them. */
SERLINK_API SerlinkBool SERLINK_CALL ClrErrCOM(uint32_t* errors);

#ifdef __cplusplus
}
#endif

#endif /* SERLINK_H */
