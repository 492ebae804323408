// What the serial sources share among themselves and nobody else: the port
// record behind a HANDLE, the failure helpers that keep the last error and
// errno in step, and the termios speed calls that need the kernel's headers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "line_input.h"
#include "line_layer.h"
#include "serial.h"

namespace serial::detail {

struct PortState {
    DCB dcb{};  // last DCB given to SetCommState (or the defaults)
    COMMTIMEOUTS timeouts{};
    DWORD inQueue = 0, outQueue = 0;  // 0: never set
    LineLayer::Counters baseline{};   // driver counters at the last ClearCommError
    bool haveBaseline = false;
    MarkedInputDecoder decoder;  // parity marks, when fErrorChar asks for them
    // What WaitCommEvent reports changes against.
    DWORD eventMask = 0;
    LineLayer::Counters lineBaseline{};
    bool haveLineBaseline = false;
    DWORD modemBaseline = 0;
    DWORD rxBaseline = 0;  // bytes waiting when the last wait returned
    std::uint64_t rxTakenBaseline = 0, rxPurgesBaseline = 0;
    // Transfers blocked in poll right now, and whether the wake descriptor
    // has been signalled for them.
    int blocked = 0;
    bool woken = false;
};

}  // namespace serial::detail

namespace serial {

struct Port {
    int fd = -1;
    // The line beneath fd, chosen by the port's name when it opened and kept
    // for its life.
    std::shared_ptr<LineLayer> lines;
    // Signalled when a close or an abort-purge must end transfers blocked in
    // poll on another thread.
    int wakeFd = -1;
    bool exclusive = false;         // this handle set TIOCEXCL and must clear it
    bool lowLatencyToUndo = false;  // this handle turned the driver's low latency on
    std::atomic<bool> closed{false};
    std::atomic<std::uint32_t> rxAborts{0}, txAborts{0};
    // Bytes the program has taken off the input queue, and purges of it: a
    // wait for received bytes tells new ones from old ones by them.
    std::atomic<std::uint64_t> rxTaken{0}, rxPurges{0};
    // Bytes written since the output queue was last seen empty: what a drain
    // may wait for. A driver's own count can be whole USB buffers of a
    // device that stopped reading.
    std::atomic<std::uint64_t> txSinceEmpty{0};
    std::mutex mutex;  // guards state; never held across a blocking wait
    detail::PortState state;
    ~Port();
};

}  // namespace serial

namespace serial::detail {

// Records a failure: code and errno become `code`, the detail is kept for
// LastErrorText. Always returns false, so callers write `return Fail(...)`.
bool Fail(int code, std::string detail = {});
// What the last failure on this thread knew beyond its code.
const std::string& LastDetail();
// Fail for the last system call's errno.
bool FailErrno(std::string detail = {});

// Marks a transfer as blocked for as long as it lives, so that a wake meant
// for it is not cleared before it has seen it.
class BlockedTransfer {
public:
    explicit BlockedTransfer(Port& port);
    ~BlockedTransfer();
    BlockedTransfer(const BlockedTransfer&) = delete;
    BlockedTransfer& operator=(const BlockedTransfer&) = delete;

private:
    Port& port_;
};
// Wakes every transfer blocked on the port (after the caller has changed
// what they check on waking).
void WakeBlocked(Port& port);

// The live port behind a handle, or null.
std::shared_ptr<Port> Find(HANDLE h);
// The live port behind a handle (kept alive for the call), or null after
// recording EBADF.
std::shared_ptr<Port> Acquire(HANDLE h);
HANDLE Register(std::shared_ptr<Port> port);
std::shared_ptr<Port> Unregister(HANDLE h);

// A line just opened: its descriptor and the layer that serves it.
struct OpenedLine {
    int fd = -1;
    std::shared_ptr<LineLayer> lines;
};
// Opens the line a port name names; false after recording the failure.
using LineBackend = std::function<bool(const std::string& name, OpenedLine* line)>;
// The layer installed for local lines (the real one, or a test's) when a port opens.
std::shared_ptr<LineLayer> InstalledLines();

// Line speed in bit/s as the driver holds it, arbitrary rates included.
bool ReadLineSpeed(int fd, DWORD* baud);
// Any rate, through the kernel's "other baud" setting.
bool WriteArbitrarySpeed(int fd, DWORD baud);
// The line's speed and framing as the driver holds them, read from the line
// itself: what the real line layer reports, and a fake's starting point.
bool ReadLineSettings(int fd, LineLayer::LineSettings* held);

// TIOCM_* line bits as MS_* modem status bits.
DWORD ModemStatusBits(int tiocmBits);

// Driver counters that moved between two readings, as CE_ flags.
DWORD ErrorFlags(const LineLayer::Counters& before, const LineLayer::Counters& now);

}  // namespace serial::detail
