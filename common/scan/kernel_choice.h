// Which block-scanner kernel runs: the choice alone, free of any
// instruction set's intrinsics, for the headers of the tools and tests.
#pragma once

#include <vector>

// One byte at a time on any processor; SSE2 on every x86-64, AVX2 where the
// processor has it (picked at run time); NEON on every AArch64.
enum class scan_kernel { portable, sse2, avx2, neon };

// The fastest kernel this processor can run.
scan_kernel best_scan_kernel();

// Every kernel this processor can run, the portable one first.
std::vector<scan_kernel> kernels_here();

const char* kernel_name(scan_kernel k);
