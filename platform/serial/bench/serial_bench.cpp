// Round trips over a pty: the program side through the serial layer against
// the same exchange in plain POSIX calls, with an echo on the master side.
// Prints the time per round trip for both and their ratio.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "com_round_trip.h"
#include "echo_pty.h"

namespace {

using testsupport::PosixRoundTrip;

void SerialRoundTrip(benchmark::State& state) {
    testsupport::EchoPty pty;
    serialbench::ComPortRoundTrip(state, pty.slavePath());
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
