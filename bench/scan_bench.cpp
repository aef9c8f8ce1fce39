// Scanner throughput: the plain per-character feed against each block
// kernel, on C text from this machine's headers (or a synthetic stand-in)
// and on this project's own sources; "text:0" and "text:1" in the names.
#include "scan/block_scan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace {

// Every file under `root` with one of the extensions, up to 16 MiB.
std::string text_of_files(const char* root, std::initializer_list<const char*> extensions)
{
    std::string t;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && t.size() < 16 << 20;
         it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file(ec) ||
            std::none_of(extensions.begin(), extensions.end(), [&](const char* e) { return ext == e; }))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        t.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
}

// Two samples: this machine's C headers, and this project's own sources,
// denser in comments and string literals (where the walker works most),
// repeated to a few MiB.
const std::string& sample_text(int which)
{
    static const std::string headers = [] {
        std::string t = text_of_files("/usr/include", {".h"});
        if (t.empty()) {
            for (int i = 0; i < 200000; ++i)
                t += "static int f(int a[2]) { /* a comment */ return g(\"s{\", 'c') / 2; } // x\n";
        }
        return t;
    }();
    static const std::string own = [] {
        std::string once;
        for (const char* folder : {"common", "nestlist", "balance", "nestcheck", "tests", "bench", "fuzz"})
            once +=
                text_of_files((std::string(NEST_SOURCE_DIR "/") + folder).c_str(), {".h", ".cpp", ".inc"});
        std::string t;
        while (!once.empty() && t.size() < 4 << 20)
            t += once;
        return t;
    }();
    return which == 0 ? headers : own;
}

void plain_feed(benchmark::State& state)
{
    const std::string& text = sample_text(static_cast<int>(state.range(0)));
    // As balance's plain path counts: one count for each code character.
    std::int64_t counts[256];
    for (auto _ : state) {
        scanner s;
        std::fill(std::begin(counts), std::end(counts), 0);
        for (unsigned char ch : text) {
            if (feed(s, ch))
                ++counts[ch];
        }
        std::int64_t depth =
            counts['{'] - counts['}'] + counts['('] - counts[')'] + counts['['] - counts[']'];
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(plain_feed)->ArgName("text")->Arg(0)->Arg(1);

// The kernel a benchmark's arguments name, false (the benchmark skipped)
// when this processor cannot run it; and the sample they name, as bytes.
bool kernel_of(benchmark::State& state, scan_kernel& kernel)
{
    kernel = static_cast<scan_kernel>(state.range(1));
    const std::vector<scan_kernel> here = kernels_here();
    if (std::find(here.begin(), here.end(), kernel) != here.end())
        return true;
    state.SkipWithError("this processor cannot run that kernel");
    return false;
}

std::span<const unsigned char> sample_bytes(const benchmark::State& state)
{
    const std::string& text = sample_text(static_cast<int>(state.range(0)));
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

void block_kernel(benchmark::State& state)
{
    scan_kernel kernel;
    if (!kernel_of(state, kernel))
        return;
    const std::span<const unsigned char> bytes = sample_bytes(state);
    for (auto _ : state) {
        scanner s;
        std::int64_t depth = 0;
        scan_code(kernel, s, bytes, [&](std::size_t, const auto& c) NEST_ALWAYS_INLINE {
            for (int k = 0; k < 3; ++k)
                depth += c.count(c.open[k]) - c.count(c.close[k]);
        });
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Both samples, with every kernel this build has.
void texts_and_kernels(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"text", "kernel"})
        ->ArgsProduct({{0, 1},
                       {
                           static_cast<int>(scan_kernel::portable),
#if NEST_HAVE_X86_KERNELS
                           static_cast<int>(scan_kernel::sse2),
                           static_cast<int>(scan_kernel::avx2),
#endif
#if NEST_HAVE_NEON_KERNEL
                           static_cast<int>(scan_kernel::neon),
#endif
                       }});
}
BENCHMARK(block_kernel)->Apply(texts_and_kernels);

// Balance's path: the bracket counts alone, which most chunks give without
// masks.
void bracket_count(benchmark::State& state)
{
    scan_kernel kernel;
    if (!kernel_of(state, kernel))
        return;
    const std::span<const unsigned char> bytes = sample_bytes(state);
    for (auto _ : state) {
        scanner s;
        bracket_counts counts;
        count_code_brackets(kernel, s, bytes, counts);
        std::int64_t depth = 0;
        for (int k = 0; k < 3; ++k)
            depth += counts.open[k] - counts.close[k];
        benchmark::DoNotOptimize(depth);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(bracket_count)->Apply(texts_and_kernels);

} // namespace

BENCHMARK_MAIN();
