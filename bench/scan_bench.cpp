// Scanner throughput: the plain per-character feed against each block
// kernel, on C text from this machine's headers (or a synthetic stand-in).
#include "code_scan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

const std::string& sample_text()
{
    static const std::string text = [] {
        std::string t;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator("/usr/include", ec);
             !ec && it != std::filesystem::recursive_directory_iterator() && t.size() < 16 << 20;
             it.increment(ec)) {
            if (it->is_regular_file(ec) && it->path().extension() == ".h") {
                std::ifstream in(it->path(), std::ios::binary);
                t.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        if (t.empty()) {
            for (int i = 0; i < 200000; ++i)
                t += "static int f(int a[2]) { /* a comment */ return g(\"s{\", 'c') / 2; } // x\n";
        }
        return t;
    }();
    return text;
}

void plain_feed(benchmark::State& state)
{
    const std::string& text = sample_text();
    for (auto _ : state) {
        scanner s;
        std::int64_t depth = 0;
        for (unsigned char ch : text) {
            if (feed(s, ch))
                depth += (ch == '{') - (ch == '}') + (ch == '(') - (ch == ')') + (ch == '[') - (ch == ']');
        }
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(plain_feed);

void block_kernel(benchmark::State& state)
{
    const auto kernel = static_cast<scan_kernel>(state.range(0));
    const std::vector<scan_kernel> here = kernels_here();
    if (std::find(here.begin(), here.end(), kernel) == here.end()) {
        state.SkipWithError("this processor cannot run that kernel");
        return;
    }
    const std::string& text = sample_text();
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    for (auto _ : state) {
        scanner s;
        std::int64_t depth = 0;
        scan_code(kernel, s, bytes, [&](std::size_t, const auto& c) NEST_ALWAYS_INLINE {
            for (int k = 0; k < 3; ++k)
                depth += c.count(c.open[k]) - c.count(c.close[k]);
        });
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(block_kernel)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(scan_kernel::portable))
#if NEST_HAVE_X86_KERNELS
    ->Arg(static_cast<int>(scan_kernel::sse2))
    ->Arg(static_cast<int>(scan_kernel::avx2))
#endif
#if NEST_HAVE_NEON_KERNEL
    ->Arg(static_cast<int>(scan_kernel::neon))
#endif
    ;

} // namespace

BENCHMARK_MAIN();
