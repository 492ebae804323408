// A line layer for tests: modem lines, break, driver error counters, a
// low-latency mode and refused opens that a pseudo-terminal (or root) cannot
// show, and a driver that takes or swaps the line settings it is given.
// Outputs (DTR, RTS, break) and settings are kept per descriptor; inputs
// (CTS, DSR, RING, RLSD), counters and the low-latency mode are set by the
// test and seen on every descriptor. The driver
// moves DTR and RTS as Linux drivers do: up at open unless the line's stored
// speed is 0, down when the speed goes to 0, up again when it leaves 0. Safe
// to use from several threads.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "line_layer.h"

namespace serial {

class FakeLineLayer : public LineLayer {
public:
    enum class Call {
        Open,
        GetModemBits,
        SetModemBits,
        SetBreak,
        GetCounters,
        PendingOutput,
        LowLatency
    };
    // Who moved a line: the program, or the driver at open or on a speed
    // change to or from 0.
    enum class Cause { Program, Open, Speed };
    // One change of an output, in the order they came.
    struct Change {
        int fd;
        int bits;  // TIOCM_* bits, or 0 for a break change
        bool on;
        bool isBreak;
        Cause cause;
    };

    // The real open, unless told to fail (failWith(Call::Open, EACCES)).
    int openDevice(const char* path, int flags) override;
    bool getModemBits(int fd, int* bits) override;
    bool setModemBits(int fd, int bits, bool on) override;
    bool setBreak(int fd, bool on) override;
    bool getCounters(int fd, Counters* counters) override;
    bool pendingOutput(int fd, int* count) override;
    bool discardOutput(int fd) override;
    bool readSettings(int fd, LineSettings* held) override;
    bool settingsTaken(int fd, const LineSettings& asked, LineSettings* held) override;
    void opened(int fd) override;
    bool hasModemLines(int fd) override;
    // Kept for the line, as a driver keeps it between opens.
    bool setLowLatency(int fd, bool on, bool* wasOn) override;

    // TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CAR as the far end drives them;
    // each line that changes counts one transition.
    void setInputs(int bits);
    // The lines go to the other level and back at once: two transitions that
    // no sampling of the levels can see.
    void pulse(int bits);
    // Sets the error counters; the transition counters stay the fake's own.
    void setCounters(const Counters& counters);
    // Output held on the line (as flow control would hold it) until discarded.
    void setPendingOutput(int count);
    int discards() const;
    // Whether the driver keeps counters at all (it does unless told otherwise).
    void setCountersAvailable(bool available);
    // What the driver makes of the settings it is given. Unless told, it takes
    // them as they come, parity and data bits included, which a pty drops; a
    // driver that cannot do something puts what it can do in its place. Speed 0
    // is no rate but the hang-up, and never reaches it. A descriptor starts
    // from what the line itself holds.
    void setDriver(std::function<void(LineSettings&)> takes);
    // The line's low-latency mode, as the port or whoever had the line before left it.
    bool lowLatency() const;
    void setLowLatencyHeld(bool on);
    // Makes every later call of that kind fail with err (0 makes it work again).
    void failWith(Call call, int err);

    // TIOCM_DTR | TIOCM_RTS as raised on fd; both up for a descriptor opened
    // before the fake went in.
    int outputs(int fd) const;
    bool breakOn(int fd) const;
    std::vector<Change> changes() const;
    // Runs after each output change, outside the fake's lock (so it may read the fake).
    void setObserver(std::function<void(const Change&)> observer);

private:
    bool failing(Call call) const;  // with mutex_ held; sets errno
    void record(const Change& change);

    mutable std::mutex mutex_;
    int inputs_ = 0;
    Counters counters_;
    int pendingOutput_ = 0;
    int discards_ = 0;
    bool countersAvailable_ = true;
    bool lowLatency_ = false;
    std::map<Call, int> failures_;
    std::map<int, int> outputs_;
    std::map<int, bool> breaks_;
    std::map<int, LineSettings> settings_;
    std::function<void(LineSettings&)> driver_;
    std::vector<Change> changes_;
    std::function<void(const Change&)> observer_;
};

// Installs a FakeLineLayer for its lifetime and puts the real layer back after.
class ScopedFakeLineLayer {
public:
    ScopedFakeLineLayer() { SetLineLayerForTesting(fake_); }
    ~ScopedFakeLineLayer() { SetLineLayerForTesting(nullptr); }
    ScopedFakeLineLayer(const ScopedFakeLineLayer&) = delete;
    ScopedFakeLineLayer& operator=(const ScopedFakeLineLayer&) = delete;

    FakeLineLayer& fake() { return *fake_; }
    FakeLineLayer* operator->() { return fake_.get(); }

private:
    // Shared with the ports opened on it, which may close after this goes.
    std::shared_ptr<FakeLineLayer> fake_ = std::make_shared<FakeLineLayer>();
};

}  // namespace serial
