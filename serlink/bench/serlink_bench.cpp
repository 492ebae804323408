// Round trips through the library against the same trips in plain POSIX
// calls, over the same kind of pseudo-terminal with an echo on the master.
// Prints the library's cost as a ratio to the plain calls measured here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "echo_pty.h"
#include "serlink.h"

namespace {

using testsupport::PosixRoundTrip;

void LibraryRoundTrip(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    testsupport::EchoPty pty;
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

// A pty round trip is mostly scheduler latency, so one run says little on a
// busy machine: repeat, interleave (see main) and compare medians.
BENCHMARK(LibraryRoundTrip)->Arg(1)->Arg(4096)->UseRealTime()->Repetitions(7);
BENCHMARK(PosixRoundTrip)->Arg(1)->Arg(4096)->UseRealTime()->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
    // Interleaved by default so both sides see the same background load;
    // a flag given on the command line comes later and wins.
    return testsupport::RunBenchmarks(
        argc, argv,
        {{"round trip of 1 byte: serlink / plain POSIX", "LibraryRoundTrip/1", "PosixRoundTrip/1"},
         {"round trip of 4096 bytes: serlink / plain POSIX", "LibraryRoundTrip/4096",
          "PosixRoundTrip/4096"}},
        {"--benchmark_enable_random_interleaving=true"});
}
