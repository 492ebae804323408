// What the chip operations need from an I2C master, whichever carries it: the
// adapter board's bit-level bus on the parallel port, or a kernel I2C adapter.
// Every failure is reported through the view by the transport that finds it,
// the moment it finds it, in the words both transports share.
#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace eeprog {

// Where the transports say what went wrong, the moment they find it; the
// window shows each report as an error box, and the user has seen every step
// of a failure by the time the routine returns.
class BusView {
public:
    virtual ~BusView() = default;
    virtual void showError(const QString& text, const QString& caption) = 0;
};

// The texts both transports report.
namespace bus_text {
QString Error();            // the caption of a chip's failure
QString BusError();         // the caption of the bus's own failure
QString NoDeviceAck();      // nobody acknowledged the device byte
QString PollingTimedOut();  // the write cycle outlasted the polling bound
}  // namespace bus_text

class I2cTransport {
public:
    virtual ~I2cTransport() = default;

    // True when a device acknowledges dev (as a write); unanswered is no error.
    virtual bool probe(std::uint8_t dev) = 0;
    // `count` bytes in one transaction from addr on, then acknowledge polling
    // until the chip has stored them; the caller keeps them within a page.
    virtual bool writePage(std::uint8_t dev, std::uint16_t addr, const std::uint8_t* data,
                           std::size_t count, bool twoAddressBytes) = 0;
    // Sets the chip's address counter for a sequential read of up to `count`
    // cells from addr on. Then readByte for each cell, with nextByte between
    // two of them and endRead after the last one the caller takes.
    virtual bool beginRead(std::uint8_t dev, std::uint16_t addr, bool twoAddressBytes,
                           std::size_t count) = 0;
    virtual std::uint8_t readByte() = 0;
    virtual bool nextByte() = 0;
    virtual void endRead() = 0;
};

// Acknowledge polling: the chip ignores its address until its write cycle is
// over; attempts follow each other up to the bound. An attempt that began
// before the bound never ends the wait: a program preempted past it between
// two attempts asks once more first.
class AcknowledgePolling {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Ten times the longest write cycle of the 24Cxx parts.
    static constexpr std::chrono::milliseconds kLimit{50};

    enum class Attempt { Acknowledged, Unanswered, Failed };
    enum class Outcome { Acknowledged, TimedOut, Failed };

    static Outcome Run(const Clock& clock, const std::function<Attempt()>& attempt);
};

}  // namespace eeprog
