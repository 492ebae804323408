// A bit-banged I2C bus master on the adapter board's parallel-port pins: the
// line primitives, START and STOP, bytes with their acknowledge, and the
// EEPROM transactions. Every failure is reported from inside the routine that
// finds it, through the bus's view; the cell transactions also leave I2C_OK.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "i2c_transport.h"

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

class I2cBus : public I2cTransport {
public:
    // One delay step; every SCL low and high phase lasts at least one, which
    // keeps standard-mode I2C's 4.7 µs low and 4.0 µs high on any processor.
    static constexpr std::chrono::microseconds kDelayStep{5};
    // Ten times the longest write cycle of the 24Cxx parts.
    static constexpr std::chrono::milliseconds kPollingLimit = AcknowledgePolling::kLimit;
    // A slave left inside a read lets SDA go within the rest of its byte and
    // the acknowledge slot.
    static constexpr int kRecoveryClocks = 9;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    I2cBus(lpt::ParallelPort& port, BusView& view);
    // What the bounded waits measure time on; tests step it themselves.
    void setClock(Clock clock) { clock_ = std::move(clock); }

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

    // 1 sent, 0 bus busy (after its message). SDA found low is first clocked
    // free and the bus given a STOP.
    std::uint8_t I2C_Start();
    void I2C_Stop();
    void I2C_Clock();
    std::uint8_t I2C_GetAck();  // 0 acknowledged, 1 not
    std::uint8_t I2C_WriteByte(std::uint8_t byte);
    std::uint8_t I2C_ReadByte();
    void I2C_NoAck();
    void I2C_Ack();  // the master's acknowledge: the chip goes on to the next cell

    // 1 when a device acknowledges dev (as a write); unanswered is no error here.
    std::uint8_t I2C_TestDevice(std::uint8_t dev);
    // Random reads; the byte read, 0 on failure (I2C_OK tells which).
    std::uint8_t I2C_ReadCell8(std::uint8_t dev, std::uint16_t addr);
    std::uint8_t I2C_ReadCell16(std::uint8_t dev, std::uint16_t addr);
    // Byte writes with acknowledge polling; 1 written, 0 failed.
    std::uint8_t I2C_WriteCell8(std::uint8_t dev, std::uint16_t addr, std::uint8_t data);
    std::uint8_t I2C_WriteCell16(std::uint8_t dev, std::uint16_t addr, std::uint8_t data);

    // A page write: `count` bytes in one transaction from addr on, then
    // acknowledge polling as for a byte; the caller keeps them within a page.
    // 1 written, 0 failed.
    std::uint8_t I2C_WritePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                               std::size_t count, bool twoAddressBytes);
    // Sets the chip's address counter and turns the bus round for reading: 1
    // when the chip now sends cell addr, 0 after the random read's messages.
    // The caller then reads bytes, I2C_Ack between them, and ends with
    // I2C_NoAck and I2C_Stop.
    std::uint8_t I2C_BeginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes);

    // The transfers' interface, on the routines above.
    bool probe(std::uint8_t dev) override { return I2C_TestDevice(dev) == 1; }
    bool writePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                   std::size_t count, bool twoAddressBytes) override {
        return I2C_WritePage(dev, addr, data, count, twoAddressBytes) == 1;
    }
    bool beginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes,
                   std::size_t) override {
        return I2C_BeginRead(dev, addr, twoAddressBytes) == 1;
    }
    std::uint8_t readByte() override { return I2C_ReadByte(); }
    bool nextByte() override {
        I2C_Ack();
        return true;
    }
    void endRead() override {
        I2C_NoAck();
        I2C_Stop();
    }

private:
    std::uint8_t readCell(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes);
    // Clocks a slave that holds SDA out of its byte and stops the bus; true once SDA is high.
    bool recoverSda();
    // Reports the failure and clears I2C_OK; returns 0 for the caller to pass on.
    std::uint8_t fail(const QString& text, const QString& caption);
    void report(const QString& text, const QString& caption);

    lpt::ParallelPort& port_;
    BusView& view_;
    Clock clock_ = &std::chrono::steady_clock::now;
};

}  // namespace eeprog
