#include "stick_device.h"

#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#include "terminal_number.h"

namespace devices {

namespace {

std::string Refusal(const TerminalNumber& number, const char* usage) {
    return number.error + "; usage: " + usage;
}

}  // namespace

StickDevice::StickDevice() {
    // Names as typed; a command reads the words it wants and ignores the rest.
    setCommands({
        .rows =
            {
                {"send", "", "send the stored picture (255 records [value, address])",
                 [this](const CommandArgs&) -> CommandReply {
                     sendPicture();
                     return "sent 255 records";
                 }},
                {"sweep", "COUNT", "send one sweep time message (0-65535)",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] == "every" || args[0] == "off") return std::nullopt;
                     const auto count = ParseTerminalNumber(args[0], 0, 0xFFFF);
                     if (!count.ok())
                         return Refusal(count, "sweep COUNT | sweep every MS [COUNT] | sweep off");
                     sendSweep(static_cast<std::uint16_t>(count.value));
                     return "sent sweep " + std::to_string(count.value);
                 }},
                {"sweep", "every MS [N]",
                 "send sweep time N every MS milliseconds; 'sweep off' stops",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] == "off") {
                         setSweepPeriod(std::chrono::milliseconds(0), sweepCount_);
                         return "periodic sweep messages off";
                     }
                     if (args[0] != "every") return std::nullopt;
                     constexpr const char* usage = "sweep every MS [COUNT]";
                     const auto ms = ParseTerminalNumber(args[1], 1, 60000);
                     if (!ms.ok()) return Refusal(ms, usage);
                     const auto count = args[2].empty() ? TerminalNumber{sweepCount_, {}}
                                                        : ParseTerminalNumber(args[2], 0, 0xFFFF);
                     if (!count.ok()) return Refusal(count, usage);
                     setSweepPeriod(std::chrono::milliseconds(ms.value),
                                    static_cast<std::uint16_t>(count.value));
                     return "sweep " + std::to_string(count.value) + " every " +
                            std::to_string(ms.value) + " ms";
                 }},
                {"start", "ADDRESS", "address the next received byte is stored at",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto address = ParseTerminalNumber(args[0], 0, 0xFF);
                     if (!address.ok()) return Refusal(address, "start ADDRESS");
                     setNextAddress(static_cast<std::uint8_t>(address.value));
                     return "next address " + std::to_string(address.value);
                 }},
                {"wrap", "fe|ff", "last address before the count wraps to 0",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] == "fe" || args[0] == "FE")
                         setWrapAfter(0xFE);
                     else if (args[0] == "ff" || args[0] == "FF")
                         setWrapAfter(0xFF);
                     else
                         return "usage: wrap fe|ff";
                     return "address wraps after " + args[0];
                 }},
                {"stop", "COUNT", "answer COUNT more bytes, then stay silent; 'stop off'",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] == "off") {
                         setAnswerLimit(std::nullopt);
                         return "answers every byte";
                     }
                     const auto bytes = ParseTerminalNumber(args[0], 0, 1 << 20);
                     if (!bytes.ok()) return Refusal(bytes, "stop COUNT | stop off");
                     setAnswerLimit(static_cast<int>(bytes.value));
                     return "answers " + std::to_string(bytes.value) +
                            " more bytes, then stays silent";
                 }},
                {"fill", "VALUE", "set every stored byte",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto value = ParseTerminalNumber(args[0], 0, 0xFF);
                     if (!value.ok()) return Refusal(value, "fill VALUE");
                     eeprom_.fill(static_cast<std::uint8_t>(value.value));
                     return "picture filled";
                 }},
                {"lose", "AT", "leave out byte AT of the next thing sent, as a line that loses one",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto at = ParseTerminalNumber(args[0], 0, 2 * kPictureSize - 1);
                     if (!at.ok()) return Refusal(at, "lose AT");
                     loseByte(static_cast<std::size_t>(at.value));
                     return "the next thing sent loses its byte " + std::to_string(at.value);
                 }},
                {"state", "", "show addresses, limits and the stored picture",
                 [this](const CommandArgs&) -> CommandReply { return state(); }},
            },
        .notes = "Numbers are decimal, or hexadecimal after 0x or $.\n",
        .indent = 0,
        .column = 22,
    });
}

void StickDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (limit_ && answered_ >= *limit_) return;
        const std::uint8_t address = next_;
        eeprom_[address] = data[i];
        const std::uint8_t record[2] = {data[i], address};
        answer(record, 2);
        ++answered_;
        next_ = address >= wrapAfter_ ? 0 : static_cast<std::uint8_t>(address + 1);
    }
}

void StickDevice::onTick() {
    if (sweepPeriod_.count() <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSweep_ < sweepPeriod_) return;
    lastSweep_ = now;
    sendSweep(sweepCount_);
}

void StickDevice::setAnswerLimit(std::optional<int> bytes) {
    limit_ = bytes;
    answered_ = 0;
}

void StickDevice::sendPicture() {
    std::vector<std::uint8_t> records;
    records.reserve(2 * kPictureSize);
    for (int a = 0; a < kPictureSize; ++a) {
        records.push_back(eeprom_[static_cast<std::size_t>(a)]);
        records.push_back(static_cast<std::uint8_t>(a));
    }
    answer(records.data(), records.size());
}

void StickDevice::sendSweep(std::uint16_t count) {
    const std::uint8_t message[2] = {static_cast<std::uint8_t>(count >> 8),
                                     static_cast<std::uint8_t>(count & 0xFF)};
    answer(message, 2);
}

void StickDevice::answer(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::size_t> lose = std::exchange(lose_, std::nullopt);
    if (!lose || *lose >= size) {
        send(data, size);
        return;
    }
    if (*lose > 0) send(data, *lose);
    if (*lose + 1 < size) send(data + *lose + 1, size - *lose - 1);
}

std::string StickDevice::state() const {
    std::ostringstream out;
    char head[128];
    std::snprintf(head, sizeof head, "next address %02X, wraps after %02X, answered %d%s\n", next_,
                  wrapAfter_, answered_, limit_ ? (" of " + std::to_string(*limit_)).c_str() : "");
    out << head;
    for (int a = 0; a < kPictureSize; ++a) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x ", eeprom_[static_cast<std::size_t>(a)]);
        out << hex;
        if (a % 16 == 15) out << '\n';
    }
    return out.str();
}

void StickDevice::setSweepPeriod(std::chrono::milliseconds period, std::uint16_t count) {
    sweepPeriod_ = period;
    sweepCount_ = count;
    lastSweep_ = std::chrono::steady_clock::now();
}

}  // namespace devices
