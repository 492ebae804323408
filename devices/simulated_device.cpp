#include "simulated_device.h"

namespace devices {

std::string SimulatedDevice::command(const std::string& line) {
    if (line == "help") return help();
    return commands_.answer(line);
}

std::string SimulatedDevice::help() const { return commands_.help(); }

void SimulatedDevice::send(const void* data, std::size_t size) {
    if (sink_) sink_(data, size);
}

void SimulatedDevice::send(std::initializer_list<std::uint8_t> bytes) {
    send(bytes.begin(), bytes.size());
}

void SimulatedDevice::log(const std::string& line) {
    if (log_) log_(line);
}

}  // namespace devices
