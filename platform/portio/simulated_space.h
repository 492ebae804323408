// Ports in memory: what a test or a demo runs against instead of the hardware.
#pragma once

#include <array>
#include <memory>
#include <ostream>
#include <vector>

#include "portio.h"

namespace portio {

class SimulatedPortSpace : public PortSpace {
public:
    struct Access {
        Port port;
        std::uint8_t value;
        bool operator==(const Access&) const = default;
    };

    // Every port reads 0xFF until it is preset or written, as on an empty bus.
    SimulatedPortSpace();

    void preset(Port port, std::uint8_t value);
    // Each write and read is also printed as one line on `log` (nullptr: nowhere).
    void setLog(std::ostream* log);
    // As setLog, with a stream the space keeps.
    void setLog(std::unique_ptr<std::ostream> log);

    // Every write so far, oldest first.
    const std::vector<Access>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

    void write(Port port, std::uint8_t value) override;
    std::uint8_t read(Port port) override;

private:
    void logLine(const char* call, Port port, const char* arrow, std::uint8_t value);

    std::array<std::uint8_t, 65536> ports_;
    std::vector<Access> writes_;
    std::unique_ptr<std::ostream> ownedLog_;
    std::ostream* log_ = nullptr;
};

}  // namespace portio
