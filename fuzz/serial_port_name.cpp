// Port names and their BRINGUP_COMn mapping: a name, and one variable of the
// BRINGUP_COM family with any suffix and value. A path stays a path; a
// name that resolves to something else is a COMn name and resolves to its
// variable or to its /dev/ttyS device; every COMn the port list shows has a
// variable and resolves to it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_check.h"
#include "serial.h"

namespace {

bool IsDecimal(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string suffix = in.ConsumeRandomLengthString(16);
    const std::string value = in.ConsumeRandomLengthString(32);
    const std::string name = in.ConsumeRemainingBytesAsString();

    // A variable the environment can hold: no '=' in its name, no NUL anywhere.
    const std::string var = "BRINGUP_COM" + suffix;
    const bool settable = suffix.find_first_of(std::string("=\0", 2)) == std::string::npos &&
                          value.find('\0') == std::string::npos;
    if (settable) setenv(var.c_str(), value.c_str(), 1);

    const std::string resolved = serial::ResolvePortName(name);
    if (!name.empty() && name[0] == '/') {
        FUZZ_CHECK(resolved == name, "the path '%s' became '%s'", name.c_str(), resolved.c_str());
    }
    if (resolved != name) {
        // "COMn" or "\\.\COMn", any case: n is what follows the first three letters.
        std::string rest = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
        FUZZ_CHECK(rest.size() >= 4, "'%s' resolved to '%s'", name.c_str(), resolved.c_str());
        std::string prefix = rest.substr(0, 3);
        for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string digits = rest.substr(3);
        FUZZ_CHECK(prefix == "COM" && IsDecimal(digits) && digits[0] != '0',
                   "'%s' is no COMn name, yet resolved to '%s'", name.c_str(), resolved.c_str());
        const char* mapped = std::getenv(("BRINGUP_COM" + digits).c_str());
        if (mapped && *mapped) {
            FUZZ_CHECK(resolved == mapped, "'%s' resolved to '%s', not its variable's '%s'",
                       name.c_str(), resolved.c_str(), mapped);
        } else {
            FUZZ_CHECK(resolved == "/dev/ttyS" + std::to_string(std::stoul(digits) - 1),
                       "'%s' resolved to '%s'", name.c_str(), resolved.c_str());
        }
    }

    // No device folder: the list holds the mapped names alone.
    std::error_code error;
    const std::vector<std::string> ports = serial::ListSerialPorts(error, "/nonexistent/tty");
    FUZZ_CHECK(std::is_sorted(ports.begin(), ports.end()), "the list is not sorted");
    FUZZ_CHECK(std::adjacent_find(ports.begin(), ports.end()) == ports.end(), "listed twice");
    for (const std::string& port : ports) {
        const char* mapped = std::getenv(("BRINGUP_" + port).c_str());
        FUZZ_CHECK(mapped && *mapped, "%s listed without its variable", port.c_str());
        FUZZ_CHECK(serial::ResolvePortName(port) == mapped, "%s resolves elsewhere", port.c_str());
    }
    const bool canonical = IsDecimal(suffix) && suffix[0] != '0' && suffix.size() <= 9;
    if (settable && canonical && !value.empty()) {
        FUZZ_CHECK(std::find(ports.begin(), ports.end(), "COM" + suffix) != ports.end(),
                   "COM%s has its variable but is not listed", suffix.c_str());
        FUZZ_CHECK(serial::ResolvePortName("com" + suffix) == value, "com%s resolves elsewhere",
                   suffix.c_str());
    }
    if (settable) unsetenv(var.c_str());
    return 0;
}
