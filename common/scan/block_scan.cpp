/*
 * Turns the kernel chosen at run time into a type: with_kernel passes each generic lambda a kernel
 * object, whose type supplies the static function.
 */
#include "scan/block_scan.h"

void count_code_brackets(scan_kernel kernel, scanner& s, std::span<const unsigned char> text,
                         bracket_counts& counts)
{
    with_kernel(kernel, [&](auto k) { decltype(k)::count(s, text, counts); });
}

void extract_bits(scan_kernel kernel, const std::uint64_t* x, const std::uint64_t* masks, std::uint64_t* out,
                  std::size_t n)
{
    with_kernel(kernel, [&](auto k) { decltype(k)::extract(x, masks, out, n); });
}
