#include "stick_device.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "terminal_number.h"

namespace devices {

namespace {

std::string Refusal(const TerminalNumber& number, const char* usage) {
    return number.error + "; usage: " + usage;
}

}  // namespace

void StickDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (limit_ && answered_ >= *limit_) return;
        const std::uint8_t address = next_;
        eeprom_[address] = data[i];
        send({data[i], address});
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
    send(records.data(), records.size());
}

void StickDevice::sendSweep(std::uint16_t count) {
    send({static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF)});
}

void StickDevice::setSweepPeriod(std::chrono::milliseconds period, std::uint16_t count) {
    sweepPeriod_ = period;
    sweepCount_ = count;
    lastSweep_ = std::chrono::steady_clock::now();
}

std::string StickDevice::command(const std::string& line) {
    std::istringstream in(line);
    std::string word, a, b, c;
    in >> word >> a >> b >> c;
    if (word == "send") {
        sendPicture();
        return "sent 255 records";
    }
    if (word == "sweep") {
        if (a == "off") {
            setSweepPeriod(std::chrono::milliseconds(0), sweepCount_);
            return "periodic sweep messages off";
        }
        if (a == "every") {
            constexpr const char* usage = "sweep every MS [COUNT]";
            const auto ms = ParseTerminalNumber(b, 1, 60000);
            if (!ms.ok()) return Refusal(ms, usage);
            const auto count =
                c.empty() ? TerminalNumber{sweepCount_, {}} : ParseTerminalNumber(c, 0, 0xFFFF);
            if (!count.ok()) return Refusal(count, usage);
            setSweepPeriod(std::chrono::milliseconds(ms.value),
                           static_cast<std::uint16_t>(count.value));
            return "sweep " + std::to_string(count.value) + " every " + std::to_string(ms.value) +
                   " ms";
        }
        const auto count = ParseTerminalNumber(a, 0, 0xFFFF);
        if (!count.ok()) return Refusal(count, "sweep COUNT | sweep every MS [COUNT] | sweep off");
        sendSweep(static_cast<std::uint16_t>(count.value));
        return "sent sweep " + std::to_string(count.value);
    }
    if (word == "start") {
        const auto address = ParseTerminalNumber(a, 0, 0xFF);
        if (!address.ok()) return Refusal(address, "start ADDRESS");
        setNextAddress(static_cast<std::uint8_t>(address.value));
        return "next address " + std::to_string(address.value);
    }
    if (word == "wrap") {
        if (a == "fe" || a == "FE")
            setWrapAfter(0xFE);
        else if (a == "ff" || a == "FF")
            setWrapAfter(0xFF);
        else
            return "usage: wrap fe|ff";
        return "address wraps after " + a;
    }
    if (word == "stop") {
        if (a == "off") {
            setAnswerLimit(std::nullopt);
            return "answers every byte";
        }
        const auto bytes = ParseTerminalNumber(a, 0, 1 << 20);
        if (!bytes.ok()) return Refusal(bytes, "stop COUNT | stop off");
        setAnswerLimit(static_cast<int>(bytes.value));
        return "answers " + std::to_string(bytes.value) + " more bytes, then stays silent";
    }
    if (word == "fill") {
        const auto value = ParseTerminalNumber(a, 0, 0xFF);
        if (!value.ok()) return Refusal(value, "fill VALUE");
        eeprom_.fill(static_cast<std::uint8_t>(value.value));
        return "picture filled";
    }
    if (word == "state") {
        std::ostringstream out;
        char head[128];
        std::snprintf(head, sizeof head, "next address %02X, wraps after %02X, answered %d%s\n",
                      next_, wrapAfter_, answered_,
                      limit_ ? (" of " + std::to_string(*limit_)).c_str() : "");
        out << head;
        for (int a2 = 0; a2 < kPictureSize; ++a2) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", eeprom_[static_cast<std::size_t>(a2)]);
            out << hex;
            if (a2 % 16 == 15) out << '\n';
        }
        return out.str();
    }
    return SimulatedDevice::command(line);
}

std::string StickDevice::help() const {
    return "send                  send the stored picture (255 records [value, address])\n"
           "sweep COUNT           send one sweep time message (0-65535)\n"
           "sweep every MS [N]    send sweep time N every MS milliseconds; 'sweep off' stops\n"
           "start ADDRESS         address the next received byte is stored at\n"
           "wrap fe|ff            last address before the count wraps to 0\n"
           "stop COUNT            answer COUNT more bytes, then stay silent; 'stop off'\n"
           "fill VALUE            set every stored byte\n"
           "state                 show addresses, limits and the stored picture\n"
           "Numbers are decimal, or hexadecimal after 0x or $.\n";
}

}  // namespace devices
