/*
 * Keeps all 65536 ports as bytes in memory. Writes store the byte and are recorded in order, reads
 * return what was last stored or preset, and both go to the log stream when one is set.
 */
#include "simulated_space.h"

#include <cstdio>

namespace portio {

SimulatedPortSpace::SimulatedPortSpace() { ports_.fill(0xFF); }

void SimulatedPortSpace::preset(Port port, std::uint8_t value) { ports_[port] = value; }

void SimulatedPortSpace::setLog(std::ostream* log) {
    ownedLog_.reset();
    log_ = log;
}

void SimulatedPortSpace::setLog(std::unique_ptr<std::ostream> log) {
    ownedLog_ = std::move(log);
    log_ = ownedLog_.get();
}

void SimulatedPortSpace::write(Port port, std::uint8_t value) {
    ports_[port] = value;
    writes_.push_back({port, value});
    logLine("Out32", port, "<-", value);
}

std::uint8_t SimulatedPortSpace::read(Port port) {
    const std::uint8_t value = ports_[port];
    logLine("Inp32", port, "->", value);
    return value;
}

void SimulatedPortSpace::logLine(const char* call, Port port, const char* arrow,
                                 std::uint8_t value) {
    if (!log_) return;
    char line[64];
    // E.g. write(888, 0x5A) prints "Out32 0x378 (888) <- 0x5A (90)", well within the 64-byte line.
    std::snprintf(line, sizeof line, "%s 0x%03X (%u) %s 0x%02X (%u)", call, unsigned{port},
                  unsigned{port}, arrow, unsigned{value}, unsigned{value});
    // Flushed at once: someone is watching the log while the program runs.
    *log_ << line << std::endl;
}

}  // namespace portio
