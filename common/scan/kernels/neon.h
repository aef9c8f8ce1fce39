// The block scanner's kernel with NEON, in every AArch64 processor.
#pragma once

#include "scan/chunk.h"

#include <arm_neon.h>

namespace scan_neon {

// Four 16-byte vectors; NEON has no movemask, so each compare is reduced to
// 64 bits by weighting the lanes with their bit and adding pairs.
struct chunk_bytes {
    struct match {
        uint8x16_t v0, v1, v2, v3;
    };
    uint8x16_t v0, v1, v2, v3;
    explicit chunk_bytes(const unsigned char* p)
        : v0(vld1q_u8(p)), v1(vld1q_u8(p + 16)), v2(vld1q_u8(p + 32)), v3(vld1q_u8(p + 48))
    {
    }
    template <char ch>
    match find() const
    {
        const uint8x16_t k = vdupq_n_u8(static_cast<uint8_t>(ch));
        return {vceqq_u8(v0, k), vceqq_u8(v1, k), vceqq_u8(v2, k), vceqq_u8(v3, k)};
    }
    static match either(match a, match b)
    {
        return {vorrq_u8(a.v0, b.v0), vorrq_u8(a.v1, b.v1), vorrq_u8(a.v2, b.v2), vorrq_u8(a.v3, b.v3)};
    }
    static std::uint64_t bits(match m)
    {
        static const uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t w = vld1q_u8(weights);
        const uint8x16_t t0 = vandq_u8(m.v0, w), t1 = vandq_u8(m.v1, w);
        const uint8x16_t t2 = vandq_u8(m.v2, w), t3 = vandq_u8(m.v3, w);
        uint8x16_t sum = vpaddq_u8(vpaddq_u8(t0, t1), vpaddq_u8(t2, t3));
        sum = vpaddq_u8(sum, sum);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
    }
    struct tally {
        uint8x16_t lanes;
    };
    static void clear(tally& t)
    {
        t.lanes = vdupq_n_u8(0);
    }
    // Each chunk adds up to four to a lane (one from each quarter).
    static constexpr unsigned tally_room = 63;
    static_assert(tally_room * 4 <= 255, "a lane would wrap");
    static void add(tally& t, match m)
    {
        // A match is all ones, -1 in a byte: the sum of k is -k.
        t.lanes = vsubq_u8(t.lanes, vaddq_u8(vaddq_u8(m.v0, m.v1), vaddq_u8(m.v2, m.v3)));
    }
    static std::int64_t total(const tally& t)
    {
        return vaddlvq_u8(t.lanes);
    }
};
using bit_counter = builtin_bit_counter; // CNT is in every AArch64
using bit_extractor = loop_bit_extractor;

#include "scan/block_kernel.inc"

} // namespace scan_neon
