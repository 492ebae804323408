// The serial layer's seam to the line beneath a port: modem lines, break,
// driver counters and the settings a driver took. Each port is given its
// layer when it opens and keeps it for its life; programs never see this.
#pragma once

#include <cerrno>
#include <memory>

#include "serial.h"

namespace serial {

// Modem lines and line faults. The real layer uses ioctls on the descriptor;
// tests install a fake to show what a pseudo-terminal cannot.
class LineLayer {
public:
    virtual ~LineLayer() = default;
    // open(2) of the port's device; -1 with errno on failure. Here so that a
    // test can have an open refused for want of access, which root never meets.
    virtual int openDevice(const char* path, int flags) = 0;
    // TIOCM_* bits of the lines; false with errno on failure.
    virtual bool getModemBits(int fd, int* bits) = 0;
    virtual bool setModemBits(int fd, int bits, bool on) = 0;
    virtual bool setBreak(int fd, bool on) = 0;
    // The driver's counters (TIOCGICOUNT): line errors, and transitions of
    // the input lines, which catch a pulse however short. False when the
    // driver keeps none.
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
        int cts = 0, dsr = 0, rng = 0, dcd = 0;
    };
    virtual bool getCounters(int fd, Counters* counters) = 0;
    // Bytes written but not yet on the wire (a transmitter still sending
    // counts as one); 0 where the driver cannot tell.
    virtual bool pendingOutput(int fd, int* count) = 0;
    // Throws away what pendingOutput counts.
    virtual bool discardOutput(int fd) = 0;

    // A line's speed and framing as its driver holds them.
    struct LineSettings {
        DWORD baud = 0;  // bit/s
        BYTE byteSize = 8;
        BYTE parity = NOPARITY;
        BYTE stopBits = ONESTOPBIT;
        bool rtsCtsFlow = false;  // CRTSCTS
        bool xonOutput = false;   // IXON: an XOFF from the far end holds output
        bool xonInput = false;    // IXOFF: an XOFF goes out when input fills up
    };
    // What the driver holds now.
    virtual bool readSettings(int fd, LineSettings* held) = 0;
    // What the driver took of the settings just written to the line. tcsetattr
    // succeeds when any part of a change was taken, and drivers put what they
    // can do in place of what they cannot, so only this tells. The real layer
    // reads the line back; a fake decides here what its driver made of `asked`.
    virtual bool settingsTaken(int fd, const LineSettings& asked, LineSettings* held) = 0;
    // The port on fd has closed it.
    virtual void closed(int /*fd*/) {}
    // A port has just been opened on fd; what was kept for an earlier
    // descriptor of that number is gone. Linux has raised DTR and RTS unless
    // the line's stored speed is 0.
    virtual void opened(int fd) = 0;
    // Whether the line has modem lines at all (a pty has none).
    virtual bool hasModemLines(int fd) = 0;
    // The driver's low-latency mode: received bytes go up at once instead of
    // waiting for the adapter's timer (an FTDI adapter's 16 ms becomes 1 ms).
    // Turns it on or off; *wasOn says how the driver had it. False with errno
    // where the driver refuses or has no such mode (a pty, a remote line).
    virtual bool setLowLatency(int /*fd*/, bool /*on*/, bool* /*wasOn*/) {
        errno = ENOTTY;
        return false;
    }
    // A purge has dropped what the port held on the way in or out; a line
    // with queues beyond the descriptor drops those too.
    virtual void purged(int /*fd*/, bool /*input*/, bool /*output*/) {}
    // The program has chosen the events it waits for; a line whose modem
    // lines are reported to it asks for the reports here.
    virtual void eventMaskSet(int /*fd*/, DWORD /*mask*/) {}
};
// Installs a line layer for the local ports opened from now on (nullptr
// restores the real one). A port keeps the layer it opened with, alive, until
// it closes, whenever its test lets go of the layer. Test use only.
void SetLineLayerForTesting(std::shared_ptr<LineLayer> layer);

}  // namespace serial
