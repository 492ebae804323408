// A real parallel port through the kernel's ppdev driver (/dev/parportN).
#include "ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <pthread.h>
#include <signal.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "lpt.h"

namespace lpt {

namespace detail {

int ModeFromKernel(int kernelMode) {
    // Flags that ride along with a mode say nothing about the mode itself.
    const int m = kernelMode & ~(IEEE1284_DEVICEID | IEEE1284_ADDR | IEEE1284_EXT_LINK);
    if (m & (IEEE1284_MODE_ECP | IEEE1284_MODE_BECP | IEEE1284_MODE_ECPSWE)) return kModeEcp;
    if (m & (IEEE1284_MODE_EPP | IEEE1284_MODE_EPPSL | IEEE1284_MODE_EPPSWE)) return kModeEpp;
    if (m == IEEE1284_MODE_BYTE) return kModePs2;
    // Nibble is how a standard port reads backwards.
    if (m == IEEE1284_MODE_COMPAT || m == IEEE1284_MODE_NIBBLE) return kModeSpp;
    return kModeUnknown;
}

int KernelModeFor(int mode) {
    switch (mode) {
        case kModeSpp:
            return IEEE1284_MODE_COMPAT;
        case kModePs2:
            return IEEE1284_MODE_BYTE;
        case kModeEpp:
            return IEEE1284_MODE_EPP;
        case kModeFastCentronics:
            // The kernel has no mode of its own for it: compatible-mode writes
            // already go through the FIFO where the port has one.
            return IEEE1284_MODE_COMPAT;
        case kModeEcp:
            return IEEE1284_MODE_ECP;
        default:
            return -1;
    }
}

namespace {
void IgnoreWake(int) {}
}  // namespace

int CallWithin(const std::function<int()>& call, std::chrono::milliseconds bound, bool& timedOut) {
    timedOut = false;
    // A real-time signal nobody else here uses; its handler is installed
    // without SA_RESTART, so the waiting call returns with EINTR.
    const int wake = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_handler = IgnoreWake;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ::sigaction(wake, &action, &previous);
    sigset_t unblock, previousMask;
    sigemptyset(&unblock);
    sigaddset(&unblock, wake);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, &previousMask);

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    const pthread_t caller = ::pthread_self();
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, bound, [&] { return done; })) return;
        timedOut = true;
        // The signal may come before the call has begun to wait: knock until it returns.
        do ::pthread_kill(caller, wake);
        while (!finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; }));
    });
    int result = 0;
    int code = 0;
    for (;;) {
        result = call();
        code = errno;
        std::lock_guard lock(mutex);
        if (result >= 0 || code != EINTR || timedOut) {
            done = true;
            break;
        }
    }
    finished.notify_all();
    watch.join();
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(wake, &previous, nullptr);
    errno = code;
    return result;
}

}  // namespace detail

namespace {

std::string SystemText(int code) {
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}

// The kernel tells the port's I/O base in /proc; the port is the device's minor number.
std::uint16_t BaseAddressOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
    std::ifstream file("/proc/sys/dev/parport/parport" + std::to_string(minor(st.st_rdev)) +
                       "/base-addr");
    unsigned long base = 0;
    if (!(file >> base) || base > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(base);
}

class PpdevPort : public PortDevice {
public:
    PpdevPort(int fd, int savedKernelMode, bool hasExtendedControl)
        : fd_(fd),
          savedKernelMode_(savedKernelMode),
          hasExtendedControl_(hasExtendedControl),
          base_(BaseAddressOf(fd)) {}

    ~PpdevPort() override {
        // The mode goes back as ppdev had it, so the kernel need not negotiate
        // compatibility mode back behind us.
        if (savedKernelMode_ >= 0) ::ioctl(fd_, PPSETMODE, &savedKernelMode_);
        ::ioctl(fd_, PPRELEASE);
        ::close(fd_);
    }

    std::uint16_t baseAddress() override { return base_; }

    int mode() override {
        int kernelMode = 0;
        if (::ioctl(fd_, PPGETMODE, &kernelMode) != 0) return kModeUnknown;
        return detail::ModeFromKernel(kernelMode);
    }

    void setMode(int mode) override {
        if (!hasExtendedControl_) return;
        int kernelMode = detail::KernelModeFor(mode);
        if (kernelMode >= 0) ::ioctl(fd_, PPSETMODE, &kernelMode);
    }

    std::uint8_t readData() override { return read(PPRDATA); }
    std::uint8_t readControl() override { return read(PPRCONTROL); }
    std::uint8_t readStatus() override { return read(PPRSTATUS); }
    void writeData(std::uint8_t value) override { ::ioctl(fd_, PPWDATA, &value); }
    void writeControl(std::uint8_t value) override { ::ioctl(fd_, PPWCONTROL, &value); }
    // The status register is the port's input; ppdev offers no way to write it.
    void writeStatus(std::uint8_t) override {}

private:
    std::uint8_t read(unsigned long request) {
        unsigned char value = 0;
        ::ioctl(fd_, request, &value);
        return value;
    }

    int fd_;
    int savedKernelMode_;
    bool hasExtendedControl_;
    std::uint16_t base_;
};

}  // namespace

std::unique_ptr<PortDevice> OpenPpdev(const std::string& path, OpenError& error) {
    auto fail = [&](int code, std::string reason) -> std::unique_ptr<PortDevice> {
        error = {path, code, std::move(reason)};
        return nullptr;
    };
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        return fail(code, SystemText(code));
    }
    // The claim waits while another program holds the port; start-up must not.
    bool busy = false;
    if (detail::CallWithin([fd] { return ::ioctl(fd, PPCLAIM); }, detail::kClaimBound, busy) != 0) {
        const int code = busy ? EBUSY : errno;
        ::close(fd);
        if (busy) return fail(code, "port busy: another program holds it");
        // Any other device refuses the parallel-port calls as unknown.
        if (code == ENOTTY || code == EINVAL)
            return fail(code, "not a parallel port (" + SystemText(code) + ")");
        return fail(code, SystemText(code));
    }
    int saved = -1;
    if (::ioctl(fd, PPGETMODE, &saved) != 0) saved = -1;
    unsigned int capabilities = 0;
    if (::ioctl(fd, PPGETMODES, &capabilities) != 0) capabilities = 0;
    return std::make_unique<PpdevPort>(fd, saved, (capabilities & PARPORT_MODE_ECP) != 0);
}

}  // namespace lpt
