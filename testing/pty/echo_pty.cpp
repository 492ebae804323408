#include "echo_pty.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace testsupport {

EchoPty::EchoPty() {
    if (pipe(wake_) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    thread_ = std::thread([this] { run(); });
}

EchoPty::~EchoPty() {
    stop_ = true;
    (void)!write(wake_[1], "x", 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
}

void EchoPty::run() {
    const int master = pty_.masterFd();
    std::vector<char> buffer(65536);
    while (!stop_) {
        pollfd fds[2] = {{master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) <= 0 || fds[1].revents) continue;
        const ssize_t n = read(master, buffer.data(), buffer.size());
        for (ssize_t done = 0; n > 0 && done < n;) {
            const ssize_t w = write(master, buffer.data() + done, static_cast<size_t>(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
}

}  // namespace testsupport
