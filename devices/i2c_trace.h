// The two I2C lines over time: a VCD (IEEE 1364) writer any logic-analyser
// software can open, a reader for such files, and a decoder from line levels
// to START, STOP and bytes with their acknowledge.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace devices {

// Levels of SCL and SDA from some moment on; time in nanoseconds.
struct LineSample {
    std::uint64_t timeNs = 0;
    bool scl = true;
    bool sda = true;
};

// Writes every change of the lines with the time it happened. Each change gets
// a time of its own, so that a decoder never sees two edges at once.
class VcdWriter {
public:
    // Throws std::system_error when the file cannot be created.
    VcdWriter(const std::string& path, bool scl, bool sda);
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    void change(bool scl, bool sda);

private:
    std::FILE* file_;
    std::chrono::steady_clock::time_point start_;
    std::uint64_t lastNs_ = 0;
    bool scl_, sda_;
};

// The SCL and SDA samples of a VCD file, one per time stamp; variables named
// SCL and SDA (any case) in any scope. Throws std::runtime_error on a file
// that cannot be read or has no such variables.
std::vector<LineSample> ReadVcd(const std::string& path);

// What happened on the bus, in order.
struct BusEvent {
    enum Kind { Start, Stop, Byte } kind;
    std::uint8_t value = 0;
    bool acked = false;
};

class I2cDecoder {
public:
    void feed(bool scl, bool sda);
    void feed(const std::vector<LineSample>& samples);
    const std::vector<BusEvent>& events() const { return events_; }

private:
    bool scl_ = true, sda_ = true;
    bool inByte_ = false;
    int bits_ = 0;
    std::uint8_t byte_ = 0;
    std::vector<BusEvent> events_;
};

// "S A0+ 05+ S A1+ 3C- P": conditions as S and P, bytes in hex followed by +
// when acknowledged and - when not.
std::string BusText(const std::vector<BusEvent>& events);

}  // namespace devices
