// Line speeds through termios2. The kernel's termbits clash with glibc's
// <termios.h>, so this file sees only the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "serial.h"

namespace serial::detail {

bool ReadLineSpeed(int fd, DWORD* baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    *baud = static_cast<DWORD>(t.c_ospeed);
    return true;
}

bool WriteArbitrarySpeed(int fd, DWORD baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace serial::detail
