// Lets a test wait until one of its threads really waits in poll(): the
// moment a read or a write is blocked, known instead of guessed with a sleep.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport {

// The calling thread's kernel id, to hand to WaitUntilPolling on another thread.
inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Waits, up to the bound, until thread `tid` of this process sits in poll or
// ppoll (the kernel shows a blocked thread's system call in /proc).
inline bool WaitUntilPolling(pid_t tid,
                             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::ifstream in(path);
        long number = -1;  // "running" reads as no number
        if (in >> number && (number == SYS_poll || number == SYS_ppoll)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testsupport
