// Port names: COMn as Windows spells it, pointed at a Linux device.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "serial.h"

extern char** environ;

namespace serial {
namespace {

constexpr std::string_view kEnvPrefix = "BRINGUP_COM";

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// n of a decimal port number without leading zeros, 1 or more.
std::optional<unsigned long> PortNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || digits[0] == '0') return std::nullopt;
    unsigned long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    return n;
}

std::optional<unsigned long> ComNumber(std::string_view name) {
    if (name.size() >= 4 && name.substr(0, 4) == "\\\\.\\") name.remove_prefix(4);
    if (name.size() < 4 || !IEquals(name.substr(0, 3), "COM")) return std::nullopt;
    return PortNumber(name.substr(3));
}

// Serial-core drivers publish the UART type; 0 means nothing answered at that address.
bool NoUartBehind(const std::filesystem::path& entry) {
    std::ifstream type(entry / "type");
    int value = -1;
    return type >> value && value == 0;
}

}  // namespace

std::string ResolvePortName(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const auto n = ComNumber(name);
    if (!n) return name;
    const std::string var = std::string(kEnvPrefix) + std::to_string(*n);
    if (const char* path = std::getenv(var.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(*n - 1);
}

std::vector<std::string> ListSerialPorts() {
    std::error_code ignored;
    return ListSerialPorts(ignored);
}

bool ListsBefore(const std::string& a, const std::string& b) {
    // Mapped names first: a real /dev/ttyS0 never becomes the default ahead
    // of the COM1 a user pointed somewhere.
    const bool comA = ComNumber(a).has_value(), comB = ComNumber(b).has_value();
    if (comA != comB) return comA;
    return a < b;
}

std::vector<std::string> ListSerialPorts(std::error_code& error, const std::string& ttyClassDir) {
    std::vector<std::string> ports;
    error.clear();
    for (const auto& entry : std::filesystem::directory_iterator(ttyClassDir, error)) {
        std::error_code linkError;
        if (!std::filesystem::exists(entry.path() / "device" / "driver", linkError)) continue;
        if (NoUartBehind(entry.path())) continue;
        ports.push_back("/dev/" + entry.path().filename().string());
    }
    for (char** env = environ; env && *env; ++env) {
        const std::string_view var(*env);
        const auto eq = var.find('=');
        if (eq == std::string_view::npos || eq + 1 == var.size()) continue;
        const auto key = var.substr(0, eq);
        if (key.substr(0, kEnvPrefix.size()) != kEnvPrefix) continue;
        if (const auto n = PortNumber(key.substr(kEnvPrefix.size())))
            ports.push_back("COM" + std::to_string(*n));
    }
    std::sort(ports.begin(), ports.end(), ListsBefore);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

}  // namespace serial
