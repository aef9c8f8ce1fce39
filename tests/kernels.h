// The block-scanner kernels this processor can run, for the tests that
// check each of them.
#pragma once

#include "code_scan.h"

#include <vector>

inline std::vector<scan_kernel> kernels_here()
{
    std::vector<scan_kernel> kernels = {scan_kernel::portable};
#if NEST_HAVE_X86_KERNELS
    kernels.push_back(scan_kernel::sse2);
    if (best_scan_kernel() == scan_kernel::avx2)
        kernels.push_back(scan_kernel::avx2);
#endif
    return kernels;
}
