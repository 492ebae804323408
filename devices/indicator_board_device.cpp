#include "indicator_board_device.h"

#include <algorithm>
#include <sstream>

#include "hex_text.h"
#include "terminal_number.h"

namespace devices {

namespace {

// The outputs in the order their bytes come after the address.
const char* const kEightBitPins[] = {"Pin 12", "Pin 13", "Pin 14", "Pin 16",
                                     "Pin 17", "Pin 18", "Pin 19"};
// DigitalPins, bit 0 upwards.
const char* const kDigitalPins[] = {"Pin 6", "Pin 7", "Pin 8", "Pin 9", "Pin 11"};

}  // namespace

IndicatorBoardDevice::IndicatorBoardDevice() {
    setCommands({
        .about = "Indicator board: takes 11-byte frames, never answers. A frame is printed\n"
                 "decoded; those that follow it within a second are counted, a line a second.",
        .rows =
            {
                {"frames", "all", "print every frame decoded",
                 [this](const CommandArgs& args) { return frameLogCommand(args); }},
                {"frames", "summary",
                 "print a frame decoded, and count those that follow it\n"
                 "within a second in a line a second (at start)",
                 [this](const CommandArgs& args) { return frameLogCommand(args); }},
                {"rate", "N",
                 "the rate the board listens at (38400 at start); frames at\n"
                 "another rate are reported garbled",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] == "any") return std::nullopt;
                     const auto rate = ParseTerminalNumber(args[0], 1, 4000000);
                     if (!rate.ok()) return rate.error + "; usage: rate BITS_PER_SECOND | rate any";
                     boardRate_ = rate.value;
                     return "the board listens at " + std::to_string(boardRate_) + " bit/s";
                 }},
                {"rate", "any", "take frames at any rate",
                 [this](const CommandArgs& args) -> CommandReply {
                     if (args[0] != "any") return std::nullopt;
                     boardRate_ = 0;
                     return "the board takes frames at any rate";
                 }},
                {"stall", "on", "take no bytes (the program's writes wait); stall off ends it",
                 [this](const CommandArgs& args) -> CommandReply {
                     const auto on = OnOff(args);
                     if (!on) return std::nullopt;
                     setStalled(*on);
                     return stalled_ ? "stalled: the board takes no bytes"
                                     : "the board takes bytes again";
                 }},
                {"sync", "", "drop the bytes of a cut frame, so the next byte starts a frame",
                 WithoutArgs([this] {
                     const std::size_t dropped = pending_.size();
                     pending_.clear();
                     return "dropped " + std::to_string(dropped) + " bytes of a cut frame";
                 })},
                {"state", "", "frames so far and the last one", WithoutArgs([this] {
                     std::string reply = std::to_string(frames_.size()) + " frames, " +
                                         std::to_string(pending_.size()) + " bytes of the next";
                     if (!frames_.empty()) reply += "\nlast " + Decode(frames_.back());
                     return reply;
                 })},
            },
        .names = CommandNames::AnyCase,
        .maxArgs = 1,
        .column = 18,
    });
}

bool IndicatorBoardDevice::Frame::garbled() const {
    return boardRate != 0 && baudRate != boardRate;
}

void IndicatorBoardDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        pending_.push_back(data[i]);
        if (pending_.size() < kFrameSize) continue;
        Frame frame;
        std::copy(pending_.begin(), pending_.end(), frame.bytes.begin());
        // Read as the bytes arrive: the program sets the rate before it writes
        // and keeps it until its next open.
        frame.baudRate = line() ? line()->baudRate() : 0;
        frame.boardRate = boardRate_;
        pending_.clear();
        frames_.push_back(frame);
        if (frameLog_ == FrameLog::All || !countingSince_) {
            log(Decode(frame));
            if (frameLog_ == FrameLog::Summary) countingSince_ = now();
            continue;
        }
        ++counted_;
        if (frame.garbled()) ++countedGarbled_;
    }
}

void IndicatorBoardDevice::onTick() {
    if (!countingSince_ || now() - *countingSince_ < kSummaryPeriod) return;
    if (counted_ == 0) {
        countingSince_.reset();
        return;
    }
    log(summary());
    counted_ = 0;
    countedGarbled_ = 0;
    countingSince_ = now();
}

CommandReply IndicatorBoardDevice::frameLogCommand(const CommandArgs& args) {
    if (args[0] != "all" && args[0] != "summary") return std::nullopt;
    const std::size_t unreported = counted_;
    setFrameLog(args[0] == "all" ? FrameLog::All : FrameLog::Summary);
    std::string reply = frameLog_ == FrameLog::All
                            ? "every frame is printed decoded"
                            : "frames that follow one another are counted, a line a second";
    if (unreported > 0) reply += " (" + std::to_string(unreported) + " since the last line)";
    return reply;
}

void IndicatorBoardDevice::setFrameLog(FrameLog frameLog) {
    frameLog_ = frameLog;
    countingSince_.reset();
    counted_ = 0;
    countedGarbled_ = 0;
}

std::string IndicatorBoardDevice::summary() const {
    const Frame& last = frames_.back();
    std::ostringstream out;
    out << counted_ << (counted_ == 1 ? " frame" : " frames") << " in the last second, "
        << frames_.size() << " in all; last " << HexBytes(last.bytes.data(), last.bytes.size())
        << " at " << last.baudRate << " bit/s";
    if (countedGarbled_ > 0)
        out << "; " << countedGarbled_ << " garbled: the board listens at " << boardRate_
            << " bit/s";
    return out.str();
}

void IndicatorBoardDevice::setStalled(bool stalled) {
    if (line()) line()->holdProgramOutput(stalled);
    stalled_ = stalled;
}

std::string IndicatorBoardDevice::Decode(const Frame& frame) {
    std::ostringstream out;
    out << "frame " << HexBytes(frame.bytes.data(), frame.bytes.size()) << " at " << frame.baudRate
        << " bit/s";
    if (frame.garbled()) {
        out << ": the board listens at " << frame.boardRate << " bit/s, the frame is garbled";
        return out.str();
    }
    const auto& b = frame.bytes;
    out << "\n  address " << unsigned{b[0]} << "\n ";
    for (std::size_t i = 0; i < 7; ++i) out << ' ' << kEightBitPins[i] << "=" << unsigned{b[i + 1]};
    out << "  Pin 15=" << (unsigned{b[8]} + 256u * b[9]) << "\n ";
    for (unsigned bit = 0; bit < 5; ++bit)
        out << ' ' << kDigitalPins[bit] << "=" << (((b[10] >> bit) & 1) ? "on" : "off");
    if (b[10] & 0xE0) out << "  (bits 5-7 set: " << (unsigned{b[10]} >> 5) << ")";
    return out.str();
}

}  // namespace devices
