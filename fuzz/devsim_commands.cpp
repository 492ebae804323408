// devsim's terminal: lines typed at each device, in any order. Every device
// answers each line (or says nothing) and goes on answering: help, whatever
// came before.
#include <cstdint>
#include <memory>
#include <string>

#include "all_devices.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto entries = devices::AllDevices();
    // The first byte picks the device; the rest are its lines.
    const devices::DeviceEntry& entry = entries[data[0] % entries.size()];
    std::unique_ptr<devices::SimulatedDevice> device = entry.make();
    std::size_t sent = 0;
    device->setSink([&](const void*, std::size_t n) { sent += n; });

    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        device->command(text.substr(start, end - start));
        start = end + 1;
    }
    FUZZ_CHECK(device->command("help") == device->help(), "%s no longer answers help",
               entry.name.c_str());
    return 0;
}
