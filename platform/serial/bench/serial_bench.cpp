// Round trips over a pty: the program side through the serial layer against
// the same exchange in plain POSIX calls, with an echo on the master side.
// Prints the time per round trip for both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "echo_pty.h"
#include "serial.h"

namespace {

using testsupport::PosixRoundTrip;

void SerialRoundTrip(benchmark::State& state) {
    testsupport::EchoPty pty;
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

}  // namespace

int main(int argc, char** argv) {
    return testsupport::RunBenchmarks(argc, argv,
                                      {{"round trip of 1 byte: serial layer / plain POSIX",
                                        "SerialRoundTrip/1", "PosixRoundTrip/1"},
                                       {"round trip of 4096 bytes: serial layer / plain POSIX",
                                        "SerialRoundTrip/4096", "PosixRoundTrip/4096"}});
}
