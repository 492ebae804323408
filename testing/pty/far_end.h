// What the far end of a pty (its master, in the test's hands) received from
// the program on the other side.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

namespace testsupport {

// Reads from the far end `fd` until `count` bytes are in, and with them what
// else is there already, so that a surplus shows in the comparison that
// follows. Waits at most `bound` in all; fewer bytes by then fail the test,
// naming how many came.
inline std::vector<std::uint8_t> FarEndReceives(
    int fd, std::size_t count, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + bound;
    std::vector<std::uint8_t> got;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Once the count is in, only what is there already.
        const int timeout =
            got.size() >= count ? 0 : static_cast<int>(std::max<long long>(0, left.count()));
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !(p.revents & POLLIN)) break;
        std::uint8_t buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
        if (left.count() <= 0) break;
    }
    if (got.size() < count) {
        ADD_FAILURE() << "the far end received " << got.size() << " of " << count
                      << " bytes within " << bound.count() << " ms";
    }
    return got;
}

}  // namespace testsupport
