// The real privilege drop, in a child process so that the test binary keeps
// its own: what the kernel reports afterwards is what counts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "hardware_space.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {

// The lines of /proc/self/status that tell a process's privileges, each key
// after `prefix`.
std::string Privileges(const std::string& prefix) {
    std::ifstream status("/proc/self/status");
    std::string out;
    for (std::string line; std::getline(status, line);)
        for (const char* key :
             {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:", "NoNewPrivs:"})
            if (line.rfind(key, 0) == 0) out += prefix + line + '\n';
    return out;
}

std::map<std::string, std::string> Fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string key, value; in >> key >> value;) fields[key] = value;
    return fields;
}

TEST(DropPrivileges, LeavesNoCapabilityInAnySetAndNoWayBack) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string report = Privileges("before.");
        const int error = portio::RealPortSystem().dropPrivileges();
        report += "drop: " + std::to_string(error) + '\n' + Privileges("");
#if defined(__x86_64__) || defined(__i386__)
        // Only asks for the grant: no port is touched whatever the answer.
        report += "ioperm: " + std::to_string(::ioperm(0x378, 1, 1) == 0 ? 0 : errno) + '\n';
#endif
        const bool whole = ::write(pipeEnds[1], report.data(), report.size()) ==
                           static_cast<ssize_t>(report.size());
        ::_exit(whole ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;

    auto after = Fields(report);
    EXPECT_EQ(after["drop:"], "0") << report;
    for (const char* set : {"CapInh:", "CapPrm:", "CapEff:", "CapAmb:"})
        EXPECT_EQ(std::strtoull(after[set].c_str(), nullptr, 16), 0u) << set << '\n' << report;
    EXPECT_EQ(after["NoNewPrivs:"], "1") << report;
    // Only a process holding CAP_SETPCAP may empty its bounding set.
    const unsigned long long heldBefore =
        std::strtoull(after["before.CapEff:"].c_str(), nullptr, 16);
    if (heldBefore & (1ull << 8)) {
        EXPECT_EQ(std::strtoull(after["CapBnd:"].c_str(), nullptr, 16), 0u) << report;
    }
    // A kernel built without ioperm answers ENOSYS to everyone.
    if (after.count("ioperm:") && after["ioperm:"] != std::to_string(ENOSYS)) {
        EXPECT_EQ(after["ioperm:"], std::to_string(EPERM)) << report;
    }
}

}  // namespace
