// Round trips through a COM port of the serial layer to an echo at its other
// end, shared by the benchmarks that set such a port against another path.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "serial.h"

namespace serialbench {

// Writes state.range(0) bytes and reads them back, once per iteration.
inline void ComPortRoundTrip(benchmark::State& state, const std::string& port) {
    serial::HANDLE h = serial::CreateFileA(port.c_str());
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    serial::CloseHandle(h);
}

}  // namespace serialbench
