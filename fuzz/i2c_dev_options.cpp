// The option string the i2c-dev stand-in takes after "sim:" in BRINGUP_I2C:
// it either gives values in the ranges it names or refuses with its own
// error; a stand-in it takes can be built and asked what it can do.
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/i2c-dev.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "i2c_dev_standin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The options come in an environment variable, which holds no NUL.
    if (text.find('\0') != std::string::npos) return 0;
    std::string error;
    const auto options = devices::ParseI2cDevOptions(text, error);
    if (!options) {
        FUZZ_CHECK(error.rfind("unknown simulated", 0) == 0, "refused with '%s'", error.c_str());
        return 0;
    }
    FUZZ_CHECK(options->kilohertz > 0, "bus clock %d kHz", options->kilohertz);
    FUZZ_CHECK(options->board.writeCycleMs >= 0, "write cycle %d", options->board.writeCycleMs);
    // A trace would write a file of the fuzzer's naming.
    if (!options->board.trace.empty()) return 0;
    devices::I2cDevStandIn device(*options);
    unsigned long functions = 0;
    FUZZ_CHECK(device.ioctl(I2C_FUNCS, &functions) == 0 && functions != 0, "no functions");
    return 0;
}
