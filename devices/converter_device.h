// The RS-232 / RS-485 converter that Linkset sets up. Every message either way
// is one packet [address, command, data, crc]; the converter answers identify
// and read requests addressed to it, stores what set requests carry and never
// answers them. It hears the program only while the program's line runs at the
// converter's RS-232 rate: bytes at another rate are garbage to it.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulated_device.h"

namespace devices {

class ConverterDevice : public SimulatedDevice {
public:
    static constexpr std::size_t kPacketSize = 4;
    using Packet = std::array<std::uint8_t, kPacketSize>;

    static constexpr std::uint8_t kDefaultAddress = 37;
    static constexpr unsigned long kDefaultRate = 9600;
    // Bytes the converter cannot hear are reported as one line per run: the
    // run ends with bytes heard at its rate, with bytes at another line rate,
    // or once the line has been quiet this long.
    static constexpr std::chrono::milliseconds kGarbledQuiet{1000};

    // The check byte over a packet's first three bytes (CRC-8, reflected
    // polynomial 0x8C, register started at 0xFF, no final XOR).
    static std::uint8_t Crc(std::uint8_t address, std::uint8_t command, std::uint8_t data);
    // The packet with its check byte.
    static Packet MakePacket(std::uint8_t address, std::uint8_t command, std::uint8_t data);
    // The baud-rate code of a rate, 0 when the rate has none; and the rate of
    // a code, 0 when the code is not one of the eight.
    static std::uint8_t RateCode(unsigned long rate);
    static unsigned long CodeRate(std::uint8_t code);

    ConverterDevice();

    void onBytes(const std::uint8_t* data, std::size_t size) override;
    void onTick() override;

    std::uint8_t address() const { return address_; }
    void setAddress(std::uint8_t address) { address_ = address; }
    // The RS-232 side's rate, the one the program must use to be heard.
    unsigned long rs232Rate() const;
    // Takes one of the eight rates that have a code (and stores the code);
    // refuses any other with false and keeps the rate.
    bool setRs232Rate(unsigned long rate);
    // The stored value that read command 12, 14, 16, 18, 22, 24, 26 or 28
    // answers; throws std::out_of_range for any other command.
    std::uint8_t parameter(int readCommand) const;
    // A silent converter takes and applies packets but answers nothing.
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    // The next answer goes out in two writes, its first two bytes at once and
    // the rest at least one tick later.
    void splitNextAnswer() { splitNext_ = true; }
    // Sends count bytes of a repeated DE AD BE EF, in which no four bytes in a
    // row form a valid packet.
    void sendGarbage(std::size_t count = kPacketSize);
    // Answers produced since start (silent packets produce none).
    int answers() const { return answers_; }
    // Address, rate, the eight parameters and silence, as "state" prints them.
    std::string state() const;

private:
    bool hearsProgram(unsigned long* lineRate) const;
    void handle(const Packet& packet);
    // Sends the answer unless silent; returns how the log line ends.
    std::string answer(const Packet& request, std::uint8_t value);
    // Sends now, or behind the held tail of a split answer to keep the order.
    void put(const std::uint8_t* data, std::size_t size);
    void logSkipped();
    void endGarbledRun();

    std::uint8_t address_ = kDefaultAddress;
    // Indexed by ParameterIndex(read command); RS-232 first, then RS-485.
    std::array<std::uint8_t, 8> parameters_{};
    bool silent_ = false;
    bool splitNext_ = false;
    int answers_ = 0;
    std::vector<std::uint8_t> received_;  // bytes not yet cut into packets
    std::vector<std::uint8_t> skipped_;   // bytes dropped while looking for a packet
    std::vector<std::uint8_t> held_;      // what waits for a later tick
    int ticksToRelease_ = 0;

    // A program scanning rates sends hundreds of packets a second that the
    // converter cannot read; a line for each would scroll the terminal away.
    struct GarbledRun {
        unsigned long lineRate = 0;
        unsigned long rs232Rate = 0;
        std::size_t bytes = 0;
        std::size_t cut = 0;  // bytes of a packet begun at the right rate, dropped with them
        std::chrono::steady_clock::time_point first, last;
    };
    std::optional<GarbledRun> garbled_;
};

}  // namespace devices
