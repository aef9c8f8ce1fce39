// The block scanner: the same answers as `feed` one character at a time,
// found 64 characters at once.
//
// Each 64-character chunk is classified into bit masks (bit i stands for
// character i). The walker then jumps, with the masks, over every run of
// characters that cannot change the scanner's state, and calls `feed` only on
// the characters that can. So the lexical rules stay in scanner.h; the
// characters each state may skip are in stop_sets.h, proven there against
// `feed`.
//
// The kernel is compiled once for each instruction set built in, from one
// generic source (block_kernel.inc) inside an adapter per instruction set
// (kernels/): one byte at a time everywhere, SSE2 on every x86-64, AVX2
// where the processor has it, NEON on every AArch64. Only the files that
// run the scanner include this header; the choice of kernel is in
// kernel_choice.h.
#pragma once

#include "scan/chunk.h"
#include "scan/kernel_choice.h"

// The kernels built in.
#include "scan/kernels/portable.h"
#if NEST_HAVE_X86_KERNELS
#include "scan/kernels/avx2.h"
#include "scan/kernels/sse2.h"
#endif
#if NEST_HAVE_NEON_KERNEL
#include "scan/kernels/neon.h"
#endif

// Calls visit(K{}) with the kernel type K that `kernel` names: the one
// dispatch over the kernels built in. A kernel this build lacks runs as the
// portable one.
template <class Visit>
decltype(auto) with_kernel(scan_kernel kernel, Visit&& visit)
{
    switch (kernel) {
#if NEST_HAVE_X86_KERNELS
    case scan_kernel::avx2:
        return visit(scan_avx2::kernel{});
    case scan_kernel::sse2:
        return visit(scan_sse2::kernel{});
#endif
#if NEST_HAVE_NEON_KERNEL
    case scan_kernel::neon:
        return visit(scan_neon::kernel{});
#endif
    default:
        return visit(scan_portable::kernel{});
    }
}

// Adds the brackets in code over `text`, scanned from `s`, to `counts`: the
// counts of scan_code's masks, made without them wherever a chunk is code
// throughout.
void count_code_brackets(scan_kernel kernel, scanner& s, std::span<const unsigned char> text,
                         bracket_counts& counts);

// out[i] = the bits of x[i] that masks[i] selects, gathered into the low
// bits in their order (PEXT), for i < n, with the given kernel: one
// instruction each where the processor has it.
void extract_bits(scan_kernel kernel, const std::uint64_t* x, const std::uint64_t* masks, std::uint64_t* out,
                  std::size_t n);

// Runs the scanner over `text` with the given kernel, calling
// on_chunk(offset, const counted_chunk<...>& c) for each 64 characters; the
// handler counts the bits of a mask with c.count(mask).
template <class OnChunk>
void scan_code(scan_kernel kernel, scanner& s, std::span<const unsigned char> text, OnChunk&& on_chunk)
{
    no_watch watch;
    with_kernel(kernel, [&](auto k) { decltype(k)::scan(s, text, on_chunk, watch); });
}

// The same, with `watch` told of the characters fed and the chunks' ends
// (see no_watch).
template <class Watch, class OnChunk>
void scan_code_watched(scan_kernel kernel, scanner& s, std::span<const unsigned char> text, Watch& watch,
                       OnChunk&& on_chunk)
{
    with_kernel(kernel, [&](auto k) { decltype(k)::scan(s, text, on_chunk, watch); });
}
