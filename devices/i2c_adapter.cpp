#include "i2c_adapter.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <system_error>

namespace devices {

namespace {

// Extended control register mode codes (bits 7..5) by mode number 1..5.
constexpr std::array<std::uint8_t, 6> kEcrCode{0, 0b000, 0b001, 0b100, 0b010, 0b011};

int ModeOfEcrCode(std::uint8_t code) {
    for (int mode = 1; mode <= 5; ++mode)
        if (kEcrCode[static_cast<std::size_t>(mode)] == code) return mode;
    return lpt::kModeUnknown;  // reserved, test and configuration modes
}

template <class T>
bool Number(const std::string& text, T& value) {
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    }
    const char* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, base);
    return !digits.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

std::string AdapterOptionsHelp() {
    return "sim:[chip=24C01..24C512|none][,adapter=absent][,sda=stuck-low][,scl=stuck-low]"
           "[,fail-at=CELL][,write-cycle=MS][,wp][,sda-held=N][,ecp][,mode=1..5][,base=0x378][,"
           "trace=FILE.vcd]"
           "[,fill=demo]";
}

std::optional<AdapterOptions> ParseAdapterOptions(const std::string& text, std::string& error) {
    AdapterOptions o;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        bool ok = true;
        if (key == "chip") {
            ok = value == "none" || EepromModel::Named(value).has_value();
            o.chip = value;
        } else if (key == "adapter") {
            ok = value == "present" || value == "absent";
            o.present = value == "present";
        } else if (key == "sda" || key == "scl") {
            ok = value == "stuck-low";
            (key == "sda" ? o.sdaStuckLow : o.sclStuckLow) = true;
        } else if (key == "fail-at") {
            std::uint32_t cell = 0;
            ok = Number(value, cell);
            o.failAt = cell;
        } else if (key == "write-cycle") {
            ok = Number(value, o.writeCycleMs) && o.writeCycleMs >= 0;
        } else if (key == "wp" && eq == std::string::npos) {
            o.writeProtect = true;
        } else if (key == "sda-held") {
            ok = Number(value, o.sdaHeld) && o.sdaHeld >= 0;
        } else if (key == "ecp" && eq == std::string::npos) {
            o.ecp = true;
        } else if (key == "mode") {
            ok = Number(value, o.mode) && o.mode >= 1 && o.mode <= 5;
        } else if (key == "base") {
            ok = Number(value, o.base);
        } else if (key == "trace") {
            ok = !value.empty();
            o.trace = value;
        } else if (key == "fill") {
            ok = value == "demo";
            o.demoPattern = true;
        } else {
            ok = false;
        }
        if (!ok) {
            error = "unknown simulated-adapter option '" + item + "'; the options are " +
                    AdapterOptionsHelp();
            return std::nullopt;
        }
    }
    return o;
}

void FillDemoPattern(std::vector<std::uint8_t>& memory) {
    // "Привет" in Windows-1251, so the character column shows Cyrillic too.
    static constexpr std::uint8_t kHello[] = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};
    for (std::size_t line = 0; line * 16 < memory.size(); ++line) {
        std::uint8_t* cells = memory.data() + line * 16;
        if (line % 2 == 0) {
            char text[11];
            std::snprintf(text, sizeof text, "Line %04zX ", (line * 16) & 0xFFFF);
            std::memcpy(cells, text, 10);
            std::memcpy(cells + 10, kHello, sizeof kHello);
        } else {
            for (std::size_t i = 0; i < 16; ++i)
                cells[i] = static_cast<std::uint8_t>(line * 16 + i);
        }
    }
}

AdapterBoard::AdapterBoard(const AdapterOptions& options) : options_(options) {
    if (const auto model = EepromModel::Named(options.chip)) {
        chip_ = std::make_unique<EepromChip>(*model);
        chip_->setWriteCycle(std::chrono::milliseconds(options.writeCycleMs));
        chip_->setWriteProtect(options.writeProtect);
        chip_->holdSdaFor(options.sdaHeld);
        if (options.failAt) chip_->failFrom(*options.failAt);
        if (options.demoPattern) FillDemoPattern(chip_->memory());
    }
    const int mode = options.mode ? options.mode : (options.ecp ? lpt::kModeEcp : lpt::kModeSpp);
    ecr_ = static_cast<std::uint8_t>(kEcrCode[static_cast<std::size_t>(mode)] << 5);
    scl_ = sclLine();
    sda_ = sdaLine();
    if (chip_) chip_->placeOnBus(scl_, sda_);
    if (!options.trace.empty()) trace_ = std::make_unique<VcdWriter>(options.trace, scl_, sda_);
}

