// The option strings the simulated devices take from the environment: the
// I2C adapter's (after "sim:" in BRINGUP_LPT1) and the I/O-port space's
// (BRINGUP_IOPORTS), and the terminal's numbers. Each either gives values in
// the ranges it names or refuses with its own error; an adapter it takes
// can be built.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "i2c_adapter.h"
#include "portio.h"
#include "terminal_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto which = in.ConsumeIntegralInRange(0, 2);
    const std::string text = in.ConsumeRemainingBytesAsString();
    // The options come in environment variables, which hold no NUL.
    if (which < 2 && text.find('\0') != std::string::npos) return 0;

    if (which == 0) {
        std::string error;
        const auto options = devices::ParseAdapterOptions(text, error);
        if (!options) {
            FUZZ_CHECK(error.rfind("unknown simulated-adapter option '", 0) == 0,
                       "refused with '%s'", error.c_str());
            return 0;
        }
        FUZZ_CHECK(options->mode >= 0 && options->mode <= 5, "mode %d", options->mode);
        FUZZ_CHECK(options->writeCycleMs >= 0, "write cycle %d", options->writeCycleMs);
        FUZZ_CHECK(options->sdaHeld >= 0, "SDA held %d", options->sdaHeld);
        // A trace would write a file of the fuzzer's naming.
        if (options->trace.empty()) devices::AdapterBoard board(*options);
    } else if (which == 1) {
        // A log file would be created wherever the text says; the log to stderr stays in.
        for (std::size_t at = text.find("log="); at != std::string::npos;
             at = text.find("log=", at + 1)) {
            if (text.compare(at, 5, "log=-") != 0 || (at + 5 < text.size() && text[at + 5] != ','))
                return 0;
        }
        try {
            const auto space = portio::PortSpaceFromSetting(text);
            FUZZ_CHECK(space != nullptr, "no space for '%s'", text.c_str());
        } catch (const portio::PortError& error) {
            const std::string start = std::string(portio::kSettingVariable) + "=\"" + text + "\": ";
            FUZZ_CHECK(std::string(error.what()).rfind(start, 0) == 0, "refused with '%s'",
                       error.what());
        }
    } else {
        const std::uint32_t a = in.ConsumeIntegral<std::uint32_t>();
        const std::uint32_t b = in.ConsumeIntegral<std::uint32_t>();
        const std::uint32_t min = a < b ? a : b, max = a < b ? b : a;
        const devices::TerminalNumber number = devices::ParseTerminalNumber(text, min, max);
        if (number.ok()) {
            FUZZ_CHECK(number.value >= min && number.value <= max, "%u outside %u..%u",
                       number.value, min, max);
            FUZZ_CHECK(!text.empty(), "a number from an empty text");
        }
    }
    return 0;
}
