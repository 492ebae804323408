// Lets a test wait until one of its threads really waits in poll(): the
// moment a read or a write is blocked, known instead of guessed with a sleep.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

// The calling thread's kernel id, to hand to WaitUntilPolling on another thread.
inline pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The kernel ids of this process's threads now. Taken before and after a call,
// they name the thread that the call started (one a class keeps to itself).
inline std::set<pid_t> ThreadIds() {
    std::set<pid_t> ids;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(static_cast<pid_t>(std::atoi(task.path().filename().c_str())));
    return ids;
}

// Whether thread `tid` of this process sits in poll or ppoll right now (the
// kernel shows a blocked thread's system call in /proc).
inline bool IsPolling(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;  // "running" reads as no number
    return in >> number && (number == SYS_poll || number == SYS_ppoll);
}

// Waits, up to the bound, until thread `tid` of this process sits in poll or ppoll.
inline bool WaitUntilPolling(pid_t tid,
                             std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (IsPolling(tid)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testsupport
