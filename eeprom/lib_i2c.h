// A bit-banged I2C bus master on the adapter board's parallel-port pins: the
// line primitives, START and STOP, bytes with their acknowledge, and the
// EEPROM transactions. Every failure is reported from inside the routine that
// finds it, through the bus's view; the cell transactions also leave I2C_OK.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>

namespace lpt {
class ParallelPort;
}

namespace eeprog {

// The adapter board's pins (DB-25 numbers).
namespace pins {
inline constexpr int kSdaDriver = 9;   // 1 pulls SDA low
inline constexpr int kSclDriver = 17;  // 1 pulls SCL low
inline constexpr int kSdaSense = 11;   // 0 while SDA is high
inline constexpr int kSclSense = 15;   // the SCL level
inline constexpr int kLed = 8;         // activity LED
inline constexpr int kPresence = 12;   // 1 while the board is connected
}  // namespace pins

// Where the bus routines say what went wrong, the moment they find it; the
// window shows each report as an error box, and the user has seen every step
// of a failure by the time the routine returns.
class BusView {
public:
    virtual ~BusView() = default;
    virtual void showError(const QString& text, const QString& caption) = 0;
};

class I2cBus {
public:
    // One delay step; every SCL low and high phase lasts at least one, which
    // keeps standard-mode I2C's 4.7 µs low and 4.0 µs high on any processor.
    static constexpr std::chrono::microseconds kDelayStep{5};
    // Ten times the longest write cycle of the 24Cxx parts.
    static constexpr std::chrono::milliseconds kPollingLimit{50};

    I2cBus(lpt::ParallelPort& port, BusView& view);

    // 1 after a cell transaction that completed, 0 after one that failed.
    std::uint8_t I2C_OK = 0;

    void SDA_HIGH();
    void SDA_LOW();
    void SCL_HIGH();
    void SCL_LOW();
    std::uint8_t GET_SDA();  // releases SDA first; 1 while SDA is high
    std::uint8_t GET_SCL();  // releases SCL first; 1 while SCL is high
    // A busy-wait of one delay step on the monotonic clock: no sleep, nothing to optimise away.
    static void I2C_Delay();

    std::uint8_t I2C_Start();  // 1 sent, 0 bus busy (after its message)
    void I2C_Stop();
    void I2C_Clock();
    std::uint8_t I2C_GetAck();  // 0 acknowledged, 1 not
    std::uint8_t I2C_WriteByte(std::uint8_t byte);
    std::uint8_t I2C_ReadByte();
    void I2C_NoAck();

    // 1 when a device acknowledges dev (as a write); unanswered is no error here.
    std::uint8_t I2C_TestDevice(std::uint8_t dev);
    // Random reads; the byte read, 0 on failure (I2C_OK tells which).
    std::uint8_t I2C_ReadCell8(std::uint8_t dev, std::uint16_t addr);
    std::uint8_t I2C_ReadCell16(std::uint8_t dev, std::uint16_t addr);
    // Byte writes with acknowledge polling; 1 written, 0 failed.
    std::uint8_t I2C_WriteCell8(std::uint8_t dev, std::uint16_t addr, std::uint8_t data);
    std::uint8_t I2C_WriteCell16(std::uint8_t dev, std::uint16_t addr, std::uint8_t data);

private:
    std::uint8_t readCell(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes);
    std::uint8_t writeCell(std::uint8_t dev, std::uint16_t addr, std::uint8_t data,
                           bool twoAddressBytes);
    // Reports the failure and clears I2C_OK; returns 0 for the caller to pass on.
    std::uint8_t fail(const QString& text, const QString& caption);
    void report(const QString& text, const QString& caption);

    lpt::ParallelPort& port_;
    BusView& view_;
};

}  // namespace eeprog
