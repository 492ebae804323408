// A pty whose master sends back whatever the program writes, on its own thread.
// Kept apart from the device runners on purpose: it records nothing and takes no
// lock, so round-trip measurements see only the pty itself.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "pty_pair.h"

namespace testsupport {

class EchoPty {
public:
    EchoPty();
    ~EchoPty();
    EchoPty(const EchoPty&) = delete;
    EchoPty& operator=(const EchoPty&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

private:
    void run();
    devices::PtyPair pty_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testsupport
