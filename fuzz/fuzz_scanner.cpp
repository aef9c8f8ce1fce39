// Every block kernel against feed, on any bytes, cut at a position that the
// input's first two bytes choose.
#include "common/scan/scan_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t n = size - 2;
    const std::size_t cut = n == 0 ? 0 : (data[0] | data[1] << 8) % (n + 1);
    const std::string_view text(reinterpret_cast<const char*>(data + 2), n);
    const scan_marks want = marks_by_feed(text);
    for (scan_kernel kernel : kernels_here()) {
        std::string problem;
        const scan_marks got = marks_by_kernel(kernel, text, cut, problem);
        if (got != want || !problem.empty()) {
            std::fprintf(stderr, "kernel %s disagrees with feed, cut at %zu: %s\n", kernel_name(kernel), cut,
                         problem.c_str());
            std::abort();
        }
    }
    return 0;
}
