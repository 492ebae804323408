#include "pty_pair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace devices {
namespace {

[[noreturn]] void Throw(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) Throw("tcgetattr on the pty");
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) Throw("tcsetattr on the pty");
}

}  // namespace

PtyPair::PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Throw("posix_openpt");
    try {
        char name[128];
        if (grantpt(master_) != 0) Throw("grantpt");
        if (unlockpt(master_) != 0) Throw("unlockpt");
        if (ptsname_r(master_, name, sizeof name) != 0) Throw("ptsname");
        slavePath_ = name;
        slaveKeeper_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveKeeper_ < 0) Throw("opening the pty slave");
        MakeRaw(master_);
        MakeRaw(slaveKeeper_);
    } catch (...) {
        if (slaveKeeper_ >= 0) close(slaveKeeper_);
        close(master_);
        throw;
    }
}

PtyPair::~PtyPair() {
    closeMaster();
    if (slaveKeeper_ >= 0) close(slaveKeeper_);
}

PtyPair::Frame PtyPair::slaveFrame() const {
    termios line{};
    if (tcgetattr(slaveKeeper_, &line) != 0) {
        throw std::system_error(errno, std::generic_category(), "tcgetattr " + slavePath_);
    }
    Frame frame;
    switch (line.c_cflag & CSIZE) {
        case CS5:
            frame.dataBits = 5;
            break;
        case CS6:
            frame.dataBits = 6;
            break;
        case CS7:
            frame.dataBits = 7;
            break;
        default:
            frame.dataBits = 8;
    }
    if (line.c_cflag & PARENB) {
        const bool odd = line.c_cflag & PARODD;
        frame.parity = (line.c_cflag & CMSPAR) ? (odd ? 'M' : 'S') : (odd ? 'O' : 'E');
    }
    frame.stopBits = (line.c_cflag & CSTOPB) ? 2 : 1;
    return frame;
}

void PtyPair::closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void PtyPair::dropSlaveInput() {
    if (slaveKeeper_ >= 0) tcflush(slaveKeeper_, TCIFLUSH);
}

}  // namespace devices
