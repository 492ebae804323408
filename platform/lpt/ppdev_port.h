// Between the programs' mode numbers and the kernel's IEEE 1284 modes; kept
// apart so the translation is checked without a port.
#pragma once

namespace lpt::detail {

// A Mode for what PPGETMODE reports; kModeUnknown for anything else.
int ModeFromKernel(int kernelMode);
// The kernel mode PPSETMODE gets for a Mode, or -1 for none.
int KernelModeFor(int mode);

}  // namespace lpt::detail
