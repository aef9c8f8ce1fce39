// Every block kernel against feed, on any bytes, cut at a position that the
// input's first two bytes choose.
#include "code_scan.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct marks {
    std::string code; // per character: the bracket if a code bracket, 'n' a line feed, else '.'
    scan_state end;
};

char mark(unsigned char ch, bool code)
{
    if (ch == '\n')
        return 'n';
    switch (ch) {
    case '{':
    case '}':
    case '(':
    case ')':
    case '[':
    case ']':
        return code ? static_cast<char>(ch) : '.';
    default:
        return '.';
    }
}

marks by_feed(const unsigned char* p, std::size_t n)
{
    marks m;
    scanner s;
    for (std::size_t i = 0; i < n; ++i) {
        // Text input drops carriage returns; the block scanner passes over
        // them.
        m.code.push_back(p[i] == '\r' ? '.' : mark(p[i], feed(s, p[i])));
    }
    m.end = s.state;
    return m;
}

marks by_kernel(scan_kernel kernel, const unsigned char* p, std::size_t n, std::size_t cut)
{
    marks m;
    m.code.assign(n, '.');
    scanner s;
    static const char opens[] = "{([", closes[] = "})]";
    for (auto piece_bounds : {std::pair{std::size_t{0}, cut}, std::pair{cut, n}}) {
        const std::size_t begin = piece_bounds.first, end = piece_bounds.second;
        if (begin == end)
            continue;
        scan_code(kernel, s, std::span<const unsigned char>(p + begin, end - begin),
                  [&](std::size_t offset, const chunk_scan& c, auto count) {
                      int bits = 0;
                      for (unsigned b = 0; b < 64; ++b) {
                          const std::uint64_t bit = std::uint64_t{1} << b;
                          const std::size_t at = begin + offset + b;
                          auto put = [&](char ch) {
                              if (at >= end)
                                  std::abort(); // a bit past the end of the text
                              m.code[at] = ch;
                          };
                          if (c.newline & bit)
                              put('n');
                          for (int k = 0; k < 3; ++k) {
                              if (c.open[k] & bit)
                                  put(opens[k]);
                              if (c.close[k] & bit)
                                  put(closes[k]);
                          }
                          bits += (c.open[0] & bit) != 0;
                      }
                      if (count(c.open[0]) != bits)
                          std::abort();
                  });
    }
    m.end = s.state;
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t n = size - 2;
    const std::size_t cut = n == 0 ? 0 : (data[0] | data[1] << 8) % (n + 1);
    const unsigned char* text = data + 2;
    const marks want = by_feed(text, n);
    for (scan_kernel kernel : {scan_kernel::portable, scan_kernel::sse2, scan_kernel::avx2}) {
        if (kernel == scan_kernel::avx2 && best_scan_kernel() != scan_kernel::avx2)
            continue;
        const marks got = by_kernel(kernel, text, n, cut);
        if (got.code != want.code || got.end != want.end) {
            std::fprintf(stderr, "kernel %d disagrees with feed, cut at %zu\n", static_cast<int>(kernel),
                         cut);
            std::abort();
        }
    }
    return 0;
}
