#include "converter_device.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "hex_text.h"
#include "terminal_number.h"

namespace devices {

namespace {

enum : std::uint8_t {
    Identify = 0,
    SetAddress = 2,
};

struct RateEntry {
    std::uint8_t code;
    unsigned long rate;
};
constexpr RateEntry kRates[] = {{2, 2400},   {4, 4800},   {9, 9600},   {14, 14400},
                                {19, 19200}, {38, 38400}, {57, 57600}, {115, 115200}};

const char* const kParameterNames[] = {
    "RS-232 baud code", "RS-232 stop bits", "RS-232 data bits", "RS-232 parity",
    "RS-485 baud code", "RS-485 stop bits", "RS-485 data bits", "RS-485 parity",
};
constexpr int kRs232BaudCode = 0;

// Where a read command's value is kept: 12, 14, 16, 18 are the RS-232 side,
// 22 to 28 the RS-485 side; -1 for anything else. A set command is its read
// command minus one.
int ParameterIndex(int readCommand) {
    const int side = readCommand / 10;
    const int item = readCommand % 10;
    if ((side != 1 && side != 2) || item < 2 || item % 2 != 0) return -1;
    return (side - 1) * 4 + item / 2 - 1;
}

std::string Hex(const ConverterDevice::Packet& packet) {
    return HexBytes(packet.data(), packet.size());
}

std::string ByteCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

std::string DescribeSide(const char* name, const std::uint8_t* p) {
    const unsigned long rate = ConverterDevice::CodeRate(p[0]);
    const char* const parities[] = {"none", "even", "odd"};
    std::ostringstream out;
    out << name << ": baud code " << unsigned{p[0]} << " ("
        << (rate ? std::to_string(rate) + " bit/s" : "no rate") << "), stop bits " << unsigned{p[1]}
        << ", data bits " << unsigned{p[2]} << ", parity " << unsigned{p[3]} << " ("
        << (p[3] < 3 ? parities[p[3]] : "unknown") << ")";
    return out.str();
}

const char kRateUsage[] = "rate 2400|4800|9600|14400|19200|38400|57600|115200";

}  // namespace

std::uint8_t ConverterDevice::Crc(std::uint8_t address, std::uint8_t command, std::uint8_t data) {
    std::uint8_t reg = 0xFF;
    for (std::uint8_t byte : {address, command, data}) {
        for (int bit = 0; bit < 8; ++bit) {
            const bool low = ((reg ^ byte) & 1) != 0;
            reg = static_cast<std::uint8_t>(reg >> 1);
            if (low) reg ^= 0x8C;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return reg;
}

ConverterDevice::Packet ConverterDevice::MakePacket(std::uint8_t address, std::uint8_t command,
                                                    std::uint8_t data) {
    return {address, command, data, Crc(address, command, data)};
}

std::uint8_t ConverterDevice::RateCode(unsigned long rate) {
    for (const RateEntry& e : kRates)
        if (e.rate == rate) return e.code;
    return 0;
}

unsigned long ConverterDevice::CodeRate(std::uint8_t code) {
    for (const RateEntry& e : kRates)
        if (e.code == code) return e.rate;
    return 0;
}

ConverterDevice::ConverterDevice() {
    const std::uint8_t side[] = {RateCode(kDefaultRate), 1, 8, 0};
    std::copy(std::begin(side), std::end(side), parameters_.begin());
    std::copy(std::begin(side), std::end(side), parameters_.begin() + 4);

    setCommands({
        .about =
            "RS-232 / RS-485 converter: 4-byte packets [address, command, data, crc]; answers\n"
            "identify and reads at its address, stores sets; hears the program only at its\n"
            "RS-232 rate.",
        .rows =
            {
                {"address", "N", "the converter's address (0..255, 37 at start)",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto number = ParseTerminalNumber(args[0], 0, 0xFF);
                     if (!number.ok()) return number.error + "; usage: address N";
                     setAddress(static_cast<std::uint8_t>(number.value));
                     return "address " + std::to_string(address_);
                 }},
                {"rate", "N", "the RS-232 rate: 2400 4800 9600 14400 19200 38400 57600 115200",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto number = ParseTerminalNumber(args[0], 2400, 115200);
                     if (!number.ok()) return number.error + "; usage: " + kRateUsage;
                     if (!setRs232Rate(number.value))
                         return std::to_string(number.value) +
                                " bit/s has no baud code; usage: " + kRateUsage;
                     return "RS-232 side at " + std::to_string(rs232Rate()) + " bit/s (baud code " +
                            std::to_string(parameters_[kRs232BaudCode]) + ")";
                 }},
                {"silent", "on", "take and apply packets, answer nothing; silent off ends it",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto on = OnOff(args);
                     if (!on) return std::nullopt;
                     setSilent(*on);
                     return silent_ ? "silent: packets are taken, nothing is answered"
                                    : "answers again";
                 }},
                {"split", "", "send the next answer in two parts, a tick apart",
                 WithoutArgs([this] {
                     splitNextAnswer();
                     return "the next answer goes out in two parts, a tick apart";
                 })},
                {"garbage", "[N]", "send N bytes (4 if none) that form no packet",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto number = args.empty() ? TerminalNumber{kPacketSize, {}}
                                                      : ParseTerminalNumber(args[0], 1, 4096);
                     if (!number.ok()) return number.error + "; usage: garbage [N]";
                     sendGarbage(number.value);
                     return "sent " + ByteCount(number.value) + " that form no packet";
                 }},
                {"state", "", "address, rate, both sides' parameters",
                 WithoutArgs([this] { return state(); })},
            },
        .notes = "Numbers are decimal, or hexadecimal after 0x or $.",
        .names = CommandNames::AnyCase,
        .maxArgs = 1,
        .column = 16,
    });
}

