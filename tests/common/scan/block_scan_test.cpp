// The block scanner against `feed`, character by character: every kernel,
// on random and real text, cut at every position.
#include "common/scan/scan_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

void expect_agreement(const std::string& text, const char* what, std::size_t cut_step = 1)
{
    const scan_marks want = marks_by_feed(text);
    for (scan_kernel kernel : kernels_here()) {
        for (std::size_t cut = 0; cut <= text.size(); cut += cut_step) {
            std::string problem;
            const scan_marks got = marks_by_kernel(kernel, text, cut, problem);
            if (got != want || !problem.empty()) {
                ADD_FAILURE() << what << ": kernel " << kernel_name(kernel) << " cut at " << cut << " "
                              << problem << "\n got  " << got.marks << "\n want " << want.marks;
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

// A comment begun in one chunk that ends in a later one, at each position
// of it, followed by what starts a scan of its own: the chunk's code after
// the comment's end is found without the walker unless it holds a stop.
TEST(CodeScan, CommentsEndingInALaterChunk)
{
    for (auto [opening, closing] : {std::pair{"/*", "*/"}, std::pair{"/*", "**/"}, std::pair{"//", "\n"}}) {
        for (const char* after : {"", "/", "*", "//x\n", "/*x*/", "\"{\"", "'{'", "{", "\r/", "*/"}) {
            for (std::size_t body = 60; body < 140; ++body) {
                const std::string text =
                    opening + std::string(body, body % 3 ? 'c' : '*') + closing + after + "[(}\n";
                expect_agreement(text, after, 17);
            }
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
    for (const char* name :
         {"/examples/unbalanced.c", "/common/scan/scanner.h", "/tests/common/scan/scanner_test.cpp"}) {
        const std::string path = std::string(NEST_SOURCE_DIR) + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        expect_agreement(text, name, 31);
    }
}

// The bits a mask selects, gathered into the low bits in their order, as
// every kernel gathers them: here one position at a time.
TEST(BitExtraction, EveryKernelGathersWhatTheMaskSelects)
{
    auto reference = [](std::uint64_t x, std::uint64_t mask) {
        std::uint64_t out = 0;
        unsigned to = 0;
        for (unsigned i = 0; i < 64; ++i) {
            if ((mask >> i) & 1)
                out |= ((x >> i) & 1) << to++;
        }
        return out;
    };
    std::vector<std::uint64_t> x = {0, ~std::uint64_t{0}, ~std::uint64_t{0}, 0x8000000000000001u, 0x5555u};
    std::vector<std::uint64_t> masks = {~std::uint64_t{0}, 0, ~std::uint64_t{0}, 0x8000000000000001u,
                                        0xFFFF0000u};
    std::mt19937_64 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // Masks sparse and dense, as chunks' brackets are.
        std::uint64_t m = rng();
        for (int thin = i % 4; thin > 0; --thin)
            m &= rng();
        x.push_back(rng());
        masks.push_back(m);
    }
    for (scan_kernel kernel : kernels_here()) {
        std::vector<std::uint64_t> out(x.size(), 0xDEAD);
        extract_bits(kernel, x.data(), masks.data(), out.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(out[i], reference(x[i], masks[i]))
                << kernel_name(kernel) << " x " << x[i] << " mask " << masks[i];
    }
}

} // namespace
