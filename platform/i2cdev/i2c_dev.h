// A kernel I2C adapter as the i2c-dev driver offers it (/dev/i2c-N): one open
// device taking the driver's ioctl calls, and the adapters the system lists
// with the names the kernel gives them. A program may register a backend for
// a name prefix (the kit's stand-in registers "sim:"); any other name is a
// device path, or an adapter number.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace i2cdev {

inline constexpr const char* kSysfsAdapters = "/sys/class/i2c-dev";
inline constexpr const char* kSysfsRoot = "/sys";

// Where an adapter shows in sysfs: the tree's root and the adapter's number
// (N of i2c-N), under which its name and the drivers bound on its bus are found.
struct SysfsEntry {
    std::string root = kSysfsRoot;
    int number = -1;  // not known
};

class Device {
public:
    virtual ~Device() = default;
    // The driver's answer to one ioctl: 0 or more when done, -errno when not.
    virtual int ioctl(unsigned long request, void* arg) = 0;
    // The adapter's name as the kernel gives it; empty when it does not say.
    virtual std::string adapterName() = 0;
    // Where its adapter shows in sysfs; a device that cannot say gives no number.
    virtual SysfsEntry sysfs() { return {}; }
};

// Why a device could not be opened.
struct OpenError {
    int code = 0;        // errno value
    std::string reason;  // a backend's own words; empty for the system's text of code
};

// Opens what a name stands for; on failure returns null and fills error.
using Backend = std::function<std::unique_ptr<Device>(const std::string& name, OpenError& error)>;

// Names that start with prefix open through backend from now on; an empty function removes it.
void RegisterBackend(const std::string& prefix, Backend backend);

// "N" stands for /dev/i2c-N; any other name is taken as it is.
std::string DevicePath(const std::string& name);

// A registered prefix goes to its backend, anything else is opened as a device.
std::unique_ptr<Device> Open(const std::string& name, OpenError& error);

struct Adapter {
    int number;        // N of /dev/i2c-N
    std::string name;  // the kernel's name for it
};
// The adapters i2c-dev offers, by number; none where the module is not loaded.
std::vector<Adapter> ListAdapters(const std::string& root = kSysfsAdapters);

}  // namespace i2cdev
