#include "serial_converter_port.h"

#include <chrono>
#include <thread>

#include "event_port.h"
#include "port_error_text.h"

namespace linkset {

bool SerialConverterPort::connected() const { return port_.connected(); }

void SerialConverterPort::send(const Packet& packet) {
    if (port_.write(packet.data(), packet.size()) != packet.size()) {
        throw ui::Error(WriteFailedText());
    }
}

int SerialConverterPort::read(std::uint8_t* buffer, int max) {
    return static_cast<int>(port_.read(buffer, static_cast<serial::DWORD>(max)));
}

void SerialConverterPort::setBaudRate(unsigned long rate) {
    port_.setBaudRate(static_cast<serial::DWORD>(rate));
}

bool SerialConverterPort::pump() { return port_.pumpEvents(); }

void SerialConverterPort::wait(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace linkset
