// The UDP client against the simulated simulator on a free loopback port.
#include "simulator_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "simulator_device.h"
#include "udp_runner.h"
#include "widget_testing.h"

namespace simbridge {
namespace {

using devices::SimulatorDevice;
using namespace std::chrono_literals;

// A port on which nothing listens (bound once, then let go).
std::uint16_t QuietPort() {
    devices::UdpRunner probe(std::make_unique<SimulatorDevice>());
    return probe.port();
}

class ClientAndSimulator : public ::testing::Test {
protected:
    devices::UdpRunner sim{std::make_unique<SimulatorDevice>()};
    SimulatorClient client{sim.port(), 300ms};
};

TEST_F(ClientAndSimulator, ARequestGetsTheNextDatagramAsItsReply) {
    sim.command("R/42 180.5");
    client.send(QStringLiteral("R/42"));
    EXPECT_EQ(client.receive(), QStringLiteral("R/42\\180.5"));
    // Not matched to requests: a late reply is taken by the next receive.
    sim.command("late 400");
    sim.command("fault R/30 late");
    client.send(QStringLiteral("R/30"));
    EXPECT_EQ(client.receive(), QString());  // waited out in vain
    int turns = 0;
    EXPECT_EQ(client.receive([&] { ++turns; }), QStringLiteral("R/30\\0"));
    client.send(QStringLiteral("R/42"));
    EXPECT_EQ(client.receive(), QStringLiteral("R/42\\180.5"));
    EXPECT_GT(turns, 0);  // the window had its turns while the reply was due
}

TEST_F(ClientAndSimulator, RepliesLeftWaitingAreDroppedAndTheNextRequestGetsItsOwn) {
    EXPECT_EQ(client.discardWaiting(), 0u);  // nothing waiting: back at once
    sim.command("R/42 180.5");
    sim.command("R/50 7");
    // Two replies nobody read, as a late one would be.
    client.send(QStringLiteral("R/42"));
    client.send(QStringLiteral("R/50"));
    std::size_t dropped = 0;
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            dropped += client.discardWaiting();
            return dropped >= 2;
        },
        "both replies dropped"));
    EXPECT_EQ(dropped, 2u);
    client.send(QStringLiteral("R/50"));
    EXPECT_EQ(client.receive(), QStringLiteral("R/50\\7"));
}

TEST_F(ClientAndSimulator, AZeroLengthReplyIsTheClientsOwnError) {
    sim.command("fault R/56 empty");
    client.send(QStringLiteral("R/56"));
    try {
        client.receive();
        ADD_FAILURE() << "received a zero-length datagram as text";
    } catch (const ZeroLengthReply& e) {
        EXPECT_EQ(e.message(), QStringLiteral("UDP Receive Error = 0."));
    }
}

TEST_F(ClientAndSimulator, AStrangersDatagramNeverReachesTheClient) {
    const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(client.localPort());
    ASSERT_EQ(::sendto(stranger, "X\\99", 4, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              4);
    ::close(stranger);
    sim.command("R/50 7");
    client.send(QStringLiteral("R/50"));
    EXPECT_EQ(client.receive(), QStringLiteral("R/50\\7"));
    EXPECT_EQ(client.receive(), QString());
}

// Whoever holds the simulator's port may flood the client: one call drops
// no more than its bound, and the calls after it drop the rest.
TEST(SimulatorClientAlone, AFloodIsDroppedABoundedNumberAtATime) {
    const int flooder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(flooder, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(flooder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(flooder, reinterpret_cast<sockaddr*>(&at), &length), 0);
    SimulatorClient client(ntohs(at.sin_port), 300ms);
    at.sin_port = htons(client.localPort());
    ASSERT_EQ(::connect(flooder, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    // Small datagrams, few enough for any receive buffer: none is lost on the way.
    const std::size_t flood = 2 * kMostDiscardedAtOnce + 5;
    for (std::size_t i = 0; i < flood; ++i) ASSERT_EQ(::send(flooder, "R/42\\1", 6, 0), 6);
    std::vector<std::size_t> calls;
    do {
        calls.push_back(client.discardWaiting());
    } while (calls.back() > 0 && calls.size() < 10);
    ::close(flooder);
    EXPECT_EQ(calls, (std::vector<std::size_t>{kMostDiscardedAtOnce, kMostDiscardedAtOnce, 5, 0}));
}

TEST(SimulatorClientAlone, NothingListeningIsASocketError) {
    SimulatorClient client(QuietPort(), 2000ms);
    try {
        // The refusal comes back on the next call after the request.
        client.send(QStringLiteral("R/42"));
        client.receive();
        client.send(QStringLiteral("R/30"));
        client.receive();
        ADD_FAILURE() << "no socket error";
    } catch (const SocketError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Socket Error # "))) << e.what();
    }
}

}  // namespace
}  // namespace simbridge
