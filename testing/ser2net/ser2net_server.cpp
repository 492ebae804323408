#include "ser2net_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace testsupport {
namespace {

// Whether our own server listens on the loopback port, from the kernel's table.
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    return ListensAs(table, port, geteuid());
}

// Waits up to `bound` for the child to end, and reaps it. False when it is
// still there.
bool Reaped(pid_t pid, std::chrono::milliseconds bound) {
    int status = 0;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        // The descriptor turns readable when the process ends.
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(bound.count()));
        close(fd);
        return ready == 1 && waitpid(pid, &status, 0) == pid;
    }
    // A kernel without process descriptors: look again and again.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string Ser2netBinary() {
    return std::filesystem::exists("/usr/sbin/ser2net") ? "/usr/sbin/ser2net" : "ser2net";
}

std::string PortEntry() {
    std::ifstream in(BRINGUP_SER2NET_PORT_YAML);
    std::stringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty())
        throw std::runtime_error(std::string("cannot read ") + BRINGUP_SER2NET_PORT_YAML);
    return text.str();
}

std::string Filled(std::string text,
                   std::initializer_list<std::pair<std::string, std::string>> fields) {
    for (const auto& [mark, value] : fields) {
        for (auto at = text.find(mark); at != std::string::npos;
             at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

}  // namespace

bool ListensAs(std::istream& table, int port, uid_t uid) {
    char local[32];
    std::snprintf(local, sizeof local, ":%04X", port);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remote, state, queues, timer, retransmits;
        unsigned long owner = 0;
        if (!(fields >> slot >> localAddress >> remote >> state >> queues >> timer >> retransmits >>
              owner))
            continue;  // the heading, or a line cut short
        if (state == "0A" && owner == uid && localAddress.size() > 5 &&
            localAddress.compare(localAddress.size() - 5, 5, local) == 0)
            return true;
    }
    return false;
}

int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no free loopback port");
    }
    close(s);
    return ntohs(a.sin_port);
}

Ser2netServer::Ser2netServer(const std::string& devicePath) {
    // The remote demo serves its device with the same lines.
    const std::string entry = PortEntry();
    char dir[] = "/tmp/bringup-ser2net-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("no directory for ser2net");
    dir_ = dir;
    config_ = dir_ + "/ser2net.yaml";
    log_ = dir_ + "/ser2net.log";
    rfc2217Port_ = FreeLoopbackPort();
    rawPort_ = FreeLoopbackPort();
    telnetPort_ = FreeLoopbackPort();
    std::ofstream out(config_);
    const auto door = [&](const std::string& name, const std::string& protocol, int port) {
        out << Filled(entry, {{"@NAME@", name},
                              {"@PROTOCOL@", protocol},
                              {"@PORT@", std::to_string(port)},
                              {"@DEVICE@", devicePath}});
    };
    door("rfc2217", "telnet(rfc2217),", rfc2217Port_);
    door("raw", "", rawPort_);
    door("telnet", "telnet,", telnetPort_);
    out.close();
    start();
}

Ser2netServer::~Ser2netServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string Ser2netServer::url() const {
    return "rfc2217://127.0.0.1:" + std::to_string(rfc2217Port_);
}

void Ser2netServer::start() {
    if (pid_ > 0) return;
    const std::string binary = Ser2netBinary();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot fork for ser2net");
    if (pid_ == 0) {
        // A test that dies leaves no server behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::freopen(log_.c_str(), "a", stdout);
        std::freopen(log_.c_str(), "a", stderr);
        // -n: stays in the foreground, so its pid is ours to stop; -u: no UUCP lock files.
        execl(binary.c_str(), binary.c_str(), "-n", "-u", "-c", config_.c_str(), "-P",
              (dir_ + "/pid").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(Listening(rfc2217Port_) && Listening(rawPort_) && Listening(telnetPort_))) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;  // ended: nothing to stop
        if (pid_ < 0 || std::chrono::steady_clock::now() > until) {
            stop();
            throw std::runtime_error("ser2net did not start: " + log());
        }
        // The kernel's table says nothing of a server still starting up: look again soon.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Ser2netServer::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    const pid_t pid = std::exchange(pid_, -1);
    kill(pid, SIGTERM);
    if (Reaped(pid, grace)) return;
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "ser2net was still running " << grace.count()
                  << " ms after SIGTERM and was killed; its log:\n"
                  << log();
}

std::string Ser2netServer::log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
