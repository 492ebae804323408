#include "hardware_space.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define BRINGUP_HAVE_IOPERM 1
#endif

// Marks a form for the programs' translations: lupdate reads the mark, and
// this layer stays free of Qt.
#define QT_TRANSLATE_NOOP(scope, text) text

namespace portio {

namespace {

// Capabilities belong to a thread: this runs before the program starts any,
// so every thread it starts later inherits empty sets.
int DropPrivileges() {
    uid_t uid, euid, suid;
    gid_t gid, egid, sgid;
    if (::getresuid(&uid, &euid, &suid) != 0 || ::getresgid(&gid, &egid, &sgid) != 0) return errno;
    // Group first: once the user is back, the right to change the group is gone.
    if ((egid != gid || sgid != gid) && ::setresgid(gid, gid, gid) != 0) return errno;
    if ((euid != uid || suid != uid) && ::setresuid(uid, uid, uid) != 0) return errno;

    // Emptying the bounding set needs CAP_SETPCAP; without it the set stays,
    // and the empty permitted set with no new privileges keeps it unusable.
    for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM) return errno;
    // Kernels before ambient capabilities answer EINVAL: nothing to clear there.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return errno;

    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, data) != 0) return errno;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;

    // Trust only what the kernel says is left.
    if (::syscall(SYS_capget, &header, data) != 0) return errno;
    for (const auto& set : data)
        if (set.effective || set.permitted || set.inheritable) return EPERM;
    return 0;
}

class LinuxPortSystem : public PortSystem {
public:
    ~LinuxPortSystem() override {
        if (devPort_ >= 0) ::close(devPort_);
    }

    int allowDirect(Port port) override {
#ifdef BRINGUP_HAVE_IOPERM
        return ::ioperm(port, 1, 1) == 0 ? 0 : errno;
#else
        (void)port;
        return ENOSYS;  // no I/O instructions on this processor
#endif
    }
    void outDirect(Port port, std::uint8_t value) override {
#ifdef BRINGUP_HAVE_IOPERM
        outb(value, port);
#else
        (void)port, (void)value;
#endif
    }
    std::uint8_t inDirect(Port port) override {
#ifdef BRINGUP_HAVE_IOPERM
        return inb(port);
#else
        (void)port;
        return 0xFF;
#endif
    }

    // Opened once and kept: the right to it is given up after the start.
    int openDevPort() override {
        if (devPort_ >= 0) return 0;
        devPort_ = ::open("/dev/port", O_RDWR | O_CLOEXEC);
        return devPort_ >= 0 ? 0 : errno;
    }
    int writeDevPort(Port port, std::uint8_t value) override {
        if (const int error = openDevPort()) return error;
        return Result(::pwrite(devPort_, &value, 1, port));
    }
    int readDevPort(Port port, std::uint8_t& value) override {
        if (const int error = openDevPort()) return error;
        return Result(::pread(devPort_, &value, 1, port));
    }

    std::string lockdownMode() override { return LockdownMode(); }
    bool startedPrivileged() override { return ::getauxval(AT_SECURE) != 0; }
    int dropPrivileges() override { return DropPrivileges(); }

private:
    static int Result(ssize_t transferred) {
        if (transferred == 1) return 0;
        return transferred < 0 ? errno : EIO;
    }
    int devPort_ = -1;
};

std::string ProgramPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "<программа>";
    return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace

PortSystem& RealPortSystem() {
    static LinuxPortSystem system;
    return system;
}

HardwarePortSpace::HardwarePortSpace(PortSystem& system) : system_(system) {}

void HardwarePortSpace::takeAccess(std::initializer_list<Port> ports) {
    for (const Port port : ports)
        if (const int error = direct(port)) refusedAtStart_[port] = {error, 0};
    if (refusedAtStart_.empty()) return;
    const int devPortError = system_.openDevPort();
    for (auto& [port, refused] : refusedAtStart_) refused.devPortError = devPortError;
    if (devPortError != 0) lockdown_ = system_.lockdownMode();
}

int HardwarePortSpace::direct(Port port) {
    if (granted_.test(port)) return 0;
    if (const auto refused = refusedAtStart_.find(port); refused != refusedAtStart_.end())
        return refused->second.directError;
    const int error = system_.allowDirect(port);
    if (error == 0) granted_.set(port);
    return error;
}

