// The UDP runner seen from a program's socket on the loopback, and devsim's
// choice of runner by the device's transport.
#include "udp_runner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "all_devices.h"
#include "pty_runner.h"

namespace devices::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Answers each datagram with two: its bytes reversed, then its size in two
// bytes, high first. "ping" at the terminal sends "pong".
class ReplyDevice : public SimulatedDevice {
public:
    ReplyDevice() {
        setCommands({.rows = {{"ping", "", "send pong", WithoutArgs([this] {
                                   send("pong", 4);
                                   return "sent pong";
                               })}}});
    }
    void onBytes(const std::uint8_t* data, std::size_t size) override {
        ++datagrams;
        const Bytes reversed(std::make_reverse_iterator(data + size),
                             std::make_reverse_iterator(data));
        send(reversed.data(), reversed.size());
        send({static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size & 0xFF)});
    }
    int datagrams = 0;
};

// A program's UDP socket on the loopback.
class Client {
public:
    Client() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void sendTo(std::uint16_t port, const Bytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ASSERT_EQ(::sendto(fd_, bytes.data(), bytes.size(), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(bytes.size()))
            << std::strerror(errno);
    }
    // The next datagram, waiting up to five seconds; nothing when none came.
    std::optional<Bytes> receive() {
        pollfd in{fd_, POLLIN, 0};
        if (::poll(&in, 1, 5000) <= 0) return std::nullopt;
        Bytes buffer(65536);
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }

private:
    int fd_ = -1;
};

class UdpRunnerTest : public ::testing::Test {
protected:
    int datagrams() {
        return runner.locked(
            [](SimulatedDevice& d) { return static_cast<ReplyDevice&>(d).datagrams; });
    }

    UdpRunner runner{std::make_unique<ReplyDevice>()};
    Client client;
};

TEST_F(UdpRunnerTest, EachDatagramIsAnsweredWithOneDatagramPerSend) {
    ASSERT_NE(runner.port(), 0);
    EXPECT_EQ(runner.address(), "udp 127.0.0.1:" + std::to_string(runner.port()));
    client.sendTo(runner.port(), B("R/42"));
    EXPECT_EQ(client.receive(), B("24/R"));
    EXPECT_EQ(client.receive(), (Bytes{0, 4}));

    // A datagram larger than any read of a byte stream would be arrives whole.
    Bytes big(3000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    client.sendTo(runner.port(), big);
    EXPECT_EQ(client.receive(), Bytes(big.rbegin(), big.rend()));
    EXPECT_EQ(client.receive(), (Bytes{0x0B, 0xB8}));
    EXPECT_EQ(datagrams(), 2);
}

TEST_F(UdpRunnerTest, ZeroLengthDatagramsGoBothWays) {
    client.sendTo(runner.port(), {});
    // The empty answer is a datagram of its own, ahead of the size.
    EXPECT_EQ(client.receive(), Bytes{});
    EXPECT_EQ(client.receive(), (Bytes{0, 0}));
    EXPECT_EQ(datagrams(), 1);
}

TEST_F(UdpRunnerTest, SendsGoToTheSenderOfTheLastDatagram) {
    // Before any datagram nobody is there: the send is dropped.
    EXPECT_EQ(runner.command("ping"), "sent pong");

    Client other;
    client.sendTo(runner.port(), B("a"));
    EXPECT_EQ(client.receive(), B("a"));
    EXPECT_EQ(client.receive(), (Bytes{0, 1}));
    other.sendTo(runner.port(), B("bc"));
    EXPECT_EQ(other.receive(), B("cb"));
    EXPECT_EQ(other.receive(), (Bytes{0, 2}));

    runner.command("ping");
    EXPECT_EQ(other.receive(), B("pong"));
    // Had the pong gone to the first client, it would come before this answer.
    client.sendTo(runner.port(), B("xy"));
    EXPECT_EQ(client.receive(), B("yx"));
}

TEST_F(UdpRunnerTest, StopEndsTheThreadAndLeavesTheTerminal) {
    client.sendTo(runner.port(), B("1"));
    ASSERT_EQ(client.receive(), B("1"));
    ASSERT_TRUE(runner.running());
    runner.stop();
    EXPECT_FALSE(runner.running());
    runner.stop();  // a second stop is nothing
    EXPECT_EQ(runner.command("jump"), "unknown command");
}

TEST(UdpRunnerPort, GivenPortIsBoundAndATakenOneRefused) {
    std::uint16_t port = 0;
    {
        UdpRunner first(std::make_unique<ReplyDevice>());
        port = first.port();
        try {
            UdpRunner second(std::make_unique<ReplyDevice>(), port);
            ADD_FAILURE() << "bound port " << port << " twice";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EADDRINUSE) << e.what();
        }
    }
    // Free again once its runner is gone.
    UdpRunner again(std::make_unique<ReplyDevice>(), port);
    EXPECT_EQ(again.port(), port);
    Client client;
    client.sendTo(port, B("ok"));
    EXPECT_EQ(client.receive(), B("ko"));
}

TEST(StartDevice, TakesTheRunnerOfTheEntrysTransport) {
    const DeviceEntry udp{"reply", "answers datagrams", Transport::Udp,
                          [] { return std::make_unique<ReplyDevice>(); }};
    const auto udpRunner = StartDevice(udp);
    auto* asUdp = dynamic_cast<UdpRunner*>(udpRunner.get());
    ASSERT_NE(asUdp, nullptr);
    Client client;
    client.sendTo(asUdp->port(), B("hi"));
    EXPECT_EQ(client.receive(), B("ih"));

    const DeviceEntry pty{"reply", "answers bytes", Transport::Pty,
                          [] { return std::make_unique<ReplyDevice>(); }};
    const auto ptyRunner = StartDevice(pty);
    auto* asPty = dynamic_cast<PtyRunner*>(ptyRunner.get());
    ASSERT_NE(asPty, nullptr);
    EXPECT_EQ(asPty->address().rfind("/dev/pts/", 0), 0u) << asPty->address();
}

TEST(StartDevice, EveryBuiltInDeviceStartsAndAnswersItsTerminal) {
    for (const DeviceEntry& entry : AllDevices()) {
        const auto runner = StartDevice(entry);
        EXPECT_TRUE(runner->running()) << entry.name;
        EXPECT_FALSE(runner->command("help").empty()) << entry.name;
        EXPECT_EQ(runner->command("no-such-command"), "unknown command") << entry.name;
    }
}

}  // namespace
}  // namespace devices::testing