AdapterBoard::~AdapterBoard() = default;

std::uint8_t AdapterBoard::status() const {
    // Busy is inverted on its way to the register: with nothing on the port,
    // pin 11 low reads as bit 7 set.
    if (!options_.present) return 0x80;
    return static_cast<std::uint8_t>((sda_ ? 0x80 : 0) | 0x20 | (scl_ ? 0x08 : 0));
}

int AdapterBoard::mode() const {
    if (!options_.ecp) return options_.mode ? options_.mode : lpt::kModeSpp;
    return ModeOfEcrCode(static_cast<std::uint8_t>(ecr_ >> 5));
}

void AdapterBoard::setMode(int mode) {
    if (!options_.ecp || mode < 1 || mode > 5) return;
    ecr_ =
        static_cast<std::uint8_t>((ecr_ & 0x1F) | (kEcrCode[static_cast<std::size_t>(mode)] << 5));
}

std::optional<std::uint8_t> AdapterBoard::ecrModeCode() const {
    if (!options_.ecp) return std::nullopt;
    return static_cast<std::uint8_t>(ecr_ >> 5);
}

bool AdapterBoard::sclLine() const {
    return options_.present && !options_.sclStuckLow && (control_ & 0x08) != 0;
}

bool AdapterBoard::sdaLine() const {
    return options_.present && !options_.sdaStuckLow && (data_ & 0x80) == 0 &&
           !(chip_ && chip_->pullsSdaLow());
}

void AdapterBoard::settle() {
    // The chip answers an edge by moving SDA, which it then sees as well;
    // two rounds always settle, the bound only guards the model.
    for (int round = 0; round < 4; ++round) {
        const bool scl = sclLine();
        const bool sda = sdaLine();
        if (scl == scl_ && sda == sda_) break;
        scl_ = scl;
        sda_ = sda;
        if (trace_) trace_->change(scl, sda);
        if (chip_ && options_.present) chip_->onLines(scl, sda);
    }
    if (recording_) recorded_.push_back({scl_, sda_, masterPullsSda(), masterPullsScl(), ledOn()});
}

void AdapterBoard::writeData(std::uint8_t value) {
    data_ = value;
    settle();
    if (afterWrite) afterWrite(*this);
}

void AdapterBoard::writeControl(std::uint8_t value) {
    control_ = value;
    settle();
    if (afterWrite) afterWrite(*this);
}

void AdapterBoard::setSdaStuckLow(bool stuck) {
    options_.sdaStuckLow = stuck;
    settle();
}

void AdapterBoard::setSclStuckLow(bool stuck) {
    options_.sclStuckLow = stuck;
    settle();
}

void AdapterBoard::startRecording() {
    recorded_.clear();
    recording_ = true;
}

std::vector<AdapterBoard::Sample> AdapterBoard::stopRecording() {
    recording_ = false;
    return std::move(recorded_);
}

std::vector<LineSample> AdapterBoard::Lines(const std::vector<Sample>& samples) {
    std::vector<LineSample> lines;
    lines.reserve(samples.size());
    for (const Sample& s : samples) lines.push_back({0, s.scl, s.sda});
    return lines;
}

void RegisterSimulatedAdapter(std::function<void(const std::shared_ptr<AdapterBoard>&)> onOpen) {
    lpt::RegisterBackend(kSimulatedAdapterPrefix,
                         [onOpen](const std::string& name,
                                  lpt::OpenError& error) -> std::unique_ptr<lpt::PortDevice> {
                             std::string why;
                             const auto options = ParseAdapterOptions(
                                 name.substr(std::strlen(kSimulatedAdapterPrefix)), why);
                             if (!options) {
                                 error = {name, EINVAL, why};
                                 return nullptr;
                             }
                             std::shared_ptr<AdapterBoard> board;
                             try {
                                 board = std::make_shared<AdapterBoard>(*options);
                             } catch (const std::system_error& e) {
                                 char buffer[256];
                                 error = {name, e.code().value(),
                                          "cannot create the trace file " + options->trace + ": " +
                                              strerror_r(e.code().value(), buffer, sizeof buffer)};
                                 return nullptr;
                             }
                             if (onOpen) onOpen(board);
                             return std::make_unique<SimulatedAdapterPort>(board);
                         });
}

}  // namespace devices
