// The ser2net a test starts: it serves, stops and starts again, and a server
// that will not stop cannot hang the test that stops it.
#include "ser2net_server.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>

#include "pty_pair.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Whether a TCP connection to the loopback port is taken.
bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool taken = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return taken;
}

bool Exists(pid_t pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

class Ser2netServerTest : public ::testing::Test {
protected:
    devices::PtyPair device;
    Ser2netServer server{device.slavePath()};
};

TEST_F(Ser2netServerTest, StopsAndStartsAgainOnTheSamePorts) {
    EXPECT_EQ(server.url(), "rfc2217://127.0.0.1:" + std::to_string(server.rfc2217Port()));
    for (const int port : {server.rfc2217Port(), server.rawPort(), server.telnetPort()})
        EXPECT_TRUE(Accepts(port)) << port;
    const pid_t pid = server.pid();
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(Exists(pid));
    EXPECT_FALSE(Accepts(server.rfc2217Port()));
    server.start();
    EXPECT_TRUE(server.running());
    EXPECT_TRUE(Accepts(server.rfc2217Port()));
}

TEST_F(Ser2netServerTest, AServerThatOutlastsSigtermIsKilledAndTheTestFailsWithItsLog) {
    const pid_t pid = server.pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);  // SIGTERM waits while it is stopped; SIGKILL does not
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        server.stop(100ms);
    }
    ASSERT_EQ(failures.size(), 1);
    const std::string message = failures.GetTestPartResult(0).message();
    const std::string expected =
        "ser2net was still running 100 ms after SIGTERM and was killed; its log:\n" + server.log();
    EXPECT_NE(message.find(expected), std::string::npos) << message;
    EXPECT_FALSE(server.running());
    EXPECT_FALSE(Exists(pid));
}

// The server is ours only when the listener on its port is this user's: the
// table as the kernel writes it, with lines of other users, states and ports.
TEST(ListensAsTest, OnlyThisUsersListenerOnThePortIsTheServer) {
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    // Port 0x9C41 (40001) on the loopback.
    const auto entry = [](const char* local, const char* state, unsigned uid) {
        return "   0: " + std::string(local) + " 00000000:0000 " + state +
               " 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
               "        0 51234 1 0000000000000000 100 0 0 10 0\n";
    };
    const unsigned me = 1000, other = 1001;
    const struct {
        const char* what;
        std::string table;
        bool ours;
    } cases[] = {
        {"this user's listener", heading + entry("0100007F:9C41", "0A", me), true},
        {"another user's listener", heading + entry("0100007F:9C41", "0A", other), false},
        {"another user's on any address", heading + entry("00000000:9C41", "0A", other), false},
        {"this user's, connected, not listening", heading + entry("0100007F:9C41", "01", me),
         false},
        {"this user's on another port", heading + entry("0100007F:9C42", "0A", me), false},
        {"another user's, then this user's",
         heading + entry("0100007F:9C41", "0A", other) + entry("0100007F:9C41", "0A", me), true},
        {"a line cut short", heading + "   0: 0100007F:9C41 00000000:0000 0A\n", false},
    };
    for (const auto& c : cases) {
        std::istringstream table(c.table);
        EXPECT_EQ(ListensAs(table, 40001, me), c.ours) << c.what;
    }
}

}  // namespace
}  // namespace testsupport
