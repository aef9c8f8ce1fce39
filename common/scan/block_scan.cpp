#include "scan/block_scan.h"

scan_kernel best_scan_kernel()
{
#if NEST_HAVE_X86_KERNELS
    static const scan_kernel best = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
            __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
            return scan_kernel::avx2;
        return scan_kernel::sse2;
    }();
    return best;
#elif NEST_HAVE_NEON_KERNEL
    return scan_kernel::neon; // NEON is in every AArch64 processor
#else
    return scan_kernel::portable;
#endif
}

std::vector<scan_kernel> kernels_here()
{
    std::vector<scan_kernel> kernels = {scan_kernel::portable};
#if NEST_HAVE_X86_KERNELS
    kernels.push_back(scan_kernel::sse2);
    if (best_scan_kernel() == scan_kernel::avx2)
        kernels.push_back(scan_kernel::avx2);
#endif
#if NEST_HAVE_NEON_KERNEL
    kernels.push_back(scan_kernel::neon);
#endif
    return kernels;
}

const char* kernel_name(scan_kernel k)
{
    switch (k) {
    case scan_kernel::portable:
        return "portable";
    case scan_kernel::sse2:
        return "sse2";
    case scan_kernel::avx2:
        return "avx2";
    case scan_kernel::neon:
        return "neon";
    }
    return "?";
}

void count_code_brackets(scan_kernel kernel, scanner& s, std::span<const unsigned char> text,
                         bracket_counts& counts)
{
    switch (kernel) {
#if NEST_HAVE_X86_KERNELS
    case scan_kernel::avx2:
        scan_avx2::count_brackets(s, text, counts);
        return;
    case scan_kernel::sse2:
        scan_sse2::count_brackets(s, text, counts);
        return;
#endif
#if NEST_HAVE_NEON_KERNEL
    case scan_kernel::neon:
        scan_neon::count_brackets(s, text, counts);
        return;
#endif
    default:
        scan_portable::count_brackets(s, text, counts);
        return;
    }
}
