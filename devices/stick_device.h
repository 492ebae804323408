// The light stick's controller as Veltrope talks to it: every byte it receives
// goes into its EEPROM at the current address and is answered with the record
// [value, address]; it sends its stored picture when started at the stick and
// the sweep time it measured as two bytes, high byte first.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "simulated_device.h"

namespace devices {

class StickDevice : public SimulatedDevice {
public:
    static constexpr int kPictureSize = 255;

    StickDevice();
    void onBytes(const std::uint8_t* data, std::size_t size) override;
    void onTick() override;

    // The address the next received byte is stored at.
    void setNextAddress(std::uint8_t address) { next_ = address; }
    std::uint8_t nextAddress() const { return next_; }
    // The last address before the count wraps to 0: 0xFE (the EEPROM's picture
    // range) or 0xFF (a full 8-bit counter).
    void setWrapAfter(std::uint8_t last) { wrapAfter_ = last; }
    // Answers this many more bytes, then stays silent; nothing for no limit.
    void setAnswerLimit(std::optional<int> bytes);
    std::uint8_t stored(int address) const { return eeprom_.at(static_cast<std::size_t>(address)); }
    void store(int address, std::uint8_t value) {
        eeprom_.at(static_cast<std::size_t>(address)) = value;
    }
    // Bytes answered since start or since the last answer limit was set.
    int answered() const { return answered_; }

    // What the stick sends when the user starts a read there: 255 records
    // [value, address] for addresses 0 to 254.
    void sendPicture();
    void sendSweep(std::uint16_t count);
    // Sends a sweep message every `period` (zero stops it).
    void setSweepPeriod(std::chrono::milliseconds period, std::uint16_t count);
    // Leaves out byte `at` of the next thing it sends (a record, the picture
    // or a sweep message), as a line that loses a byte does; nothing when
    // that is shorter.
    void loseByte(std::size_t at) { lose_ = at; }
    // Addresses, limits and the stored picture, as the terminal command "state" prints them.
    std::string state() const;

private:
    // Everything the stick sends goes through here, for a byte to be lost.
    void answer(const std::uint8_t* data, std::size_t size);

    std::optional<std::size_t> lose_;
    std::array<std::uint8_t, 256> eeprom_{};
    std::uint8_t next_ = 0;
    std::uint8_t wrapAfter_ = 0xFE;
    std::optional<int> limit_;
    int answered_ = 0;
    std::chrono::milliseconds sweepPeriod_{0};
    std::uint16_t sweepCount_ = 4660;
    std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace devices
