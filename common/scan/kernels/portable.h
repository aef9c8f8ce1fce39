// The block scanner's kernel one byte at a time, on any processor: the
// scalar fallback, and the reference the vector kernels are tested against.
#pragma once

#include "scan/chunk.h"

namespace scan_portable {

// The characters the kernel classifies, in the order of chunk_bytes::masks.
inline constexpr char chunk_classes[] = "/*\"'\\\n{([})]\r#";

constexpr int class_of(unsigned char ch)
{
    for (int k = 0; chunk_classes[k] != '\0'; ++k) {
        if (static_cast<unsigned char>(chunk_classes[k]) == ch)
            return k;
    }
    return -1;
}

// Each byte's index into chunk_bytes::masks, or no_class.
inline constexpr unsigned char no_class = 16;

struct class_table {
    unsigned char of[256];
};

constexpr class_table make_class_table()
{
    class_table t{};
    for (int ch = 0; ch < 256; ++ch) {
        const int k = class_of(static_cast<unsigned char>(ch));
        t.of[ch] = k < 0 ? no_class : static_cast<unsigned char>(k);
    }
    return t;
}

inline constexpr class_table classes_of_bytes = make_class_table();

// The same for the byte at each place of eight: a byte of no class goes to
// one of eight spare masks, that of its place, so that consecutive bytes
// never wait for each other's write.
struct slot_tables {
    unsigned char at[8][256];
};

constexpr slot_tables make_slot_tables()
{
    slot_tables t{};
    for (int j = 0; j < 8; ++j) {
        for (int ch = 0; ch < 256; ++ch) {
            const unsigned char k = classes_of_bytes.of[ch];
            t.at[j][ch] = static_cast<unsigned char>(k == no_class ? no_class + j : k);
        }
    }
    return t;
}

inline constexpr slot_tables slots_of_bytes = make_slot_tables();

// One pass over the bytes sorts each into its class's mask.
struct chunk_bytes {
    // The classes' masks, then the eight spare ones (slots_of_bytes): a
    // branch on the class would be mispredicted at every few bytes.
    std::uint64_t masks[no_class + 8];

    explicit chunk_bytes(const unsigned char* p)
    {
        // Element by element: a memset here would be a string instruction,
        // slow to start for so few bytes.
#pragma GCC unroll 24
        for (std::uint64_t& m : masks)
            m = 0;
        static_assert(sizeof chunk_classes - 1 <= no_class, "a class's mask would be taken for the others'");
        // Unrolled whole, so that each byte's bit is a constant.
#pragma GCC unroll 64
        for (unsigned i = 0; i < 64; ++i)
            masks[slots_of_bytes.at[i % 8][p[i]]] |= std::uint64_t{1} << i;
    }
    using match = std::uint64_t;
    template <char ch>
    match find() const
    {
        // A character of no class would get a spare mask, which holds
        // other bytes.
        constexpr unsigned char k = classes_of_bytes.of[static_cast<unsigned char>(ch)];
        static_assert(k != no_class, "the portable kernel has no mask for this character");
        return masks[k];
    }
    static match either(match a, match b)
    {
        return a | b;
    }
    static std::uint64_t bits(match m)
    {
        return m;
    }
    // No tally: the masks are made anyway, in the one pass over the bytes.
};
using bit_counter = swar_bit_counter;
using bit_extractor = loop_bit_extractor;

#include "scan/block_kernel.inc"

} // namespace scan_portable
