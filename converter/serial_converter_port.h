// The session's line over the window's event-driven port: packets in one
// write each that have left the line when sent, rates by value, and the pause
// as the converter's time to answer.
#pragma once

#include "converter_session.h"

namespace ui {
class EventSerialPort;
}  // namespace ui

namespace linkset {

// The port as Linkset opens it, whatever its name and line: no flow control,
// DTR and RTS raised on open, 2048-byte queues, reads that return at once,
// writes that end after 100 ms a byte plus a second, and Linkset's words for
// its failures.
void SetUpConverterPort(ui::EventSerialPort& port);

class SerialConverterPort : public ConverterPort {
public:
    explicit SerialConverterPort(ui::EventSerialPort& port) : port_(port) {}

    bool connected() const override;
    void send(const Packet& packet) override;
    int read(std::uint8_t* buffer, int max) override;
    int readMore(std::uint8_t* buffer, int max, int withinMs) override;
    std::chrono::nanoseconds characterTime() const override;
    void setBaudRate(unsigned long rate) override;
    bool pump() override;
    void wait(int ms) override;
    void paint() override;

private:
    ui::EventSerialPort& port_;
};

}  // namespace linkset
