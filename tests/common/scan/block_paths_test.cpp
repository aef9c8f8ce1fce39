// Each tool's block path against its plain, one-character-at-a-time path:
// the same bytes out for the same text, for every kernel, wherever the read
// buffer's blocks are cut.
#include "listing.h"
#include "nestlist/listing_harness.h"
#include "report.h"
#include "scan/kernel_choice.h"
#include "test_util.h"

#include <random>
#include <vector>

namespace {

class FastPath : public scratch_dir_test {};

std::string listing_of(const char* name, bool plain, scan_kernel kernel)
{
    return capture_output([&] { ASSERT_TRUE(list_by(name, plain, kernel)); });
}

std::vector<std::int64_t> counts_of(const char* name, bool plain, scan_kernel kernel)
{
    std::vector<std::int64_t> counts(char_count_size);
    text_input in;
    EXPECT_TRUE(open_text(in, name, plain ? carriage_returns::dropped : carriage_returns::left_in));
    if (plain)
        count_text_plain(in, counts.data());
    else
        count_text(in, counts.data(), kernel);
    // Only the bracket entries are reported, so only they must agree.
    return {counts[static_cast<unsigned char>('{')], counts[static_cast<unsigned char>('}')],
            counts[static_cast<unsigned char>('(')], counts[static_cast<unsigned char>(')')],
            counts[static_cast<unsigned char>('[')], counts[static_cast<unsigned char>(']')]};
}

void expect_same(const char* name)
{
    const std::string plain_listing = listing_of(name, true, scan_kernel::portable);
    const std::vector<std::int64_t> plain_counts = counts_of(name, true, scan_kernel::portable);
    for (scan_kernel kernel : kernels_here()) {
        EXPECT_EQ(listing_of(name, false, kernel), plain_listing)
            << name << " kernel " << kernel_name(kernel);
        EXPECT_EQ(counts_of(name, false, kernel), plain_counts) << name << " kernel " << kernel_name(kernel);
    }
}

// Text around the read buffer's size meets its edge.
constexpr std::size_t block = text_block_size;

TEST_F(FastPath, RandomTextAcrossBlocks)
{
    std::mt19937 rng(42);
    static const char alphabet[] = "/*\"'\\\n{}()[]ab  \r";
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{65}, block - 1,
                             block, block + 1, 3 * block + 17}) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(alphabet[pick(rng)]);
        write_file("r.c", text);
        expect_same("r.c");
    }
}

// Code with a comment or literal only now and then: most chunks hold no
// character that could leave code, and are counted without masks.
TEST_F(FastPath, CodeWithRareLiterals)
{
    std::mt19937 rng(7);
    static const char code[] = "{}()[]ab \n\r";
    static const char* const rare[] = {"/*", "*/", "//", "\"", "'", "\\", "/", "\n"};
    std::uniform_int_distribution<int> pick(0, sizeof code - 2);
    std::uniform_int_distribution<int> pick_rare(0, static_cast<int>(std::size(rare)) - 1);
    for (int every : {50, 400, 5000}) {
        std::string text;
        while (text.size() < 3 * block) {
            text.push_back(code[pick(rng)]);
            if (rng() % every == 0)
                text += rare[pick_rare(rng)];
        }
        write_file("c.c", text);
        expect_same("c.c");
    }
}

TEST_F(FastPath, EveryStateAtTheBlockEdge)
{
    // A line that spans the edge, and each state open across it, with a
    // CR or a Ctrl-Z on either side.
    for (const char* opening : {"/", "/*", "/**", "//", "\"", "\"\\", "'", "'\\", "{(["}) {
        for (const char* edge : {"", "\r", "\r\n", "\x1A"}) {
            for (std::size_t back = 0; back < 4; ++back) {
                std::string text(block - back - std::strlen(opening), 'x');
                text += opening;
                text += edge;
                text += "*/)}]\n\"'\n{x}\n";
                write_file("e.c", text);
                expect_same("e.c");
            }
        }
    }
}

TEST_F(FastPath, LongLinesAndRealSource)
{
    write_file("long.c", std::string(3 * block, '(') + "\n" + std::string(block / 2, ')'));
    expect_same("long.c");
    // Every byte one bracket, for many chunks: counted in byte lanes, these
    // would wrap if the lanes were not emptied in time.
    for (char bracket : std::string_view("{}()[]")) {
        write_file("solid.c", std::string(block + 1000, bracket));
        expect_same("solid.c");
    }
    for (const char* name :
         {"/examples/unbalanced.c", "/common/scan/block_scan.h", "/tests/common/scan/scanner_test.cpp"})
        expect_same((std::string(NEST_SOURCE_DIR) + name).c_str());
}

} // namespace
