// A way out for a test of a wait that the program must be able to end itself:
// if it cannot (it froze), the device ends the wait after a while, so the test
// fails instead of hanging.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace devices {

// Runs `act` on a thread of its own after `after`, unless dismissed first.
class Rescue {
public:
    Rescue(std::chrono::milliseconds after, std::function<void()> act)
        : thread_([this, after, act = std::move(act)] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, after, [this] { return dismissed_; })) return;
              happened_ = true;
              lock.unlock();
              act();
          }) {}
    ~Rescue() {
        dismiss();
        thread_.join();
    }
    void dismiss() {
        std::lock_guard lock(mutex_);
        dismissed_ = true;
        changed_.notify_all();
    }
    bool happened() const { return happened_; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool dismissed_ = false;
    std::atomic<bool> happened_{false};
    std::thread thread_;
};

}  // namespace devices
