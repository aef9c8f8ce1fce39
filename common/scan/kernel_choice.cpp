// Which block-scanner kernel runs: those this processor and build have,
// and the one NEST_KERNEL asks for.
#include "scan/kernel_choice.h"

#include <cstdlib>
#include <string_view>

namespace {

// The fastest kernel this processor runs.
scan_kernel fastest_here()
{
#if NEST_HAVE_X86_KERNELS
    // The processor is asked once, on the first call; later calls return the stored answer.
    static const scan_kernel best = [] {
        __builtin_cpu_init();
        // All four are needed, because kernels/avx2.h compiles its whole region for them: a
        // processor without BMI2, say, would stop at an illegal instruction.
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

// Names are looked up here, not in kernels_here(), so "neon" on x86-64 is reported as a kernel
// that does not run, not as unknown.
constexpr scan_kernel every_kernel[] = {scan_kernel::portable, scan_kernel::sse2, scan_kernel::avx2,
                                        scan_kernel::neon};

} // namespace

std::vector<scan_kernel> kernels_here()
{
    std::vector<scan_kernel> kernels = {scan_kernel::portable};
#if NEST_HAVE_X86_KERNELS
    kernels.push_back(scan_kernel::sse2);
    // Asks fastest_here() rather than testing the processor again, so the list and the default
    // choice cannot disagree.
    if (fastest_here() == scan_kernel::avx2)
        kernels.push_back(scan_kernel::avx2);
#endif
#if NEST_HAVE_NEON_KERNEL
    kernels.push_back(scan_kernel::neon);
#endif
    return kernels;
}

kernel_request kernel_from_environment()
{
    kernel_request r;
    const char* value = std::getenv("NEST_KERNEL");
    if (value == nullptr || *value == '\0')
        return r;
    // Set before the name is checked, so a request with a problem is also `named`.
    r.named = true;
    const std::string_view name(value);
    for (scan_kernel k : every_kernel) {
        if (name != kernel_name(k))
            continue;
        r.kernel = k;
        for (scan_kernel here : kernels_here()) {
            if (here == k)
                return r;
        }
        r.problem = "kernel '" + std::string(name) + "' does not run on this processor or build";
        return r;
    }
    r.problem = "unknown kernel '" + std::string(name) + "'";
    return r;
}

scan_kernel fastest_scan_kernel()
{
    return fastest_here();
}

scan_kernel chosen_kernel(const kernel_request& r)
{
    // A named kernel with a problem gives way to the fastest, without a word: reporting `problem`
    // is left to the caller.
    return r.named && r.problem.empty() ? r.kernel : fastest_here();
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
    // Reached only by a value that is no enumerator.
    return "?";
}
