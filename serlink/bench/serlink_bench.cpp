// Round trips through the library against the same trips in plain POSIX
// calls, over the same kind of pseudo-terminal with an echo on the master.
// Prints the library's cost as a ratio to the plain calls measured here.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "echo_pty.h"
#include "serlink.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) Fail("tcgetattr");
    cfmakeraw(&t);
    if (tcsetattr(fd, TCSANOW, &t) != 0) Fail("tcsetattr");
}

void LibraryRoundTrip(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    devices::EchoPty pty;
    if (!OpenCOM(pty.slavePath().c_str()) ||
        !SetCOM(115200, 8, SERLINK_NOPARITY, SERLINK_ONESTOPBIT) ||
        !SetCOMTo(0, 0, 2000, 0, 2000)) {
        state.SkipWithError("serlink could not set up the pty");
        CloseCOM();
        return;
    }
    std::vector<unsigned char> out(size, 0x5A), in(size);
    for (auto _ : state) {
        uint32_t written = 0, read = 0;
        if (!TxDataCOM(out.data(), size, &written) || written != size ||
            !RxDataCOM(in.data(), size, &read) || read != size) {
            state.SkipWithError("round trip fell short");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    CloseCOM();
}

void PosixRoundTrip(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    devices::EchoPty pty;
    const int fd = open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        state.SkipWithError("open failed");
        return;
    }
    MakeRaw(fd);
    std::vector<unsigned char> out(size, 0x5A), in(size);
    for (auto _ : state) {
        size_t sent = 0, got = 0;
        while (sent < size) {
            const ssize_t w = write(fd, out.data() + sent, size - sent);
            if (w <= 0) break;
            sent += static_cast<size_t>(w);
        }
        while (got < size) {
            pollfd pfd{fd, POLLIN, 0};
            if (poll(&pfd, 1, 2000) <= 0) break;
            const ssize_t r = read(fd, in.data() + got, size - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        if (got != size) {
            state.SkipWithError("round trip fell short");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    close(fd);
}

// A pty round trip is mostly scheduler latency, so one run says little on a
// busy machine: repeat, interleave (see main) and compare medians.
BENCHMARK(LibraryRoundTrip)->Arg(1)->Arg(4096)->UseRealTime()->Repetitions(7);
BENCHMARK(PosixRoundTrip)->Arg(1)->Arg(4096)->UseRealTime()->Repetitions(7);

// Keeps the median real time of each benchmark so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" &&
                !run.error_occurred)
                times_[run.run_name.function_name + "/" + run.run_name.args] = {
                    run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf(
            "\nserlink / plain POSIX per round trip (medians; CPU is the calling thread's):\n");
        for (const char* size : {"1", "4096"}) {
            const auto lib = times_.find(std::string("LibraryRoundTrip/") + size);
            const auto posix = times_.find(std::string("PosixRoundTrip/") + size);
            if (lib == times_.end() || posix == times_.end() || posix->second.real <= 0 ||
                posix->second.cpu <= 0) {
                std::printf("  %5s bytes: not measured\n", size);
                continue;
            }
            std::printf("  %5s bytes: real %.2f, CPU %.2f\n", size,
                        lib->second.real / posix->second.real, lib->second.cpu / posix->second.cpu);
        }
    }

private:
    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Interleaved by default so both sides see the same background load;
    // a flag given on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
