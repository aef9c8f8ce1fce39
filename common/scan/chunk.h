// What the block scanner's kernels share: a chunk's masks as a handler
// sees them, the bracket counts, and the ways of counting a mask's bits.
// The kernels themselves are in scan/kernels/, one adapter per instruction
// set around the generic kernel (scan/block_kernel.inc).
#pragma once

#include "scan/bracket_kind.h"
#include "scan/scanner.h"
#include "scan/stop_sets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

// Compiled into the caller: the kernels' helpers, and the chunk handlers the
// tools give them, so that these run with the kernel's instruction set.
#define NEST_ALWAYS_INLINE __attribute__((always_inline))

// What one chunk holds: its line feeds, and its code brackets and '#'
// (those inside comments and literals are cleared).
struct chunk_masks {
    std::uint64_t newline;
    std::uint64_t cr;   // carriage returns, which text input drops: never code, never a stop
    std::uint64_t hash; // code '#', which may begin a directive
    std::uint64_t open[bracket_kind_count];  // by bracket_kind: '{', '(', '['
    std::uint64_t close[bracket_kind_count]; // '}', ')', ']'
};

// The brackets among a text's code characters, in the order of
// chunk_masks's masks.
struct bracket_counts {
    std::int64_t open[bracket_kind_count] = {}; // by bracket_kind
    std::int64_t close[bracket_kind_count] = {};
};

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

// Each kernel gathers the bits of a word that a mask selects with one of
// these, into the low bits in their order, as BMI2's PEXT does. This one
// takes the mask's bits one at a time, and is the reference.
struct loop_bit_extractor {
    NEST_ALWAYS_INLINE std::uint64_t operator()(std::uint64_t x, std::uint64_t mask) const
    {
        std::uint64_t out = 0;
        for (std::uint64_t bit = 1; mask != 0; mask &= mask - 1, bit <<= 1) {
            if ((x & mask & (0 - mask)) != 0)
                out |= bit;
        }
        return out;
    }
};

// What a caller of the scan may have the walker tell it beside the masks,
// where `watching` is true: each chunk's line feeds before it is walked
// (`start_chunk(newline mask)`), and each character it feeds (`fed(from,
// to, chunk, position, n)`, of a chunk of n characters; the last, short
// chunk of a text is walked in a copy). This one watches nothing, and
// costs nothing.
struct no_watch {
    static constexpr bool watching = false;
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
