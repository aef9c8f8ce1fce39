// The block scanner's kernel with AVX2, for the x86-64 processors that have
// it (picked at run time). Everything here, the generic kernel and the
// handlers inlined into it included, is compiled for AVX2 and only for it:
// inside the target region, never with a file-wide flag, so that no AVX2
// code can reach the portable path.
#pragma once

#include "scan/chunk.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

namespace scan_avx2 {

// Two 32-byte vectors.
struct chunk_bytes {
    struct match {
        __m256i lo, hi;
    };
    __m256i lo, hi;
    explicit chunk_bytes(const unsigned char* p)
        : lo(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
          hi(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)))
    {
    }
    template <char ch>
    match find() const
    {
        const __m256i k = _mm256_set1_epi8(ch);
        return {_mm256_cmpeq_epi8(lo, k), _mm256_cmpeq_epi8(hi, k)};
    }
    static match either(match a, match b)
    {
        return {_mm256_or_si256(a.lo, b.lo), _mm256_or_si256(a.hi, b.hi)};
    }
    static std::uint64_t bits(match m)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(m.lo)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(m.hi))} << 32;
    }
    struct tally {
        __m256i lanes;
    };
    static void clear(tally& t)
    {
        t.lanes = _mm256_setzero_si256();
    }
    // Each chunk adds up to two to a lane (one from each half).
    static constexpr unsigned tally_room = 127;
    static_assert(tally_room * 2 <= 255, "a lane would wrap");
    static void add(tally& t, match m)
    {
        // A match is all ones, -1 in a byte: the sum of k is -k.
        t.lanes = _mm256_sub_epi8(t.lanes, _mm256_add_epi8(m.lo, m.hi));
    }
    static std::int64_t total(const tally& t)
    {
        const __m256i sums = _mm256_sad_epu8(t.lanes, _mm256_setzero_si256());
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return _mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
    }
};
using bit_counter = builtin_bit_counter; // this instruction set has POPCNT
struct bit_extractor {
    std::uint64_t operator()(std::uint64_t x, std::uint64_t mask) const
    {
        return _pext_u64(x, mask);
    }
};

#include "scan/block_kernel.inc"

} // namespace scan_avx2

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
