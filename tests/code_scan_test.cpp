// The block scanner against `feed`, character by character: every kernel,
// on random and real text, cut at every position.
#include "code_scan.h"
#include "kernels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

const char* kernel_name(scan_kernel k)
{
    switch (k) {
    case scan_kernel::portable:
        return "portable";
    case scan_kernel::sse2:
        return "sse2";
    case scan_kernel::avx2:
        return "avx2";
    }
    return "?";
}

// What the block scanner reports, one entry per character: 'n' a line
// feed, '{' and the like a code bracket, '.' anything else.
struct block_result {
    std::string marks;
    scan_state end_state;
};

char mark_of(unsigned char ch, bool code)
{
    if (ch == '\n')
        return 'n';
    const bool bracket = ch == '{' || ch == '}' || ch == '(' || ch == ')' || ch == '[' || ch == ']';
    return bracket && code ? static_cast<char>(ch) : '.';
}

block_result reference(const std::string& text)
{
    scanner s;
    block_result r;
    for (unsigned char ch : text) {
        // Text input drops carriage returns; the block scanner passes
        // over them.
        if (ch == '\r') {
            r.marks.push_back('.');
            continue;
        }
        r.marks.push_back(mark_of(ch, feed(s, ch)));
    }
    r.end_state = s.state;
    return r;
}

int reference_count(std::uint64_t x)
{
    int n = 0;
    for (; x; x &= x - 1)
        ++n;
    return n;
}

// Scans text in two pieces, [0, cut) and [cut, end), with one scanner.
block_result scan_in_pieces(scan_kernel kernel, const std::string& text, std::size_t cut)
{
    scanner s;
    block_result r;
    r.marks.assign(text.size(), '.');
    const char brackets_open[] = {'{', '(', '['};
    const char brackets_close[] = {'}', ')', ']'};
    for (auto piece_bounds : {std::pair{std::size_t{0}, cut}, std::pair{cut, text.size()}}) {
        const std::size_t begin = piece_bounds.first, end = piece_bounds.second;
        if (begin == end)
            continue;
        std::span<const unsigned char> piece(reinterpret_cast<const unsigned char*>(text.data()) + begin,
                                             end - begin);
        scan_code(kernel, s, piece, [&](std::size_t offset, const chunk_scan& c, auto count) {
            for (unsigned bit = 0; bit < 64; ++bit) {
                const std::uint64_t b = std::uint64_t{1} << bit;
                const std::size_t at = begin + offset + bit;
                int set = 0;
                if (c.newline & b) {
                    r.marks.at(at) = 'n';
                    ++set;
                }
                for (int k = 0; k < 3; ++k) {
                    if (c.open[k] & b) {
                        r.marks.at(at) = brackets_open[k];
                        ++set;
                    }
                    if (c.close[k] & b) {
                        r.marks.at(at) = brackets_close[k];
                        ++set;
                    }
                }
                EXPECT_LE(set, 1);
                EXPECT_TRUE(set == 0 || at < end) << "bit past the end of the text";
            }
            EXPECT_EQ(count(c.open[1]), reference_count(c.open[1]));
        });
    }
    r.end_state = s.state;
    return r;
}

void expect_agreement(const std::string& text, const char* what, std::size_t cut_step = 1)
{
    const block_result want = reference(text);
    for (scan_kernel kernel : kernels_here()) {
        for (std::size_t cut = 0; cut <= text.size(); cut += cut_step) {
            block_result got = scan_in_pieces(kernel, text, cut);
            if (got.marks != want.marks || got.end_state != want.end_state) {
                ADD_FAILURE() << what << ": kernel " << kernel_name(kernel) << " cut at " << cut << "\n got  "
                              << got.marks << "\n want " << want.marks;
                return;
            }
        }
    }
}

// Random text over the characters that matter, with filler between.
std::string random_text(std::mt19937& rng, std::size_t size)
{
    static const char alphabet[] = "/*\"'\\\n{}()[]ab \x1a\r";
    std::string text;
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2), any(0, 255), kind(0, 9);
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(kind(rng) == 0 ? static_cast<char>(any(rng)) : alphabet[pick(rng)]);
    return text;
}

// Carriage returns are dropped by text input, so the block scanner must
// pass over them wherever they stand: inside the pairs that open and close
// comments, behind a backslash in a literal, in runs, before a line feed,
// at every position of a chunk.
TEST(CodeScan, CarriageReturnsAreTransparent)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"between '/' and '*'", "a /\r* {( */ [\n"},
        {"between '*' and '/'", "/* { *\r/ ( */ [\n"},
        {"between '*' and '/', several", "/* ** \r\r\r/ { \n"},
        {"between two slashes", "x /\r/ { \n ( \n"},
        {"behind a backslash in a string", "\"\\\r\" { \" (\n"},
        {"behind a backslash in a character", "'\\\r' { ' [\n"},
        {"a run", "{\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r}\n"},
        {"before each line feed", "f() {\r\n  a[1];\r\n}\r\n"},
    };
    for (const auto& [what, text] : cases) {
        // The same text moved across a chunk's edge, one place at a time.
        for (std::size_t shift = 0; shift < 70; ++shift)
            expect_agreement(std::string(shift, 'x') + text, what, 3);
    }
}

TEST(CodeScan, RandomTextAtEveryCut)
{
    std::mt19937 rng(20261222);
    for (int round = 0; round < 40; ++round)
        expect_agreement(random_text(rng, 1 + round * 7), "random");
}

TEST(CodeScan, EveryStateMeetsAChunkBoundary)
{
    // Each opening sequence leaves the scanner in another state at the
    // boundary of a 64-character chunk.
    for (const char* opening : {"/", "/*", "/**", "//", "\"", "\"\\", "'", "'\\", "*", "{"}) {
        for (std::size_t pad = 0; pad < 70; ++pad) {
            std::string text = std::string(pad, 'x') + opening + "*/{(\n'[\\''\"]\\\"\"}/x/(" +
                               std::string(130, '{') + "\n*/)";
            expect_agreement(text, opening, 13);
        }
    }
}

TEST(CodeScan, LongRunsOfEachState)
{
    std::mt19937 rng(7);
    std::string text = "/*" + std::string(300, '*') + "/{" + "\"" + std::string(300, '(') + "\"[" + "//" +
                       std::string(300, '}') + "\n]" + std::string(300, '/') + "\n" + random_text(rng, 500);
    expect_agreement(text, "long runs");
}

TEST(CodeScan, RealSource)
{
    // This project's own sources are C-like and full of quotes and escapes.
    for (const char* name : {"/examples/unbalanced.c", "/common/scanner.h", "/tests/scanner_test.cpp"}) {
        const std::string path = std::string(NEST_SOURCE_DIR) + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        expect_agreement(text, name, 31);
    }
}

} // namespace
