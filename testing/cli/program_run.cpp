#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::to_string(errno));
}

}  // namespace

std::string ProgramPath(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) Fail("readlink /proc/self/exe");
    std::string dir(self, static_cast<std::size_t>(n));
    dir.erase(dir.rfind('/'));
    return dir + "/" + name;
}

ProgramRun::ProgramRun(const std::string& program, const std::vector<std::string>& arguments,
                       ErrorTo errorTo,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       InputFrom inputFrom) {
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) Fail("pipe2");
    int errRead = -1, errWrite = -1;
    if (errorTo == ErrorTo::Terminal) {
        // Raw, so that the test reads the bytes the program wrote ("\n", not "\r\n").
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&errRead, &errWrite, nullptr, &raw, nullptr) != 0) Fail("openpty");
        fcntl(errRead, F_SETFD, FD_CLOEXEC);
        fcntl(errWrite, F_SETFD, FD_CLOEXEC);
    } else {
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) Fail("pipe2");
        errRead = errPipe[0];
        errWrite = errPipe[1];
    }
    int inputRead = -1;
    if (inputFrom == InputFrom::Terminal) {
        if (openpty(&inputFd_, &inputRead, nullptr, nullptr, nullptr) != 0) Fail("openpty");
        fcntl(inputFd_, F_SETFD, FD_CLOEXEC);
        fcntl(inputRead, F_SETFD, FD_CLOEXEC);
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
        // Only async-signal-safe work from here on, bar setenv before exec.
        dup2(inputRead >= 0 ? inputRead : open("/dev/null", O_RDONLY), 0);
        dup2(outPipe[1], 1);
        dup2(errWrite, 2);
        // A Ctrl-C the test sends must reach the program's own handler.
        signal(SIGINT, SIG_DFL);
        setenv("BRINGUP_LANG", "ru", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv(program.c_str(), args.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errWrite);
    if (inputRead >= 0) close(inputRead);
    outFd_ = outPipe[0];
    errFd_ = errRead;
}

ProgramRun::~ProgramRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
    if (inputFd_ >= 0) close(inputFd_);
}

bool ProgramRun::readSome(int timeoutMs) {
    pollfd fds[2];
    int n = 0;
    for (int fd : {outFd_, errFd_})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (n == 0) return false;
    if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        if (!fds[i].revents) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        const bool isOut = fds[i].fd == outFd_;
        if (got > 0) {
            (isOut ? outcome_.out : outcome_.err).append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        // End of file, or EIO from a pty whose last writer has gone.
        close(fds[i].fd);
        (isOut ? outFd_ : errFd_) = -1;
    }
    return true;
}

bool ProgramRun::waitForError(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (outcome_.err.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!readSome(50)) return outcome_.err.find(text) != std::string::npos;
    }
    return true;
}

void ProgramRun::interrupt() {
    if (pid_ > 0) kill(pid_, SIGINT);
}

ProgramOutcome ProgramRun::finish(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (readSome(50))
        if (std::chrono::steady_clock::now() >= end) {
            kill(pid_, SIGKILL);
            break;
        }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) outcome_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome_.signal = WTERMSIG(status);
    return outcome_;
}

}  // namespace testsupport
