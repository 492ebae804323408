// The one thread that runs every gensio of the process. gensio wakes other
// threads with a signal, which a program's own threads must not meet, so
// nothing but this thread ever calls into it: other threads post work.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

struct gensio_os_funcs;
struct gensio_iod;

namespace serial::detail {

class GensioLoop {
public:
    // Started at first use and never destroyed: a port may still close while
    // the process exits.
    static GensioLoop& get();
    gensio_os_funcs* os() const { return os_; }
    bool usable() const { return os_ != nullptr; }
    void post(std::function<void()> work);

private:
    GensioLoop();
    void run();
    static void woken(gensio_iod* iod, void* data);

    gensio_os_funcs* os_ = nullptr;
    int wakeFd_ = -1;
    gensio_iod* wakeIod_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
};

// errno for what gensio reports of a connection.
int ErrnoOf(int gensioErr);

}  // namespace serial::detail
