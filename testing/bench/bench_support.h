// What the benchmarks share: a reporter that keeps each benchmark's time per
// iteration and prints ratios against a baseline measured in the same run, and
// the plain POSIX round trip over an echo pty that serial code is compared with.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// This thread's processor time, in seconds.
double ThreadCpuSeconds();

// Wall and processor time (this thread's) of one run of f, in seconds.
struct WallAndCpu {
    double wall = 0;
    double cpu = 0;
};
template <class F>
WallAndCpu Timed(F&& f) {
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            ThreadCpuSeconds() - cpu};
}

// One line of the closing table: measured / baseline. Names are the function
// name, with the argument when there is one ("SerialRoundTrip/4096", "BM_GridRepaint").
struct Ratio {
    std::string label;
    std::string measured;
    std::string baseline;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Seconds per iteration; CPU is the calling thread's.
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    RatioReporter();
    void ReportRuns(const std::vector<Run>& runs) override;

    // The median over the repetitions where there are repetitions, else the one run.
    std::optional<Times> times(const std::string& name) const;
    // Prints "label  <measured> vs <baseline>  ratio r (CPU c)", or that one side
    // was not measured (filtered out, or skipped with an error).
    void printRatio(const Ratio& ratio) const;

private:
    struct Kept {
        Times times;
        bool median = false;
    };
    std::map<std::string, Kept> kept_;
};

// A benchmark program's main: runs the benchmarks the command line selects and
// prints the ratios at the end. `defaults` are flags put before the command
// line's own, so that a flag given there wins. Returns the exit code.
int RunBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios,
                  const std::vector<std::string>& defaults = {});

// The plain POSIX baseline: state.range(0) bytes written to an echo pty and
// read back, per iteration, on a raw non-blocking descriptor waited on with poll.
void PosixRoundTrip(benchmark::State& state);

// Waits with poll up to timeoutMs for each piece; false when the line fails or stays silent.
bool WriteAll(int fd, const void* data, std::size_t size, int timeoutMs);
bool ReadExactly(int fd, void* buffer, std::size_t size, int timeoutMs);

}  // namespace testsupport
