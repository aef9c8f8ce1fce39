// Which block-scanner kernel runs: the choice alone, free of any
// instruction set's intrinsics, for the headers of the tools and tests.
#pragma once

#include <string>
#include <vector>

// The kernels this build has besides the portable one.
#if defined(__x86_64__) && defined(__SSE2__)
#define NEST_HAVE_X86_KERNELS 1
#else
#define NEST_HAVE_X86_KERNELS 0
#endif
#if defined(__aarch64__)
#define NEST_HAVE_NEON_KERNEL 1
#else
#define NEST_HAVE_NEON_KERNEL 0
#endif

// One byte at a time on any processor; SSE2 on every x86-64, AVX2 where the
// processor has it (picked at run time); NEON on every AArch64.
enum class scan_kernel { portable, sse2, avx2, neon };

// The fastest kernel this processor runs.
scan_kernel fastest_scan_kernel();

// What the environment variable NEST_KERNEL asks for (for bug reports and
// benchmarks): nothing (unset or empty), a kernel that runs here, or a
// problem to say (an unknown name, or a kernel this processor or build
// lacks). Read once, where a run starts, which passes the kernel down.
struct kernel_request {
    bool named = false;
    scan_kernel kernel = scan_kernel::portable;
    std::string problem;
};
kernel_request kernel_from_environment();

// The kernel a run takes for `r`: the one named, else the fastest.
scan_kernel chosen_kernel(const kernel_request& r);

// Every kernel this processor can run, the portable one first.
std::vector<scan_kernel> kernels_here();

const char* kernel_name(scan_kernel k);
