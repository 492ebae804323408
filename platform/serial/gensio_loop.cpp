#include "gensio_loop.h"

#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

namespace serial::detail {

GensioLoop& GensioLoop::get() {
    static auto* loop = new GensioLoop;
    return *loop;
}

GensioLoop::GensioLoop() {
    if (gensio_default_os_hnd(0, &os_) != 0) {
        os_ = nullptr;
        return;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || os_->add_iod(os_, GENSIO_IOD_PIPE, wakeFd_, &wakeIod_) != 0 ||
        os_->set_fd_handlers(wakeIod_, this, &GensioLoop::woken, nullptr, nullptr, nullptr) != 0) {
        os_ = nullptr;
        return;
    }
    os_->set_read_handler(wakeIod_, true);
    std::thread([this] { run(); }).detach();
}

void GensioLoop::post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
}

void GensioLoop::run() {
    // A server that drops the connection must not kill the program
    // with SIGPIPE on our next send.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        gensio_time t{10, 0};
        gensio_os_funcs_service(os_, &t);
    }
}

void GensioLoop::woken(gensio_iod* /*iod*/, void* data) {
    auto* self = static_cast<GensioLoop*>(data);
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(self->wakeFd_, &count, sizeof count);
    std::deque<std::function<void()>> work;
    {
        std::lock_guard lock(self->mutex_);
        work.swap(self->work_);
    }
    for (auto& w : work) w();
}

int ErrnoOf(int gensioErr) {
    switch (gensioErr) {
        case GE_CONNREFUSE:
            return ECONNREFUSED;
        case GE_TIMEDOUT:
            return ETIMEDOUT;
        case GE_HOSTDOWN:
            return EHOSTUNREACH;
        case GE_REMCLOSE:
            return ECONNRESET;
        case GE_NOMEM:
            return ENOMEM;
        case GE_NOTSUP:
            return EPROTONOSUPPORT;
        default:
            return EIO;
    }
}

}  // namespace serial::detail
