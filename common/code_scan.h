// The block scanner: the same answers as `feed` one character at a time,
// found 64 characters at once.
//
// Each 64-character chunk is classified into bit masks (bit i stands for
// character i). The walker then jumps, with the masks, over every run of
// characters that cannot change the scanner's state, and calls `feed` only on
// the characters that can. So the lexical rules stay in scanner.h; this file
// knows only which characters each state may skip, and a compile-time check
// below proves those skips against `feed`.
//
// The kernel (code_scan_kernel.inc) is compiled for each instruction set:
// one byte at a time everywhere, SSE2 on every x86-64, and AVX2 where the
// processor has it, picked at run time.
#pragma once

#include "scanner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#if defined(__x86_64__) && defined(__SSE2__)
#define NEST_HAVE_X86_KERNELS 1
#include <immintrin.h>
#else
#define NEST_HAVE_X86_KERNELS 0
#endif

// What one chunk holds: its line feeds, and its code brackets (those inside
// comments and literals are cleared).
struct chunk_scan {
    std::uint64_t newline;
    std::uint64_t open[3];  // '{', '(', '['
    std::uint64_t close[3]; // '}', ')', ']'
};

// The characters at which each state may change, or a character's code-ness
// may differ from the state's own. The walker skips every other character.
constexpr bool stops_in(scan_state s, int ch)
{
    switch (s) {
    case scan_state::normal:
        return ch == '/' || ch == '"' || ch == '\'';
    case scan_state::in_line_comment:
        return ch == '\n';
    case scan_state::in_block_comment:
        return ch == '*';
    case scan_state::in_string:
        return ch == '\\' || ch == '"';
    case scan_state::in_char:
        return ch == '\\' || ch == '\'';
    default:
        return true; // the other states look at every character
    }
}

// A skipped character leaves the state as it is, and is code exactly when
// the state is `normal`.
constexpr bool skips_agree_with_feed()
{
    for (int st = 0; st < scan_state_count; ++st) {
        for (int ch = 0; ch < 256; ++ch) {
            auto state = static_cast<scan_state>(st);
            if (stops_in(state, ch))
                continue;
            scanner s{state};
            bool code = feed(s, ch);
            if (s.state != state || code != (state == scan_state::normal))
                return false;
        }
    }
    return true;
}
static_assert(skips_agree_with_feed(), "a skipped character would change the scan");

#define NEST_ALWAYS_INLINE [[gnu::always_inline]]

// The kernels pass one of these to their callers to count the bits of a
// mask. Both are compiled for the default target, so that they can be
// inlined into a caller's code and that into any kernel.
//
// Popcount without the POPCNT instruction, which the default x86-64 target
// lacks; the compiler's builtin would call a library routine there.
struct swar_bit_counter {
    NEST_ALWAYS_INLINE int operator()(std::uint64_t x) const
    {
        x = x - ((x >> 1) & 0x5555555555555555u);
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<int>((x * 0x0101010101010101u) >> 56);
    }
};

// The builtin becomes the POPCNT instruction once inlined into a kernel
// compiled for it.
struct builtin_bit_counter {
    NEST_ALWAYS_INLINE int operator()(std::uint64_t x) const
    {
        return __builtin_popcountll(x);
    }
};

// For a caller's chunk handler, so that it is compiled inside the kernel
// and with the kernel's instruction set.
#define NEST_CHUNK_HANDLER __attribute__((always_inline))

namespace scan_portable {
#define NEST_KERNEL_VECTORS 0
#include "code_scan_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_portable

#if NEST_HAVE_X86_KERNELS
namespace scan_sse2 {
#define NEST_KERNEL_VECTORS 1
#include "code_scan_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_sse2

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif
namespace scan_avx2 {
#define NEST_KERNEL_VECTORS 2
#include "code_scan_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// The kernels this processor can run.
enum class scan_kernel { portable, sse2, avx2 };

// The fastest kernel this processor can run.
scan_kernel best_scan_kernel();

// Runs the scanner over `text` with the given kernel, calling
// on_chunk(offset, const chunk_scan&, count) for each 64 characters, where
// count(mask) is the number of bits set in a mask.
template <class OnChunk>
void scan_code(scan_kernel kernel, scanner& s, std::span<const unsigned char> text, OnChunk&& on_chunk)
{
    switch (kernel) {
#if NEST_HAVE_X86_KERNELS
    case scan_kernel::avx2:
        scan_avx2::scan_chunks(s, text, on_chunk);
        return;
    case scan_kernel::sse2:
        scan_sse2::scan_chunks(s, text, on_chunk);
        return;
#endif
    default:
        scan_portable::scan_chunks(s, text, on_chunk);
        return;
    }
}