void HardwarePortSpace::write(Port port, std::uint8_t value) {
    const int directError = direct(port);
    if (directError == 0) {
        system_.outDirect(port, value);
        return;
    }
    const int devPortError = refusedAtStart(port) ? refusedAtStart(port)->devPortError
                                                  : system_.writeDevPort(port, value);
    if (devPortError != 0) throw PortError(refusal(port, directError, devPortError));
}

std::uint8_t HardwarePortSpace::read(Port port) {
    const int directError = direct(port);
    if (directError == 0) return system_.inDirect(port);
    std::uint8_t value = 0;
    const int devPortError = refusedAtStart(port) ? refusedAtStart(port)->devPortError
                                                  : system_.readDevPort(port, value);
    if (devPortError != 0) throw PortError(refusal(port, directError, devPortError));
    return value;
}

const HardwarePortSpace::Refused* HardwarePortSpace::refusedAtStart(Port port) const {
    const auto refused = refusedAtStart_.find(port);
    // Only a refused /dev/port stands: an open one is used as it is.
    if (refused == refusedAtStart_.end() || refused->second.devPortError == 0) return nullptr;
    return &refused->second;
}

Message HardwarePortSpace::refusal(Port port, int directError, int devPortError) {
    return RefusalMessage(port, directError, devPortError,
                          lockdown_ ? *lockdown_ : system_.lockdownMode());
}

Message RefusalMessage(Port port, int directError, int devPortError, std::string_view lockdown) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", unsigned{port});
    std::vector<std::string> parts{std::to_string(port), hex};
    // strerror's buffer is reused: copy each reason before asking for the next.
    parts.emplace_back(std::strerror(directError));
    parts.emplace_back(std::strerror(devPortError));
    // Advice only where it can help: rights matter where a way exists and was
    // refused; a kernel built without both ways cannot be talked round.
    const auto refused = [](int error) { return error == EPERM || error == EACCES; };
    const auto absent = [](int error) {
        return error == ENOSYS || error == ENOENT || error == ENODEV || error == ENXIO;
    };
    // A locked-down kernel refuses both ways to every process, root's too.
    if ((refused(directError) || refused(devPortError)) && !lockdown.empty() &&
        lockdown != "none") {
        parts.emplace_back(lockdown);
        return {QT_TRANSLATE_NOOP("portio",
                                  "Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; "
                                  "/dev/port: %4. Ядро работает в режиме lockdown (%5) и не даёт "
                                  "доступа к портам ввода-вывода никому, даже root."),
                std::move(parts)};
    }
    if (refused(directError) || refused(devPortError)) {
        parts.push_back(ProgramPath());
        return {QT_TRANSLATE_NOOP(
                    "portio",
                    "Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; /dev/port: %4. "
                    "Запустите программу от имени root или дайте ей право CAP_SYS_RAWIO: sudo "
                    "setcap cap_sys_rawio+ep %5. Право нужно программе только при запуске: она "
                    "берёт свои порты и сразу отказывается от него, прежде чем делать что-либо "
                    "ещё."),
                std::move(parts)};
    }
    if (absent(directError) && absent(devPortError))
        return {QT_TRANSLATE_NOOP("portio",
                                  "Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; "
                                  "/dev/port: %4; this system offers no I/O port access."),
                std::move(parts)};
    return {QT_TRANSLATE_NOOP("portio",
                              "Нет доступа к порту ввода-вывода %1 (0x%2): ioperm: %3; "
                              "/dev/port: %4."),
            std::move(parts)};
}

std::string RefusalText(Port port, int directError, int devPortError, std::string_view lockdown) {
    return RefusalMessage(port, directError, devPortError, lockdown).text();
}

std::string LockdownMode(const std::filesystem::path& sysRoot) {
    std::ifstream file(sysRoot / "kernel" / "security" / "lockdown");
    const std::string modes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t open = modes.find('['), close = modes.find(']', open);
    if (open == std::string::npos || close == std::string::npos) return {};
    return modes.substr(open + 1, close - open - 1);
}

}  // namespace portio
