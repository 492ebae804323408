// The four operations on a chip: probe, and the whole-chip read, write and
// compare that walk every cell from 0 up, one bus transaction per cell,
// showing each cell in the action line and the progress bar. They say what
// came of it through their view and never open a window themselves.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "lib_i2c.h"

namespace eeprog {

// What an operation shows while it runs; the main window is one. The bus's
// failures come through the same view (showError).
class TransferView : public BusView {
public:
    virtual void LED_ON() = 0;
    virtual void LED_OFF() = 0;
    virtual void startProgress(int maximum) = 0;  // position 0
    // One step on; the bar shows it at the next repaint.
    virtual void stepProgress() = 0;
    virtual void resetProgress() = 0;  // back to position 0
    virtual void showAction(const QString& text) = 0;
    // Paint at once, handling nothing else: what has changed since the last
    // paint (the action line, the progress bar), or every control.
    virtual void repaintChanged() = 0;
    virtual void repaintWhole() = 0;
    virtual void rebuildHexView() = 0;  // VisibleArray
    // An outcome for the user to acknowledge that is no failure.
    virtual void showResult(const QString& text, const QString& caption) = 0;
    // A difference the user decides on: true goes on, false stops the operation.
    virtual bool askGoOn(const QString& text, const QString& caption) = 0;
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
};

void ProbeChip(I2cBus& bus, TransferView& view);
// Each returns when the operation has ended, one way or another.
void ReadChip(I2cBus& bus, const ChipGeometry& chip, std::vector<std::uint8_t>& DumpBuf,
              TransferView& view);
void WriteChip(I2cBus& bus, const ChipGeometry& chip, const std::vector<std::uint8_t>& DumpBuf,
               TransferView& view);
void CompareChip(I2cBus& bus, const ChipGeometry& chip, const std::vector<std::uint8_t>& DumpBuf,
                 TransferView& view);

}  // namespace eeprog
