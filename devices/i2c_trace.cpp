#include "i2c_trace.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "i2c_condition.h"

namespace devices {

VcdWriter::VcdWriter(const std::string& path, bool scl, bool sda)
    : file_(std::fopen(path.c_str(), "w")),
      start_(std::chrono::steady_clock::now()),
      scl_(scl),
      sda_(sda) {
    if (!file_) throw std::system_error(errno, std::generic_category(), path);
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file_,
                 "$date %s $end\n"
                 "$version Bringup simulated I2C adapter $end\n"
                 "$timescale 1 ns $end\n"
                 "$scope module adapter $end\n"
                 "$var wire 1 ! SCL $end\n"
                 "$var wire 1 \" SDA $end\n"
                 "$upscope $end\n"
                 "$enddefinitions $end\n"
                 "#0\n$dumpvars\n%d!\n%d\"\n$end\n",
                 date, scl ? 1 : 0, sda ? 1 : 0);
}

VcdWriter::~VcdWriter() {
    if (file_) std::fclose(file_);
}

void VcdWriter::change(bool scl, bool sda) {
    if (scl == scl_ && sda == sda_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start_);
    std::uint64_t ns = static_cast<std::uint64_t>(elapsed.count());
    if (ns <= lastNs_) ns = lastNs_ + 1;
    lastNs_ = ns;
    std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(ns));
    if (scl != scl_) std::fprintf(file_, "%d!\n", scl ? 1 : 0);
    if (sda != sda_) std::fprintf(file_, "%d\"\n", sda ? 1 : 0);
    scl_ = scl;
    sda_ = sda;
}

std::vector<LineSample> ReadVcd(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::map<std::string, char> ids;  // identifier code -> 'C' (SCL) or 'D' (SDA)
    std::vector<LineSample> samples;
    LineSample now;
    bool haveTime = false;
    std::string token;
    auto upper = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    while (in >> token) {
        if (token == "$var") {
            std::string type, width, id, name;
            in >> type >> width >> id >> name;
            if (upper(name) == "SCL") ids[id] = 'C';
            if (upper(name) == "SDA") ids[id] = 'D';
            while (in >> token && token != "$end") {
            }
        } else if (token[0] == '#') {
            if (haveTime) samples.push_back(now);
            now.timeNs = std::stoull(token.substr(1));
            haveTime = true;
        } else if (token[0] == '0' || token[0] == '1' || token[0] == 'x' || token[0] == 'z') {
            const auto it = ids.find(token.substr(1));
            // x and z read as high: an undriven open-drain line is pulled up.
            if (it != ids.end()) (it->second == 'C' ? now.scl : now.sda) = token[0] != '0';
        } else if (token[0] == '$' && token != "$dumpvars" && token != "$end") {
            while (in >> token && token != "$end") {
            }
        }
    }
    if (haveTime) samples.push_back(now);
    if (ids.size() < 2) throw std::runtime_error(path + " has no SCL and SDA");
    return samples;
}

void I2cDecoder::feed(bool scl, bool sda) {
    const bool wasScl = scl_;
    const bool wasSda = sda_;
    scl_ = scl;
    sda_ = sda;
    switch (ConditionOf(wasScl, wasSda, scl, sda)) {
        case I2cCondition::Start:
            events_.push_back({BusEvent::Start});
            inByte_ = true;
            bits_ = 0;
            byte_ = 0;
            return;
        case I2cCondition::Stop:
            events_.push_back({BusEvent::Stop});
            inByte_ = false;
            return;
        case I2cCondition::None:
            break;
    }
    if (!inByte_ || wasScl || !scl) return;
    // Data is sampled on the rising edge of SCL.
    if (bits_ < 8) {
        byte_ = static_cast<std::uint8_t>((byte_ << 1) | (sda ? 1 : 0));
        ++bits_;
    } else {
        events_.push_back({BusEvent::Byte, byte_, !sda});
        bits_ = 0;
        byte_ = 0;
    }
}

void I2cDecoder::feed(const std::vector<LineSample>& samples) {
    for (const LineSample& s : samples) feed(s.scl, s.sda);
}

std::string BusText(const std::vector<BusEvent>& events) {
    std::ostringstream out;
    const char* sep = "";
    for (const BusEvent& e : events) {
        out << sep;
        sep = " ";
        if (e.kind == BusEvent::Start) {
            out << 'S';
        } else if (e.kind == BusEvent::Stop) {
            out << 'P';
        } else {
            char text[4];
            std::snprintf(text, sizeof text, "%02X", e.value);
            out << text << (e.acked ? '+' : '-');
        }
    }
    return out.str();
}

}  // namespace devices
