// The slave's line speed through termios2, which sees arbitrary rates too. The
// kernel's termbits clash with glibc's <termios.h>, so this file sees only the kernel's.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <system_error>

#include "pty_pair.h"

namespace devices {

unsigned long PtyPair::slaveBaudRate() const {
    struct termios2 t {};
    if (ioctl(slaveKeeper_, TCGETS2, &t) != 0) return 0;
    return t.c_ospeed;
}

void PtyPair::holdSlaveOutput(bool hold) {
    // Stopped output is the tty's own state, shared by every open of the slave,
    // and a later termios change by the program does not restart it.
    if (ioctl(slaveKeeper_, TCXONC, hold ? TCOOFF : TCOON) != 0)
        throw std::system_error(errno, std::generic_category(), "holding the pty's output");
}

}  // namespace devices
