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
// one byte at a time everywhere, SSE2 on every x86-64, AVX2 where the
// processor has it (picked at run time), NEON on every AArch64. Only the
// files that run the scanner include this header; the choice of kernel is
// in scan_kernel.h.
#pragma once

#include "scan/kernel_choice.h"
#include "scan/scanner.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#if defined(__x86_64__) && defined(__SSE2__)
#define NEST_HAVE_X86_KERNELS 1
#include <immintrin.h>
#else
#define NEST_HAVE_X86_KERNELS 0
#endif
#if defined(__aarch64__)
#define NEST_HAVE_NEON_KERNEL 1
#include <arm_neon.h>
#else
#define NEST_HAVE_NEON_KERNEL 0
#endif

// Compiled into the caller: the kernels' helpers, and the chunk handlers the
// tools give them, so that these run with the kernel's instruction set.
#define NEST_ALWAYS_INLINE __attribute__((always_inline))

// What one chunk holds: its line feeds, and its code brackets (those inside
// comments and literals are cleared).
struct chunk_masks {
    std::uint64_t newline;
    std::uint64_t cr;       // carriage returns, which text input drops: never code, never a stop
    std::uint64_t open[3];  // '{', '(', '['
    std::uint64_t close[3]; // '}', ')', ']'
};

// The brackets among a text's code characters, in the order of
// chunk_masks's masks.
struct bracket_counts {
    std::int64_t open[3] = {};
    std::int64_t close[3] = {};
};

// For each state, the characters at which it may change, or at which a
// character's code-ness may differ from the state's own; the walker skips
// every other character. `every`: the state looks at every character.
struct stop_set {
    const char* chars;
    bool every;
};

inline constexpr stop_set stop_sets[scan_state_count] = {
    {"/\"'", false}, // normal
    {"", true},      // after_slash
    {"\n", false},   // in_line_comment
    {"*", false},    // in_block_comment: see block_comment_shortcut_is_exact
    {"", true},      // block_star
    {"\\\"", false}, // in_string
    {"", true},      // string_escape
    {"\\'", false},  // in_char
    {"", true},      // char_escape
};

constexpr bool stops_in(scan_state s, int ch)
{
    const stop_set& set = stop_sets[static_cast<int>(s)];
    if (set.every)
        return true;
    for (const char* c = set.chars; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) == ch)
            return true;
    }
    return false;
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

// Inside a block comment the walker goes straight to a '*' followed by a
// '/' (or to a '*' whose follower lies beyond the chunk), skipping even the
// other stars. That is exact when, over every pair of characters and from
// either comment state, nothing is code, only "*/" reaches `normal`, and a
// '*' leads to block_star from both states, so that landing on it need not
// know which of the two the skipped run ended in.
//
// The pairs are checked by class: first that in both comment states every
// character but '*' and '/' steps as 'x' does, then every pair of the three
// classes, which covers every pair of characters in few enough steps for
// any compiler's constant evaluation.
constexpr bool block_comment_shortcut_is_exact()
{
    using enum scan_state;
    constexpr scan_state comment_states[] = {in_block_comment, block_star};
    for (scan_state start : comment_states) {
        for (int ch = 0; ch < 256; ++ch) {
            if (ch == '*' || ch == '/')
                continue;
            scanner a{start}, b{start};
            if (feed(a, ch) != feed(b, 'x') || a.state != b.state)
                return false;
        }
    }
    constexpr int classes[] = {'*', '/', 'x'};
    for (scan_state start : comment_states) {
        scanner star{start};
        if (feed(star, '*') || star.state != block_star)
            return false;
        for (int a : classes) {
            scanner s{start};
            if (feed(s, a))
                return false;
            if (s.state == normal) {
                // Only the '/' behind a star, which the shortcut stops at.
                if (!(start == block_star && a == '/'))
                    return false;
                continue;
            }
            if (s.state != in_block_comment && s.state != block_star)
                return false;
            for (int b : classes) {
                scanner t = s;
                if (feed(t, b) || (t.state == normal) != (a == '*' && b == '/'))
                    return false;
            }
        }
    }
    return true;
}
static_assert(block_comment_shortcut_is_exact(), "the block-comment shortcut would skip a comment's end");

// Each kernel counts the bits of a mask with one of these. Both are compiled
// for the default target, so that they can be inlined into a caller's code
// and that into any kernel.
//
// Popcount without the POPCNT instruction, which the default x86-64 target
// lacks; the compiler's builtin would call a library routine there.
struct swar_bit_counter {
    NEST_ALWAYS_INLINE std::int64_t operator()(std::uint64_t x) const
    {
        x = x - ((x >> 1) & 0x5555555555555555u);
        x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
        return static_cast<std::int64_t>((x * 0x0101010101010101u) >> 56);
    }
};

// The builtin becomes the POPCNT instruction once inlined into a kernel
// compiled for it.
struct builtin_bit_counter {
    NEST_ALWAYS_INLINE std::int64_t operator()(std::uint64_t x) const
    {
        return __builtin_popcountll(x);
    }
};

// A chunk as a handler sees it: its masks, and the count of the bits of a
// mask, done the way the kernel's instruction set does it best.
template <class BitCounter>
struct counted_chunk : chunk_masks {
    NEST_ALWAYS_INLINE std::int64_t count(std::uint64_t mask) const
    {
        return BitCounter{}(mask);
    }
};

namespace scan_portable {
#define NEST_KERNEL_VECTORS 0
#include "scan/block_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_portable

#if NEST_HAVE_X86_KERNELS
namespace scan_sse2 {
#define NEST_KERNEL_VECTORS 1
#include "scan/block_kernel.inc"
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
#include "scan/block_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#if NEST_HAVE_NEON_KERNEL
namespace scan_neon {
#define NEST_KERNEL_VECTORS 3
#include "scan/block_kernel.inc"
#undef NEST_KERNEL_VECTORS
} // namespace scan_neon
#endif

// Adds the brackets in code over `text`, scanned from `s`, to `counts`: the
// counts of scan_code's masks, made without them wherever a chunk is code
// throughout.
void count_code_brackets(scan_kernel kernel, scanner& s, std::span<const unsigned char> text,
                         bracket_counts& counts);

// Runs the scanner over `text` with the given kernel, calling
// on_chunk(offset, const counted_chunk<...>& c) for each 64 characters; the
// handler counts the bits of a mask with c.count(mask).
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
#if NEST_HAVE_NEON_KERNEL
    case scan_kernel::neon:
        scan_neon::scan_chunks(s, text, on_chunk);
        return;
#endif
    default:
        scan_portable::scan_chunks(s, text, on_chunk);
        return;
    }
}
