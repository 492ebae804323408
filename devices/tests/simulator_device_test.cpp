// The simulator endpoint on its UDP runner, seen from a program's socket.
#include "simulator_device.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "udp_runner.h"

namespace devices::testing {
namespace {

class SimulatorOverUdp : public ::testing::Test {
protected:
    SimulatorOverUdp() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(runner.port());
        EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    }
    ~SimulatorOverUdp() override { ::close(fd_); }

    // The answer to one request, or nothing within `wait` ms.
    std::optional<std::string> ask(const std::string& key, int wait = 5000) {
        EXPECT_EQ(::send(fd_, key.data(), key.size(), 0), static_cast<ssize_t>(key.size()));
        return next(wait);
    }
    std::optional<std::string> next(int wait = 5000) {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, wait) <= 0) return std::nullopt;
        char buffer[8192];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    UdpRunner runner{std::make_unique<SimulatorDevice>()};
    int fd_ = -1;
};

TEST_F(SimulatorOverUdp, EachKeyIsAnsweredWithItsValueAfterABackslash) {
    EXPECT_EQ(runner.command("R/42 180.5"), "R/42 = 180.5");
    EXPECT_EQ(runner.command("R/32 -12.34"), "R/32 = -12.34");
    EXPECT_EQ(ask("R/42"), "R/42\\180.5");
    EXPECT_EQ(ask("R/32"), "R/32\\-12.34");
    EXPECT_EQ(ask("R/30"), "R/30\\0");
    // An unknown key is heard but not answered.
    EXPECT_EQ(ask("R/99", 100), std::nullopt);
    const auto requests = runner.locked(
        [](SimulatedDevice& d) { return static_cast<SimulatorDevice&>(d).requests(); });
    EXPECT_EQ(requests, (std::vector<std::string>{"R/42", "R/32", "R/30", "R/99"}));
}

TEST_F(SimulatorOverUdp, FaultsAnswerEmptyHugeLateOrNotAtAll) {
    EXPECT_EQ(runner.command("fault R/56 empty"), "R/56: empty");
    EXPECT_EQ(runner.command("fault R/58 huge"), "R/58: huge");
    EXPECT_EQ(runner.command("fault R/30 late"), "R/30: late");
    EXPECT_EQ(runner.command("late 100"), "late answers come after 100 ms");
    EXPECT_EQ(ask("R/56"), "");
    EXPECT_EQ(ask("R/58"), "R/58\\99999999999");
    EXPECT_EQ(ask("R/30", 20), std::nullopt);  // not yet
    EXPECT_EQ(next(), "R/30\\0");
    EXPECT_EQ(runner.command("fault R/30 none"), "R/30: none");
    EXPECT_EQ(ask("R/30"), "R/30\\0");
    EXPECT_EQ(runner.command("silent on"), "silent: no key is answered");
    EXPECT_EQ(ask("R/42", 100), std::nullopt);
    EXPECT_EQ(runner.command("silent off"), "every key is answered again");
    EXPECT_EQ(ask("R/42"), "R/42\\0");
}

TEST(SimulatorTerminal, StateListsEveryKeyAndMovingValuesStayInRange) {
    SimulatorDevice sim;
    EXPECT_EQ(sim.command("fault R/99 late"), "unknown command");
    EXPECT_EQ(sim.command("fault R/42 sideways"), "usage: fault KEY none|late|empty|huge");
    EXPECT_NE(sim.command("late soon").find("usage: late MILLISECONDS"), std::string::npos);
    EXPECT_EQ(sim.command("move on"), "the values move");
    sim.onTick();
    const std::string state = sim.command("state");
    for (const std::string& key : SimulatorDevice::Keys())
        EXPECT_NE(state.find("  " + key + " = "), std::string::npos) << key;
    for (const std::string& key : SimulatorDevice::Keys()) {
        const double v = std::stod(sim.value(key));
        EXPECT_GE(v, -50) << key;
        EXPECT_LE(v, 10100) << key;
    }
    EXPECT_EQ(SimulatorDevice::Keys().size(), 11u);
}

}  // namespace
}  // namespace devices::testing
