#include "bench_support.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "echo_pty.h"

namespace testsupport {

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

namespace {

std::string NameOf(const benchmark::BenchmarkReporter::Run& run) {
    const auto& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

std::string Duration(double seconds) {
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.3f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

}  // namespace

RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        if (run.error_occurred || run.iterations <= 0) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!median && run.run_type != Run::RT_Iteration) continue;
        const std::string name = NameOf(run);
        const auto known = kept_.find(name);
        // A median beats single runs; among single runs the first stays.
        if (known != kept_.end() && (known->second.median || !median)) continue;
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        kept_[name] = {{run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit}, median};
    }
    ConsoleReporter::ReportRuns(runs);
}

std::optional<RatioReporter::Times> RatioReporter::times(const std::string& name) const {
    const auto kept = kept_.find(name);
    if (kept == kept_.end()) return std::nullopt;
    return kept->second.times;
}

void RatioReporter::printRatio(const Ratio& ratio) const {
    const auto measured = times(ratio.measured);
    const auto baseline = times(ratio.baseline);
    if (!measured || !baseline || baseline->real <= 0) {
        std::printf("%-56s not measured\n", ratio.label.c_str());
        return;
    }
    std::printf("%-56s %10s vs %10s  ratio %.2f", ratio.label.c_str(),
                Duration(measured->real).c_str(), Duration(baseline->real).c_str(),
                measured->real / baseline->real);
    if (baseline->cpu > 0) std::printf(" (CPU %.2f)", measured->cpu / baseline->cpu);
    std::printf("\n");
}

int RunBenchmarks(int argc, char** argv, const std::vector<Ratio>& ratios,
                  const std::vector<std::string>& defaults) {
    std::vector<std::string> storage(defaults);
    std::vector<char*> args{argv[0]};
    for (std::string& flag : storage) args.push_back(flag.data());
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nmeasured / baseline, time per iteration:\n");
    for (const Ratio& ratio : ratios) reporter.printRatio(ratio);
    benchmark::Shutdown();
    return 0;
}

bool WriteAll(int fd, const void* data, std::size_t size, int timeoutMs) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t w = ::write(fd, p + done, size - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, timeoutMs) <= 0) return false;
    }
    return true;
}

bool ReadExactly(int fd, void* buffer, std::size_t size, int timeoutMs) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    for (std::size_t got = 0; got < size;) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, timeoutMs) <= 0) return false;
        const ssize_t r = ::read(fd, p + got, size - got);
        if (r > 0)
            got += static_cast<std::size_t>(r);
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
            return false;
    }
    return true;
}

void PosixRoundTrip(benchmark::State& state) {
    EchoPty pty;
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the pty");
        return;
    }
    termios raw{};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &raw);
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<char> out(size, 'a'), in(size);
    for (auto _ : state) {
        if (!WriteAll(fd, out.data(), size, 1000) || !ReadExactly(fd, in.data(), size, 1000)) {
            state.SkipWithError("round trip fell short");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    ::close(fd);
}

}  // namespace testsupport
