// The I2C adapter board on a simulated parallel port, with a 24Cxx chip on
// its bus. The board's pin contract:
//   pin 9  (D7)            1 pulls SDA low, 0 releases it
//   pin 17 (Select-In, C3) control bit 3 = 1 releases SCL, 0 pulls it low
//   pin 11 (Busy, S7)      status bit 7 = SDA level
//   pin 15 (Error, S3)     status bit 3 = SCL level
//   pin 8  (D6)            LED
//   pin 12 (Paper-End, S5) 1 while the board is connected
// SCL and SDA are open-drain lines with pull-ups. This is also the layout of
// the kernel's i2c-parport type 0. A port without the board leaves every
// status pin low.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eeprom_chip.h"
#include "i2c_trace.h"
#include "lpt.h"

namespace devices {

// What "sim:" names can ask for, comma-separated after the prefix, e.g.
// "sim:chip=24C02,fail-at=10,trace=bus.vcd".
struct AdapterOptions {
    std::string chip = "24C16";           // a 24Cxx name, or "none" for an empty bus
    bool present = true;                  // adapter=present|absent
    bool sdaStuckLow = false;             // sda=stuck-low
    bool sclStuckLow = false;             // scl=stuck-low
    std::optional<std::uint32_t> failAt;  // fail-at=N
    int writeCycleMs = static_cast<int>(EepromChip::kDefaultWriteCycle.count());  // write-cycle=MS
    bool writeProtect = false;   // wp: the chip's write-protect pin high
    int sdaHeld = 0;             // sda-held=N: the chip starts inside a read
    bool ecp = false;            // ecp: the port has an extended control register
    int mode = 0;                // mode=1..5, the mode the port is found in
    std::uint16_t base = 0x378;  // base=0x278
    std::string trace;           // trace=FILE.vcd
    bool demoPattern = false;    // fill=demo: text lines and counter lines
};

// Parses what follows "sim:"; on a bad option returns nothing and says why.
std::optional<AdapterOptions> ParseAdapterOptions(const std::string& text, std::string& error);

// What the options text means, for a help line.
std::string AdapterOptionsHelp();

// Text and counter lines a newcomer recognises in a hex view: "Line 0000 Привет"
// (Windows-1251) on even 16-byte lines, the cells' own low address bytes on odd ones.
void FillDemoPattern(std::vector<std::uint8_t>& memory);

class AdapterBoard {
public:
    // Throws std::system_error when the trace file cannot be created.
    explicit AdapterBoard(const AdapterOptions& options);
    ~AdapterBoard();

    // The port's registers.
    std::uint8_t data() const { return data_; }
    std::uint8_t control() const { return control_; }
    std::uint8_t status() const;
    void writeData(std::uint8_t value);
    void writeControl(std::uint8_t value);
    std::uint16_t base() const { return options_.base; }
    int mode() const;
    void setMode(int mode);
    // Bits 7..5 of the extended control register; nothing without one.
    std::optional<std::uint8_t> ecrModeCode() const;

    // The bus and the board.
    bool scl() const { return scl_; }
    bool sda() const { return sda_; }
    bool ledOn() const { return (data_ & 0x40) != 0; }
    bool masterPullsSda() const { return (data_ & 0x80) != 0; }
    bool masterPullsScl() const { return (control_ & 0x08) == 0; }
    EepromChip* chip() { return chip_.get(); }
    // Lines that stick or come free while a program runs.
    void setSdaStuckLow(bool stuck);
    void setSclStuckLow(bool stuck);
    // Called after every register write once the lines have settled: lets a
    // test break the bus at the moment it chooses.
    std::function<void(AdapterBoard&)> afterWrite;

    // Every register write from now on, with the lines as they settled after it.
    struct Sample {
        bool scl, sda, masterPullsSda, masterPullsScl, led;
    };
    void startRecording();
    std::vector<Sample> stopRecording();
    // SCL and SDA of the recorded samples, as a decoder takes them.
    static std::vector<LineSample> Lines(const std::vector<Sample>& samples);

private:
    void settle();
    bool sclLine() const;
    bool sdaLine() const;

    AdapterOptions options_;
    std::unique_ptr<EepromChip> chip_;
    std::unique_ptr<VcdWriter> trace_;
    std::uint8_t data_ = 0x00;
    std::uint8_t control_ = 0x0C;  // as a port comes up: Init high, both lines released
    std::uint8_t ecr_ = 0;
    bool scl_ = true, sda_ = true;
    bool recording_ = false;
    std::vector<Sample> recorded_;
};

// A port handle on a board; the board outlives it where a test holds it too.
class SimulatedAdapterPort : public lpt::PortDevice {
public:
    explicit SimulatedAdapterPort(std::shared_ptr<AdapterBoard> board) : board_(std::move(board)) {}
    std::uint16_t baseAddress() override { return board_->base(); }
    int mode() override { return board_->mode(); }
    void setMode(int mode) override { board_->setMode(mode); }
    std::uint8_t readData() override { return board_->data(); }
    std::uint8_t readControl() override { return board_->control(); }
    std::uint8_t readStatus() override { return board_->status(); }
    void writeData(std::uint8_t value) override { board_->writeData(value); }
    void writeControl(std::uint8_t value) override { board_->writeControl(value); }
    // The status register only reports the board's pins.
    void writeStatus(std::uint8_t) override {}

private:
    std::shared_ptr<AdapterBoard> board_;
};

inline constexpr const char* kSimulatedAdapterPrefix = "sim:";

// Lets the parallel-port layer open "sim:" names: each open makes a fresh board
// from the options; onOpen, when given, sees it before the port does.
void RegisterSimulatedAdapter(
    std::function<void(const std::shared_ptr<AdapterBoard>&)> onOpen = {});

}  // namespace devices
