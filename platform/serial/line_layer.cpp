// The real line layer: modem lines, break and error counters through ioctls,
// and the line's settings read back as the driver keeps them.
// A pseudo-terminal has no modem lines; there they read as off and setting
// them does nothing, so the same program runs against a pty and a real port.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <memory>
#include <mutex>
#include <cerrno>

#include "port_internal.h"

namespace serial {
namespace {

// The driver has no such line or counter at all (a pty): not a failure of the port.
bool DriverLacksIt(int err) { return err == ENOTTY || err == EINVAL; }

class IoctlLineLayer final : public LineLayer {
public:
    int openDevice(const char* path, int flags) override { return ::open(path, flags); }
    bool getModemBits(int fd, int* bits) override {
        if (ioctl(fd, TIOCMGET, bits) == 0) return true;
        if (!DriverLacksIt(errno)) return false;
        *bits = 0;
        return true;
    }
    bool setModemBits(int fd, int bits, bool on) override {
        if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
        return DriverLacksIt(errno);
    }
    bool setBreak(int fd, bool on) override {
        if (ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0) return true;
        return DriverLacksIt(errno);
    }
    bool getCounters(int fd, Counters* counters) override {
        serial_icounter_struct ic{};
        if (ioctl(fd, TIOCGICOUNT, &ic) != 0) return false;
        counters->frame = ic.frame;
        counters->overrun = ic.overrun;
        counters->parity = ic.parity;
        counters->brk = ic.brk;
        counters->bufOverrun = ic.buf_overrun;
        counters->cts = ic.cts;
        counters->dsr = ic.dsr;
        counters->rng = ic.rng;
        counters->dcd = ic.dcd;
        return true;
    }
    bool pendingOutput(int fd, int* count) override {
        if (ioctl(fd, TIOCOUTQ, count) != 0) {
            if (!DriverLacksIt(errno)) return false;
            *count = 0;
        }
        // A UART takes a short write into its FIFO at once, where the queue
        // count no longer sees it: its transmitter says when the last stop
        // bit has gone. Drivers that cannot tell are taken at their count.
        unsigned lsr = 0;
        if (*count == 0 && ioctl(fd, TIOCSERGETLSR, &lsr) == 0 && !(lsr & TIOCSER_TEMT)) *count = 1;
        return true;
    }
    bool discardOutput(int fd) override { return tcflush(fd, TCOFLUSH) == 0; }
    bool readSettings(int fd, LineSettings* held) override {
        return detail::ReadLineSettings(fd, held);
    }
    bool settingsTaken(int fd, const LineSettings& /*asked*/, LineSettings* held) override {
        return detail::ReadLineSettings(fd, held);
    }
    void opened(int /*fd*/) override {}
    bool hasModemLines(int fd) override {
        int bits = 0;
        return ioctl(fd, TIOCMGET, &bits) == 0;
    }
    // Only the one flag changes: the rest goes back as the driver gave it, so
    // no privilege is needed.
    bool setLowLatency(int fd, bool on, bool* wasOn) override {
        serial_struct s{};
        if (ioctl(fd, TIOCGSERIAL, &s) != 0) return false;
        const bool was = (s.flags & ASYNC_LOW_LATENCY) != 0;
        *wasOn = was;
        if (was == on) return true;
        s.flags ^= ASYNC_LOW_LATENCY;
        return ioctl(fd, TIOCSSERIAL, &s) == 0;
    }
};

// The real layer lives for good; ports share it without owning it.
std::shared_ptr<LineLayer> RealLayer() {
    static IoctlLineLayer layer;
    return std::shared_ptr<LineLayer>(std::shared_ptr<LineLayer>(), &layer);
}

// Looked at only when a port opens: the ports' own calls take no lock.
std::mutex gLayerMutex;
std::shared_ptr<LineLayer>& Installed() {
    static auto* layer = new std::shared_ptr<LineLayer>(RealLayer());
    return *layer;
}

}  // namespace

void SetLineLayerForTesting(std::shared_ptr<LineLayer> layer) {
    std::lock_guard lock(gLayerMutex);
    Installed() = layer ? std::move(layer) : RealLayer();
}

namespace detail {

std::shared_ptr<LineLayer> InstalledLines() {
    std::lock_guard lock(gLayerMutex);
    return Installed();
}

DWORD ModemStatusBits(int bits) {
    DWORD s = 0;
    if (bits & TIOCM_CTS) s |= MS_CTS_ON;
    if (bits & TIOCM_DSR) s |= MS_DSR_ON;
    if (bits & TIOCM_RNG) s |= MS_RING_ON;
    if (bits & TIOCM_CAR) s |= MS_RLSD_ON;
    return s;
}

DWORD ErrorFlags(const LineLayer::Counters& before, const LineLayer::Counters& now) {
    DWORD flags = 0;
    if (now.frame != before.frame) flags |= CE_FRAME;
    if (now.overrun != before.overrun) flags |= CE_OVERRUN;
    if (now.parity != before.parity) flags |= CE_RXPARITY;
    if (now.brk != before.brk) flags |= CE_BREAK;
    if (now.bufOverrun != before.bufOverrun) flags |= CE_RXOVER;
    return flags;
}

}  // namespace detail
}  // namespace serial
