/*
 * On x86-64, asks the processor once which kernel fits, then reuses that answer.
 */
#include "code_scan.h"

scan_kernel best_scan_kernel()
{
#if NEST_HAVE_X86_KERNELS
    static const scan_kernel best = [] {
        __builtin_cpu_init();
        // The AVX2 kernel is compiled for all four; lacking one means SSE2.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
            return scan_kernel::avx2;
        return scan_kernel::sse2;
    }();
    return best;
#else
    return scan_kernel::portable;
#endif
}
