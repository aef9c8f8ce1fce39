// The block scanner's kernel with SSE2, in every x86-64 processor.
#pragma once

#include "scan/chunk.h"

#include <immintrin.h>

namespace scan_sse2 {

// Four 16-byte vectors.
struct chunk_bytes {
    struct match {
        __m128i v0, v1, v2, v3;
    };
    __m128i v0, v1, v2, v3;
    explicit chunk_bytes(const unsigned char* p)
        : v0(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          v1(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))),
          v2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))),
          v3(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)))
    {
    }
    template <char ch>
    match find() const
    {
        const __m128i k = _mm_set1_epi8(ch);
        return {_mm_cmpeq_epi8(v0, k), _mm_cmpeq_epi8(v1, k), _mm_cmpeq_epi8(v2, k), _mm_cmpeq_epi8(v3, k)};
    }
    static match either(match a, match b)
    {
        return {_mm_or_si128(a.v0, b.v0), _mm_or_si128(a.v1, b.v1), _mm_or_si128(a.v2, b.v2),
                _mm_or_si128(a.v3, b.v3)};
    }
    static std::uint64_t bits(match m)
    {
        auto half = [](__m128i v) { return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v))}; };
        return half(m.v0) | half(m.v1) << 16 | half(m.v2) << 32 | half(m.v3) << 48;
    }
    struct tally {
        __m128i lanes;
    };
    static void clear(tally& t)
    {
        t.lanes = _mm_setzero_si128();
    }
    // Each chunk adds up to four to a lane (one from each quarter).
    static constexpr unsigned tally_room = 63;
    static_assert(tally_room * 4 <= 255, "a lane would wrap");
    static void add(tally& t, match m)
    {
        // A match is all ones, -1 in a byte: the sum of k is -k.
        t.lanes = _mm_sub_epi8(t.lanes, _mm_add_epi8(_mm_add_epi8(m.v0, m.v1), _mm_add_epi8(m.v2, m.v3)));
    }
    static std::int64_t total(const tally& t)
    {
        const __m128i sums = _mm_sad_epu8(t.lanes, _mm_setzero_si128());
        return _mm_cvtsi128_si64(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums)));
    }
};
using bit_counter = swar_bit_counter;
using bit_extractor = loop_bit_extractor;

#include "scan/block_kernel.inc"

} // namespace scan_sse2