unsigned long ConverterDevice::rs232Rate() const { return CodeRate(parameters_[kRs232BaudCode]); }

bool ConverterDevice::setRs232Rate(unsigned long rate) {
    const std::uint8_t code = RateCode(rate);
    if (code == 0) return false;
    parameters_[kRs232BaudCode] = code;
    return true;
}

std::uint8_t ConverterDevice::parameter(int readCommand) const {
    const int index = ParameterIndex(readCommand);
    if (index < 0)
        throw std::out_of_range("no converter parameter is read by command " +
                                std::to_string(readCommand));
    return parameters_[static_cast<std::size_t>(index)];
}

bool ConverterDevice::hearsProgram(unsigned long* lineRate) const {
    *lineRate = line() ? line()->baudRate() : 0;
    return *lineRate == 0 || *lineRate == rs232Rate();
}

void ConverterDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    unsigned long lineRate = 0;
    if (!hearsProgram(&lineRate)) {
        const auto t = now();
        if (garbled_ && (garbled_->lineRate != lineRate || garbled_->rs232Rate != rs232Rate()))
            endGarbledRun();
        if (!garbled_) garbled_ = GarbledRun{lineRate, rs232Rate(), 0, 0, t, t};
        garbled_->bytes += size;
        garbled_->cut += received_.size();
        garbled_->last = t;
        received_.clear();
        skipped_.clear();
        return;
    }
    endGarbledRun();
    received_.insert(received_.end(), data, data + size);
    std::size_t pos = 0;
    while (received_.size() - pos >= kPacketSize) {
        const std::uint8_t* p = received_.data() + pos;
        if (Crc(p[0], p[1], p[2]) != p[3]) {
            skipped_.push_back(p[0]);
            ++pos;
            continue;
        }
        logSkipped();
        const Packet packet{p[0], p[1], p[2], p[3]};
        pos += kPacketSize;
        handle(packet);
        // A new RS-232 rate takes effect at once: what the program sent
        // behind it at the old rate is garbage now.
        if (!hearsProgram(&lineRate) && pos < received_.size()) {
            log(ByteCount(received_.size() - pos) + " after the rate change: garbled, dropped");
            pos = received_.size();
        }
    }
    received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(pos));
    logSkipped();
}

