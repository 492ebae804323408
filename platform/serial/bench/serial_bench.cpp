// Round trips over a pty: the program side through the serial layer against
// the same exchange in plain POSIX calls, with an echo on the master side.
// Prints the time per round trip for both and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "echo_pty.h"
#include "serial.h"

namespace {

void SerialRoundTrip(benchmark::State& state) {
    devices::EchoPty pty;
    serial::HANDLE h = serial::CreateFileA(pty.slavePath().c_str());
    if (h == serial::INVALID_HANDLE_VALUE) {
        state.SkipWithError(serial::LastErrorText().c_str());
        return;
    }
    const serial::COMMTIMEOUTS t{0, 0, 1000, 0, 1000};
    serial::SetCommTimeouts(h, &t);
    const auto size = static_cast<serial::DWORD>(state.range(0));
    std::vector<char> out(size, 'a'), in(size);
    for (auto _ : state) {
        serial::DWORD n = 0;
        serial::WriteFile(h, out.data(), size, &n);
        serial::ReadFile(h, in.data(), size, &n);
        if (n != size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    serial::CloseHandle(h);
}

void PosixRoundTrip(benchmark::State& state) {
    devices::EchoPty pty;
    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    const auto size = static_cast<size_t>(state.range(0));
    std::vector<char> out(size, 'a'), in(size);
    for (auto _ : state) {
        for (size_t done = 0; done < size;) {
            const ssize_t w = write(fd, out.data() + done, size - done);
            if (w > 0) {
                done += static_cast<size_t>(w);
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 1000);
            }
        }
        size_t got = 0;
        while (got < size) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            const ssize_t r = read(fd, in.data() + got, size - got);
            if (r > 0) got += static_cast<size_t>(r);
        }
        if (got != size) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    close(fd);
}

// Repeated, and compared by median, because the machine is shared.
BENCHMARK(SerialRoundTrip)
    ->Arg(1)
    ->Arg(4096)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(PosixRoundTrip)
    ->Arg(1)
    ->Arg(4096)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps each benchmark's median time (or its single run's) for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (median || (run.run_type == Run::RT_Iteration && !times.count(name)))
                times[name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* size : {"1", "4096"}) {
        const auto serialTime = reporter.times.find(std::string("SerialRoundTrip/") + size);
        const auto posixTime = reporter.times.find(std::string("PosixRoundTrip/") + size);
        if (serialTime == reporter.times.end() || posixTime == reporter.times.end()) continue;
        std::printf("round trip of %s byte(s): serial layer / plain POSIX = %.2f\n", size,
                    serialTime->second / posixTime->second);
    }
    benchmark::Shutdown();
    return 0;
}
