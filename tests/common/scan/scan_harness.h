// What the block scanner's tests and fuzz targets compare: the marks the
// block scanner leaves on each character of a text, against those that
// `feed` gives one character at a time.
#pragma once

#include "scan/block_scan.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

// One mark per character: 'n' a line feed, '{' and the like a code
// bracket, '#' one in code, '.' anything else; and the state at the end.
struct scan_marks {
    std::string marks;
    scan_state end_state = scan_state::normal;

    bool operator==(const scan_marks&) const = default;
};

inline char mark_of(unsigned char ch, bool code)
{
    if (ch == '\n')
        return 'n';
    const bool marked =
        ch == '{' || ch == '}' || ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == '#';
    return marked && code ? static_cast<char>(ch) : '.';
}

// The plain statement: `feed` on every character. Text input drops
// carriage returns, and the block scanner passes over them: neither feeds
// one.
inline scan_marks marks_by_feed(std::string_view text)
{
    scanner s;
    scan_marks r;
    for (unsigned char ch : text)
        r.marks.push_back(ch == '\r' ? '.' : mark_of(ch, feed(s, ch)));
    r.end_state = s.state;
    return r;
}

// The block scanner over [0, cut) and then [cut, end), with one scanner.
// What a chunk must never report (a bit past the text, two marks on one
// character, a count that is not the number of bits) is said in `problem`,
// and so is a bracket count without masks that differs from the masks'.
inline scan_marks marks_by_kernel(scan_kernel kernel, std::string_view text, std::size_t cut,
                                  std::string& problem)
{
    scanner s, counting;
    bracket_counts counts;
    scan_marks r;
    r.marks.assign(text.size(), '.');
    for (auto [begin, end] : {std::pair{std::size_t{0}, cut}, std::pair{cut, text.size()}}) {
        if (begin == end)
            continue;
        const std::span<const unsigned char> piece(
            reinterpret_cast<const unsigned char*>(text.data()) + begin, end - begin);
        count_code_brackets(kernel, counting, piece, counts);
        scan_code(kernel, s, piece, [&, begin = begin, end = end](std::size_t offset, const auto& c) {
            int open_parens = 0;
            for (unsigned bit = 0; bit < 64; ++bit) {
                const std::uint64_t b = std::uint64_t{1} << bit;
                const std::size_t at = begin + offset + bit;
                int set = 0;
                auto put = [&](char ch) {
                    if (at >= end)
                        problem = "a bit past the end of the text";
                    else
                        r.marks[at] = ch;
                    ++set;
                };
                if (c.newline & b)
                    put('n');
                if (c.hash & b)
                    put('#');
                for (int k = 0; k < 3; ++k) {
                    if (c.open[k] & b)
                        put("{(["[k]);
                    if (c.close[k] & b)
                        put("})]"[k]);
                }
                if (set > 1)
                    problem = "two marks on one character";
                open_parens += (c.open[1] & b) != 0;
            }
            if (c.count(c.open[1]) != open_parens)
                problem = "a count that is not the number of bits";
        });
    }
    r.end_state = s.state;
    for (int k = 0; k < 3; ++k) {
        if (counts.open[k] != std::count(r.marks.begin(), r.marks.end(), "{(["[k]) ||
            counts.close[k] != std::count(r.marks.begin(), r.marks.end(), "})]"[k]))
            problem = "bracket counts that are not the masks' counts";
    }
    if (counting.state != s.state)
        problem = "bracket counting that ends in another state";
    return r;
}
