#include "simulator_device.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "terminal_number.h"

namespace devices {

namespace {

// What each key stands for in the simulator, and the range it moves through.
struct KeyInfo {
    const char* key;
    const char* meaning;
    double low, high, periodSeconds;
    int decimals;
};
const KeyInfo kKeys[] = {
    {"R/42", "heading, degrees", 0, 359.9, 40, 1},
    {"R/30", "airspeed", 0, 1000, 23, 1},
    {"R/32", "vertical speed", -25, 25, 11, 2},
    {"R/64", "altitude", 0, 5000, 60, 0},
    {"R/74", "engine temperature", -50, 300, 31, 0},
    {"R/70", "fuel", 0, 150, 90, 1},
    {"R/50", "throttle", 0, 255, 17, 0},
    {"R/40", "engine speed", 0, 10100, 29, 0},
    {"R/82", "g-load, negative", -10, 0, 13, 1},
    {"R/56", "gear down", 0, 1, 7, 0},
    {"R/58", "flaps down", 0, 1, 9, 0},
};

const KeyInfo* Info(const std::string& key) {
    for (const KeyInfo& k : kKeys)
        if (key == k.key) return &k;
    return nullptr;
}

const char* FaultName(SimulatorDevice::Fault fault) {
    switch (fault) {
        case SimulatorDevice::Fault::Late:
            return "late";
        case SimulatorDevice::Fault::ZeroLength:
            return "empty";
        case SimulatorDevice::Fault::Huge:
            return "huge";
        case SimulatorDevice::Fault::None:
            break;
    }
    return "none";
}

}  // namespace

SimulatorDevice::SimulatorDevice() {
    std::vector<Command> rows;
    // A row for each key; help lists the first for them all.
    for (const KeyInfo& k : kKeys) {
        const bool listed = &k == &kKeys[0];
        rows.push_back({k.key, listed ? "180.5" : "",
                        listed ? "set a key's value (any text: -12.34, 7, abc)" : "",
                        [this, key = std::string(k.key)](const CommandArgs& args) -> CommandReply {
                            if (args.size() != 1) return std::nullopt;
                            setValue(key, args[0]);
                            return key + " = " + args[0];
                        }});
    }
    rows.insert(
        rows.end(),
        {
            {"move", "on|off", "let the values drift through their ranges",
             [this](const CommandArgs& args) -> CommandReply {
                 const auto on = OnOff(args);
                 if (!on) return std::nullopt;
                 setMoving(*on);
                 return moving_ ? "the values move" : "the values stay";
             }},
            {"silent", "on|off", "answer nothing at all",
             [this](const CommandArgs& args) -> CommandReply {
                 const auto on = OnOff(args);
                 if (!on) return std::nullopt;
                 setSilent(*on);
                 return silent_ ? "silent: no key is answered" : "every key is answered again";
             }},
            {"fault", "KEY late",
             "answer KEY late (see 'late'), empty (a zero-length\n"
             "datagram), huge (digits past 2147483647) or none",
             [this](const CommandArgs& args) -> CommandReply {
                 if (!Info(args[0])) return std::nullopt;
                 const std::pair<const char*, Fault> names[] = {{"none", Fault::None},
                                                                {"late", Fault::Late},
                                                                {"empty", Fault::ZeroLength},
                                                                {"huge", Fault::Huge}};
                 for (const auto& [name, fault] : names)
                     if (args[1] == name) {
                         setFault(args[0], fault);
                         return args[0] + ": " + name;
                     }
                 return "usage: fault KEY none|late|empty|huge";
             }},
            {"late", "MS", "how late a late answer comes (2500 ms at start)",
             [this](const CommandArgs& args) -> CommandReply {
                 if (args.size() != 1) return std::nullopt;
                 const auto ms = ParseTerminalNumber(args[0], 0, 600000);
                 if (!ms.ok()) return ms.error + "; usage: late MILLISECONDS";
                 lateBy_ = std::chrono::milliseconds(ms.value);
                 return "late answers come after " + std::to_string(ms.value) + " ms";
             }},
            {"state", "", "every key's value and fault", WithoutArgs([this] { return state(); })},
        });
    setCommands({
        .about = "Simulator endpoint: answers \"R/42\" and the ten other keys with "
                 "\"R/42\\<value>\".",
        .rows = std::move(rows),
        .names = CommandNames::Exact,
        .maxArgs = 2,
        .column = 21,
    });
}

const std::vector<std::string>& SimulatorDevice::Keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const KeyInfo& info : kKeys) k.push_back(info.key);
        return k;
    }();
    return keys;
}

void SimulatorDevice::onBytes(const std::uint8_t* data, std::size_t size) {
    const std::string request(data, data + size);
    requests_.push_back(request);
    if (silent_ || !Info(request)) return;
    const auto fault = faults_.find(request);
    const Fault f = fault == faults_.end() ? Fault::None : fault->second;
    switch (f) {
        case Fault::ZeroLength:
            send("", 0);
            return;
        case Fault::Late:
            late_.push_back({std::chrono::steady_clock::now() + lateBy_, replyFor(request)});
            return;
        case Fault::Huge: {
            const std::string reply = request + "\\99999999999";
            send(reply.data(), reply.size());
            return;
        }
        case Fault::None:
            break;
    }
    const std::string reply = replyFor(request);
    send(reply.data(), reply.size());
}

void SimulatorDevice::onTick() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = late_.begin(); it != late_.end();) {
        if (it->due > now) {
            ++it;
            continue;
        }
        send(it->reply.data(), it->reply.size());
        it = late_.erase(it);
    }
    if (moving_) move();
}

std::string SimulatorDevice::replyFor(const std::string& key) const {
    return key + "\\" + value(key);
}

bool SimulatorDevice::setValue(const std::string& key, const std::string& value) {
    if (!Info(key)) return false;
    values_[key] = value;
    return true;
}

std::string SimulatorDevice::value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? "0" : it->second;
}

void SimulatorDevice::setFault(const std::string& key, Fault fault) {
    if (fault == Fault::None)
        faults_.erase(key);
    else
        faults_[key] = fault;
}

void SimulatorDevice::setMoving(bool moving) {
    moving_ = moving;
    movingSince_ = std::chrono::steady_clock::now();
}

void SimulatorDevice::move() {
    const double t =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - movingSince_).count();
    for (const KeyInfo& k : kKeys) {
        const double phase = 0.5 - 0.5 * std::cos(2 * 3.14159265358979 * t / k.periodSeconds);
        const double v = k.low + (k.high - k.low) * phase;
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", k.decimals, v);
        values_[k.key] = text;
    }
}

std::string SimulatorDevice::state() const {
    std::ostringstream out;
    out << requests_.size() << " requests" << (silent_ ? ", silent" : "")
        << (moving_ ? ", moving" : "") << "\n";
    for (const KeyInfo& k : kKeys) {
        const auto fault = faults_.find(k.key);
        out << "  " << k.key << " = " << value(k.key) << "  (" << k.meaning << ")";
        if (fault != faults_.end()) out << "  fault: " << FaultName(fault->second);
        out << "\n";
    }
    std::string text = out.str();
    text.pop_back();
    return text;
}

}  // namespace devices
