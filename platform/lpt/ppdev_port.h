// Between the programs' mode numbers and the kernel's IEEE 1284 modes, and
// the bounded wait for a port's claim; kept apart so both are checked without a port.
#pragma once

#include <chrono>
#include <functional>

namespace lpt::detail {

// A Mode for what PPGETMODE reports; kModeUnknown for anything else.
int ModeFromKernel(int kernelMode);
// The kernel mode PPSETMODE gets for a Mode, or -1 for none.
int KernelModeFor(int mode);

// How long opening waits for a port another program holds.
inline constexpr std::chrono::milliseconds kClaimBound{500};

// Runs a blocking system call (result < 0 with errno on failure) on this
// thread; one still waiting after `bound` is interrupted and returns -1 with
// `timedOut` set. A call interrupted before the bound by another signal is
// made again.
int CallWithin(const std::function<int()>& call, std::chrono::milliseconds bound, bool& timedOut);

}  // namespace lpt::detail
