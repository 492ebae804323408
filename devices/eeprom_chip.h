// A 24Cxx serial EEPROM as an I2C slave, driven by the two bus lines as it
// sees them: device byte 1010xxxR/W at address pins 0 (with the upper
// cell-address bits in the device byte where the chip takes them), one- or
// two-byte cell addresses, random, current-address and sequential reads,
// byte and page writes, a timed internal write cycle during which the chip
// does not acknowledge its address, a write-protect pin, and a chip left
// inside a read that holds SDA low.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace devices {

struct EepromModel {
    std::string name;    // "24C16"
    std::uint32_t size;  // bytes
    int addressBytes;    // 1 or 2
    std::uint32_t pageSize;

    // "24C01" to "24C512"; nothing for another name.
    static std::optional<EepromModel> Named(const std::string& name);
};

class EepromChip {
public:
    explicit EepromChip(const EepromModel& model);

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kDefaultWriteCycle{5};

    // How long the chip ignores its address after each stored write, on the
    // steady clock: a machine's speed never shortens it, as on a real part.
    void setWriteCycle(std::chrono::microseconds cycle) { writeCycle_ = cycle; }
    // Tests that step time themselves hand the chip their clock.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Write-protect pin high: data bytes are acknowledged and thrown away.
    void setWriteProtect(bool on) { writeProtect_ = on; }
    // The chip was left inside a read by a master that went away: it holds SDA
    // low until SCL has clocked `clocks` times, then lets go and waits for a START.
    void holdSdaFor(int clocks) {
        heldClocks_ = clocks;
        pullSda_ = clocks > 0;
    }
    // From the first transaction that names a cell at or above `cell` on, the
    // chip acknowledges nothing more: a part that died in the middle of a job.
    void failFrom(std::uint32_t cell) { failFrom_ = cell; }
    // From now on the chip acknowledges nothing, whatever byte comes next.
    void die() { dead_ = true; }

    // The lines as they are when the chip is put on the bus: no edge.
    void placeOnBus(bool scl, bool sda) {
        scl_ = scl;
        sda_ = sda;
    }
    // The bus lines as they are now; the chip reacts to the edges.
    void onLines(bool scl, bool sda);
    bool pullsSdaLow() const { return pullSda_; }

    const EepromModel& model() const { return model_; }
    std::vector<std::uint8_t>& memory() { return memory_; }
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    bool writeCycleRunning() const { return clock_() < busyUntil_; }
    bool dead() const { return dead_; }
    // Completed byte writes (one per data byte stored).
    std::uint64_t bytesWritten() const { return bytesWritten_; }

private:
    enum class Phase { Idle, DeviceByte, AddressHigh, AddressLow, WriteData, Transmit };

    void start();
    void stop();
    void sclRose(bool sda);
    void sclFell();
    // A whole byte has come in; returns whether the chip acknowledges it.
    bool received(std::uint8_t byte);
    void driveBit();
    void beginByte();

    EepromModel model_;
    std::vector<std::uint8_t> memory_;
    std::chrono::microseconds writeCycle_{kDefaultWriteCycle};
    Clock clock_ = &std::chrono::steady_clock::now;
    std::chrono::steady_clock::time_point busyUntil_{};
    bool writeProtect_ = false;
    int heldClocks_ = 0;
    std::optional<std::uint32_t> failFrom_;

    bool scl_ = true, sda_ = true;
    bool pullSda_ = false;
    Phase phase_ = Phase::Idle;
    bool listening_ = false;   // in a transaction addressed to this chip
    int bit_ = 0;              // data bits of the current byte clocked so far
    bool ninthClock_ = false;  // the acknowledge clock has risen
    std::uint8_t shift_ = 0;   // byte coming in or going out
    bool acking_ = false;      // the chip answers the byte that just came in
    bool masterAcked_ = false;
    std::uint32_t address_ = 0;  // the chip's address counter
    std::uint32_t highBits_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> pending_;  // page buffer
    bool dead_ = false;
    std::uint64_t bytesWritten_ = 0;
};

}  // namespace devices
