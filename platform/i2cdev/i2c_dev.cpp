#include "i2c_dev.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "prefix_registry.h"

namespace i2cdev {

namespace {

backends::PrefixRegistry<Backend>& Backends() {
    static backends::PrefixRegistry<Backend> registry;
    return registry;
}

std::string ReadName(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string name;
    std::getline(in, name);
    return name;
}

class KernelDevice : public Device {
public:
    KernelDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~KernelDevice() override { ::close(fd_); }
    KernelDevice(const KernelDevice&) = delete;
    KernelDevice& operator=(const KernelDevice&) = delete;

    int ioctl(unsigned long request, void* arg) override {
        int r;
        do r = ::ioctl(fd_, request, arg);
        while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : r;
    }

    std::string adapterName() override {
        // The device's sysfs entry is named after its node, whatever path led to it.
        const std::string node = std::filesystem::path(path_).filename();
        return ReadName(std::filesystem::path(kSysfsAdapters) / node / "name");
    }

    SysfsEntry sysfs() override {
        // The device number says which adapter it is, whatever path or link led to it.
        struct stat st {};
        SysfsEntry entry;
        if (::fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == kI2cMajor)
            entry.number = static_cast<int>(minor(st.st_rdev));
        return entry;
    }

private:
    static constexpr unsigned kI2cMajor = 89;
    int fd_;
    std::string path_;
};

}  // namespace

void RegisterBackend(const std::string& prefix, Backend backend) {
    Backends().set(prefix, std::move(backend));
}

std::string DevicePath(const std::string& name) {
    const bool number = !name.empty() && std::all_of(name.begin(), name.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    return number ? "/dev/i2c-" + name : name;
}

std::unique_ptr<Device> Open(const std::string& name, OpenError& error) {
    if (const Backend backend = Backends().find(name)) return backend(name, error);
    const std::string path = DevicePath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = {errno, {}};
        return nullptr;
    }
    error = {};
    return std::make_unique<KernelDevice>(fd, path);
}

std::vector<Adapter> ListAdapters(const std::string& root) {
    std::vector<Adapter> adapters;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        const std::string node = entry.path().filename();
        if (node.rfind("i2c-", 0) != 0) continue;
        char* end = nullptr;
        const long n = std::strtol(node.c_str() + 4, &end, 10);
        if (end == node.c_str() + 4 || *end != '\0') continue;
        adapters.push_back({static_cast<int>(n), ReadName(entry.path() / "name")});
    }
    std::sort(adapters.begin(), adapters.end(),
              [](const Adapter& a, const Adapter& b) { return a.number < b.number; });
    return adapters;
}

}  // namespace i2cdev
