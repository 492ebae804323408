#include "board_device.h"

#include <cctype>
#include <cstdio>

#include "terminal_number.h"

namespace devices {

namespace {

// The command bytes the board knows; every other byte is ignored.
enum : std::uint8_t {
    WritePortA = 0x00,
    ReadPortA = 0x01,
    WritePortB = 0x02,
    ReadPortB = 0x03,
    PortAOutput = 0x0A,
    PortAInput = 0x0B,
    PortBOutput = 0x14,
    PortBInput = 0x15,
};

std::string Describe(char name, const BoardDevice::Port& port) {
    char line[96];
    std::snprintf(line, sizeof line, "%c: %s, written 0x%02X (%u), pins in 0x%02X (%u)", name,
                  port.direction == BoardDevice::Direction::Output ? "output" : "input ",
                  port.output, port.output, port.input, port.input);
    return line;
}

}  // namespace

BoardDevice::BoardDevice() {
    // What a port's pins read, for a program that made the port an input.
    const auto setPins = [this](char name) {
        return [this, name](const CommandArgs& args) -> CommandReply {
            const auto byte = ParseTerminalNumber(args[0], 0, 0xFF);
            if (!byte.ok()) return byte.error + "; usage: " + name + " VALUE";
            setInput(name, static_cast<std::uint8_t>(byte.value));
            return Describe(static_cast<char>(std::toupper(static_cast<unsigned char>(name))),
                            port(name));
        };
    };
    setCommands({
        .about = "Board with two 8-bit ports A and B.",
        .rows =
            {
                {"a", "VALUE", "set what port A's pins read (55, 0x37 or $37)", setPins('a')},
                {"b", "VALUE", "the same for port B", setPins('b')},
                {"state", "", "show both ports", WithoutArgs([this] { return state(); })},
            },
        .notes = "A read command answers one byte: the pins when the port is an input,\n"
                 "the last written value when it is an output. Both ports start as outputs.",
        .names = CommandNames::AnyCase,
        .maxArgs = 1,
        .column = 14,
    });
}

void BoardDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) onByte(data[i]);
}

void BoardDevice::onByte(std::uint8_t byte) {
    // The data byte of a write may come in a later chunk than its command.
    if (awaitingData_) {
        awaitingData_->output = byte;
        awaitingData_ = nullptr;
        return;
    }
    switch (byte) {
        case WritePortA:
            awaitingData_ = &a_;
            break;
        case WritePortB:
            awaitingData_ = &b_;
            break;
        case ReadPortA:
        case ReadPortB: {
            const Port& p = byte == ReadPortA ? a_ : b_;
            send({p.direction == Direction::Input ? p.input : p.output});
            break;
        }
        case PortAOutput:
            a_.direction = Direction::Output;
            break;
        case PortAInput:
            a_.direction = Direction::Input;
            break;
        case PortBOutput:
            b_.direction = Direction::Output;
            break;
        case PortBInput:
            b_.direction = Direction::Input;
            break;
        default:
            break;
    }
}

void BoardDevice::setInput(char name, std::uint8_t value) {
    port(static_cast<char>(std::tolower(static_cast<unsigned char>(name)))).input = value;
}

std::string BoardDevice::state() const { return Describe('A', a_) + "\n" + Describe('B', b_); }

}  // namespace devices
