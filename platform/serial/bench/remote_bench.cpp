// Round trips through ser2net to an echo on a pty: a remote COM port through
// the serial layer over RFC 2217, against plain sockets to the same ser2net
// serving the same pty as a raw TCP port. Prints the time per round trip for
// both and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "com_round_trip.h"
#include "echo_pty.h"
#include "ser2net_server.h"
#include "serial.h"

namespace {

// One echo and one ser2net for the whole run, made and stopped by main; each
// benchmark connects on its own.
struct Remote {
    testsupport::EchoPty echo;
    testsupport::Ser2netServer server{echo.slavePath()};
};
Remote* gRemote = nullptr;
Remote& Shared() { return *gRemote; }

void Rfc2217RoundTrip(benchmark::State& state) {
    serialbench::ComPortRoundTrip(state, Shared().server.url());
}

// A connection to ser2net's raw port that echoes, or -1. ser2net turns a
// client away, with a message, while the device is still held for the one
// before, which closes in its own time: try again for a while.
int ConnectRaw() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(Shared().server.rawPort()));
        const int one = 1;
        char probe = 'p';  // not the first letter of ser2net's "Port already in use"
        pollfd connected{s, POLLOUT, 0};
        if (s >= 0 &&
            (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) &&
            poll(&connected, 1, 1000) == 1 &&
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 &&
            testsupport::WriteAll(s, &probe, 1, 200) &&
            testsupport::ReadExactly(s, &probe, 1, 200) && probe == 'p')
            return s;
        if (s >= 0) close(s);
    }
    return -1;
}

void RawTcpRoundTrip(benchmark::State& state) {
    const int s = ConnectRaw();
    if (s < 0) {
        state.SkipWithError("no connection to ser2net's raw port");
        return;
    }
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<char> out(size, 'a'), in(size);
    for (auto _ : state) {
        if (!testsupport::WriteAll(s, out.data(), size, 1000) ||
            !testsupport::ReadExactly(s, in.data(), size, 1000))
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    close(s);
}

// Repeated, and compared by median, because the machine is shared.
BENCHMARK(Rfc2217RoundTrip)
    ->Arg(1)
    ->Arg(4096)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(RawTcpRoundTrip)
    ->Arg(1)
    ->Arg(4096)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // ser2net may close a connection under a write.
    signal(SIGPIPE, SIG_IGN);
    Remote remote;
    gRemote = &remote;
    return testsupport::RunBenchmarks(
        argc, argv,
        {{"round trip of 1 byte through ser2net: RFC 2217 COM port / raw TCP socket",
          "Rfc2217RoundTrip/1", "RawTcpRoundTrip/1"},
         {"round trip of 4096 bytes through ser2net: RFC 2217 COM port / raw TCP socket",
          "Rfc2217RoundTrip/4096", "RawTcpRoundTrip/4096"}});
}
