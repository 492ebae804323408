#include "serial_converter_port.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <thread>

#include "event_port.h"
#include "port_error_text.h"

namespace linkset {

void SetUpConverterPort(ui::EventSerialPort& port) {
    port.setFlowControl(ui::FlowControl::None);
    port.setLinesOnOpen(true, true);
    port.setQueueSizes(2048, 2048);
    // A read returns at once; a write ends after 100 ms a byte plus a second.
    port.setTimeouts({serial::MAXDWORD, 0, 0, 100, 1000});
    port.setWording(PortErrorText);
}

bool SerialConverterPort::connected() const { return port_.connected(); }

void SerialConverterPort::send(const Packet& packet) {
    // The line is idle here (every packet waits for its own), so the packet
    // has left when its characters have had their time. A driver that cannot
    // see its line (a pseudo-terminal, many USB adapters) says it drained at
    // once: without that time the requests of a short pause would pile up in
    // it and go out after the search has moved on, at the next rate.
    const auto onLine = static_cast<int>(packet.size()) * characterTime();
    const auto written = std::chrono::steady_clock::now();
    // A packet still in the driver's queue when its deadline has passed did
    // not go out, as one the driver would not take.
    if (port_.write(packet.data(), packet.size()) != packet.size() || !port_.drain()) {
        throw ui::Error(WriteFailedText());
    }
    std::this_thread::sleep_until(written + onLine);
}

int SerialConverterPort::read(std::uint8_t* buffer, int max) {
    return static_cast<int>(port_.read(buffer, static_cast<serial::DWORD>(max)));
}

int SerialConverterPort::readMore(std::uint8_t* buffer, int max, int withinMs) {
    return static_cast<int>(port_.readWithin(buffer, static_cast<serial::DWORD>(max), withinMs));
}

std::chrono::nanoseconds SerialConverterPort::characterTime() const {
    return serial::CharacterTime(port_.baudRate(), static_cast<serial::BYTE>(port_.dataBits()),
                                 port_.parity(), port_.stopBits());
}

void SerialConverterPort::setBaudRate(unsigned long rate) {
    port_.setBaudRate(static_cast<serial::DWORD>(rate));
}

bool SerialConverterPort::pump() { return port_.pumpEvents(); }

void SerialConverterPort::wait(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SerialConverterPort::paint() {
    // Widgets ask to be painted by an update request posted to their window;
    // the port's receive events are posted calls, and stay where they are.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

}  // namespace linkset
