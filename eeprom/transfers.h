// The four operations on a chip: probe, and the whole-chip read, write and
// compare that walk every cell from 0 up, showing each cell in the action
// line and the progress bar. Writes go a page per transaction and reads set
// the address once per block, or one transaction per cell in byte mode; a
// write is read back and checked. They say what came of it through their view
// and never open a window themselves.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "i2c_transport.h"

namespace eeprog {

// What an operation shows while it runs; the session's relay to its view is
// one. The bus's transport's failures come through the same view (showError).
class TransferView : public BusView {
public:
    virtual void LED_ON() = 0;
    virtual void LED_OFF() = 0;
    virtual void startProgress(int maximum) = 0;  // position 0
    // `cells` steps on; the bar shows them at the next repaint.
    virtual void stepProgress(int cells) = 0;
    virtual void resetProgress() = 0;  // back to position 0
    virtual void showAction(const QString& text) = 0;
    // Show what has changed since the last paint (the action line, the
    // progress bar); the operation calls it at the pacer's intervals and for
    // its last cell.
    virtual void repaintChanged() = 0;
    virtual void repaintWhole() = 0;
    virtual void rebuildHexView() = 0;  // VisibleArray
    // An outcome for the user to acknowledge that is no failure.
    virtual void showResult(const QString& text, const QString& caption) = 0;
    // True once the user has asked the running operation to stop.
    virtual bool stopRequested() = 0;
    // A question whose Yes may do harm: true only when the user says Yes.
    virtual bool askYesNo(const QString& text, const QString& caption) = 0;
};

// Says when the window is due for a repaint: a long read shows its progress
// without spending more time drawing than talking to the chip.
class RepaintPacer {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kInterval{40};

    explicit RepaintPacer(Clock clock = &std::chrono::steady_clock::now);
    // True for the first cell and then whenever kInterval has passed since it last said so.
    bool due();

private:
    Clock clock_;
    std::chrono::steady_clock::time_point last_{};
    bool first_ = true;
};

struct ChipGeometry {
    std::uint16_t LastAddr;
    int AddrBytes;
    std::uint16_t PageSize;
};

// Pages and blocks, or one transaction per cell for a chip whose page is
// smaller than the catalogue says.
enum class TransferMode { Pages, Bytes };

// How many differences a compare lists by address.
inline constexpr int kListedDifferences = 16;

// How an operation ended, for whoever started it to act on (a command line's
// exit status); the user has been told already, through the view.
struct TransferOutcome {
    enum class Kind {
        Done,      // every cell done, and a compare or the check found them equal
        Differs,   // the chip holds other bytes than the buffer in `differences` cells
        Failed,    // the bus, the chip or the adapter failed
        Stopped,   // stopped on request before cell `at`
        NoAnswer,  // a probe nobody acknowledged
        Refused,   // a write kept back before anything was sent
    };
    Kind kind = Kind::Done;
    std::uint32_t differences = 0;  // also those found before a stop
    std::uint32_t at = 0;           // the first cell a stopped operation left undone

    friend bool operator==(const TransferOutcome&, const TransferOutcome&) = default;
};

// Whether a write reads the chip back against the buffer after writing it.
enum class Verify { ReadBack, Skip };

// Done when a device acknowledged A0H, NoAnswer otherwise: a bus that failed
// on the way has said so first.
TransferOutcome ProbeChip(I2cTransport& bus, TransferView& view);
// Each returns when the operation has ended, one way or another.
TransferOutcome ReadChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                         std::vector<std::uint8_t>& DumpBuf, TransferView& view);
// Writes, then (unless told to skip it) reads back and compares.
TransferOutcome WriteChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                          const std::vector<std::uint8_t>& DumpBuf, TransferView& view,
                          Verify verify = Verify::ReadBack);
TransferOutcome CompareChip(I2cTransport& bus, const ChipGeometry& chip, TransferMode mode,
                            const std::vector<std::uint8_t>& DumpBuf, TransferView& view);

}  // namespace eeprog