void ConverterDevice::endGarbledRun() {
    if (!garbled_) return;
    const GarbledRun run = *garbled_;
    garbled_.reset();
    const double seconds = std::chrono::duration<double>(run.last - run.first).count();
    char pace[64];
    if (seconds >= 0.05)
        std::snprintf(pace, sizeof pace, " over %.1f s (%.0f a second)", seconds,
                      static_cast<double>(run.bytes) / seconds);
    else
        std::snprintf(pace, sizeof pace, " at once");
    log(ByteCount(run.bytes) + pace + " at " + std::to_string(run.lineRate) +
        " bit/s while the RS-232 side runs at " + std::to_string(run.rs232Rate) +
        " bit/s: garbled, dropped" +
        (run.cut == 0 ? "" : " with the " + ByteCount(run.cut) + " of the packet they cut"));
}

void ConverterDevice::logSkipped() {
    if (skipped_.empty()) return;
    log("skipped " + ByteCount(skipped_.size()) +
        " where no valid packet starts: " + HexBytes(skipped_.data(), skipped_.size()));
    skipped_.clear();
}

void ConverterDevice::handle(const Packet& packet) {
    const std::uint8_t address = packet[0];
    const std::uint8_t command = packet[1];
    const std::uint8_t data = packet[2];
    std::string what = Hex(packet) + "  ";
    if (address != address_) {
        log(what + "for address " + std::to_string(address) + ", this converter is " +
            std::to_string(address_) + ": ignored");
        return;
    }
    if (command == Identify) {
        log(what + "identify" + answer(packet, 0));
        return;
    }
    if (command == SetAddress) {
        address_ = data;
        log(what + "set address " + std::to_string(data));
        return;
    }
    if (const int read = ParameterIndex(command); read >= 0) {
        const std::uint8_t value = parameters_[static_cast<std::size_t>(read)];
        log(what + "read " + kParameterNames[read] + ": " + std::to_string(value) +
            answer(packet, value));
        return;
    }
    const int set = command % 2 == 1 ? ParameterIndex(command + 1) : -1;
    if (set < 0) {
        log(what + "unknown command " + std::to_string(command) + ": ignored");
        return;
    }
    what += std::string("set ") + kParameterNames[set] + " " + std::to_string(data);
    // The RS-232 code is the rate the converter listens at: a code it cannot
    // run would lock the program out for good.
    if (set == kRs232BaudCode && CodeRate(data) == 0) {
        log(what + ": no rate has this code, ignored");
        return;
    }
    parameters_[static_cast<std::size_t>(set)] = data;
    if (set == kRs232BaudCode)
        what += ", the RS-232 side runs at " + std::to_string(rs232Rate()) + " bit/s";
    log(what);
}

std::string ConverterDevice::answer(const Packet& request, std::uint8_t value) {
    if (silent_) return ", silent: no answer";
    const Packet reply = MakePacket(request[0], request[1], value);
    ++answers_;
    if (!splitNext_) {
        put(reply.data(), reply.size());
        return ", answered " + Hex(reply);
    }
    splitNext_ = false;
    put(reply.data(), 2);
    held_.insert(held_.end(), reply.begin() + 2, reply.end());
    // The first tick may follow at once; the second is a whole interval later,
    // so the program reads the two halves in two receive events.
    ticksToRelease_ = 2;
    return ", answered " + Hex(reply) + " in two parts";
}

void ConverterDevice::put(const std::uint8_t* data, std::size_t size) {
    if (held_.empty())
        send(data, size);
    else
        held_.insert(held_.end(), data, data + size);
}

void ConverterDevice::onTick() {
    if (garbled_ && now() - garbled_->last >= kGarbledQuiet) endGarbledRun();
    if (held_.empty() || --ticksToRelease_ > 0) return;
    const std::vector<std::uint8_t> out = std::move(held_);
    held_.clear();
    send(out.data(), out.size());
}

void ConverterDevice::sendGarbage(std::size_t count) {
    static constexpr std::uint8_t kPattern[] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = kPattern[i % sizeof kPattern];
    put(bytes.data(), bytes.size());
}

std::string ConverterDevice::state() const {
    return "address " + std::to_string(address_) + ", RS-232 at " + std::to_string(rs232Rate()) +
           " bit/s, silent " + (silent_ ? "on" : "off") + ", " + std::to_string(answers_) +
           " answers\n" + DescribeSide("RS-232", parameters_.data()) + "\n" +
           DescribeSide("RS-485", parameters_.data() + 4);
}

}  // namespace devices
