// The count in slices against the count in one pass (count_text), with
// slices and blocks small enough that their edges fall everywhere: inside
// comments, literals, escapes, between a carriage return and its line feed,
// around a Ctrl-Z; and a file that is not read as it stood.
#include "report.h"
#include "scan/slices.h"
#include "test_util.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The six bracket counts: '{' '}' '(' ')' '[' ']'.
using six = std::vector<std::int64_t>;

six from_table(const std::vector<std::int64_t>& table)
{
    six out;
    for (char ch : {'{', '}', '(', ')', '[', ']'})
        out.push_back(table[static_cast<unsigned char>(ch)]);
    return out;
}

six from_counts(const bracket_counts& c)
{
    six out;
    for (std::size_t k = 0; k < bracket_kind_count; ++k) {
        out.push_back(c.open[k]);
        out.push_back(c.close[k]);
    }
    return out;
}

// The count in one pass of a file holding `text`, as balance reads it.
six counted_in_one_pass(const std::string& text, scan_kernel kernel)
{
    write_file("t.c", text);
    std::vector<std::int64_t> table(char_count_size);
    text_input in;
    EXPECT_TRUE(open_text(in, "t.c", carriage_returns::left_in));
    count_text(in, table.data(), kernel);
    EXPECT_FALSE(read_failed(in));
    return from_table(table);
}

// A file in memory, `size_now` bytes of `bytes` long, read at most `most`
// bytes at a time; a read that touches byte `bad` fails.
struct memory_file {
    std::string bytes;
    std::size_t size_now = 0;
    std::size_t most = SIZE_MAX;
    std::uint64_t bad = UINT64_MAX;
};

slice_reader reader_of(const memory_file& f)
{
    return [&f](std::uint64_t offset, unsigned char* p, std::size_t n) -> std::ptrdiff_t {
        if (offset >= f.size_now)
            return 0;
        n = std::min({n, f.most, static_cast<std::size_t>(f.size_now - offset)});
        if (f.bad >= offset && f.bad < offset + n)
            return -1;
        std::memcpy(p, f.bytes.data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

struct sliced {
    bool counted;
    six counts;
    std::uint64_t text_size;
};

sliced count_sliced(const memory_file& f, std::uint64_t size, unsigned jobs, std::uint64_t slice,
                    std::size_t block, scan_kernel kernel)
{
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = slice;
    plan.block_size = block;
    bracket_counts counts;
    std::uint64_t text_size = 0;
    const bool counted = count_in_slices(reader_of(f), 0, size, jobs, plan, kernel, counts, text_size);
    return {counted, from_counts(counts), text_size};
}

// Each of `slices` as the slice size, with a few block sizes, on every
// kernel: the same counts as one pass, and the text found to end at the
// first Ctrl-Z.
void expect_exact(const std::string& text, const char* what, const std::vector<std::size_t>& slices)
{
    const memory_file f{text, text.size()};
    const std::uint64_t text_size = std::min(text.find('\x1A'), text.size());
    for (scan_kernel kernel : kernels_here()) {
        const six want = counted_in_one_pass(text, kernel);
        for (std::size_t slice : slices) {
            for (std::size_t block : {std::size_t{1}, std::size_t{3}, std::size_t{64}, text_block_size}) {
                for (unsigned jobs : {2u, 5u}) {
                    const sliced got = count_sliced(f, text.size(), jobs, slice, block, kernel);
                    if (!got.counted || got.counts != want || got.text_size != text_size) {
                        ADD_FAILURE() << what << ": kernel " << kernel_name(kernel) << " slice " << slice
                                      << " block " << block << " jobs " << jobs << " text size "
                                      << got.text_size << (got.counted ? "" : " not counted");
                        return;
                    }
                }
            }
        }
    }
}

// Every slice size up to the text's length, so that a slice's edge falls
// at every place in it.
void expect_exact(const std::string& text, const char* what)
{
    std::vector<std::size_t> slices;
    for (std::size_t slice = 1; slice <= text.size() + 1; ++slice)
        slices.push_back(slice);
    expect_exact(text, what, slices);
}

class Slices : public scratch_dir_test {};

TEST_F(Slices, EdgesInsideEveryKindOfText)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"block comment", "{ /* ( [ { */ ) ] /** } **/ (\n"},
        {"line comment", "( // { [ (\n ) // }\n]"},
        {"string", "[\"{(\" } \"]]\" ("},
        {"character constant", "'{' '(' ) '[' ]"},
        {"escapes", "\"\\\"{\" ( '\\'' [ \"\\\\\" } '\\\\' )"},
        {"carriage returns", "// {\r\n( /\r* ) *\r/ [ \"\\\r\"{\" ]\r\n/\r/ (\r\n}"},
        {"division, not a comment", "a / (b) / [c] /\n{ *\n/ }"},
        {"Ctrl-Z ends the text", "{ ( [ \x1A ) } ]"},
        {"Ctrl-Z inside a comment", "( /* { \x1A */ ) ["},
        {"Ctrl-Z inside a string", "( \"{\x1A\" ) ["},
        {"Ctrl-Z first", "\x1A{{{((("},
    };
    for (const auto& [what, text] : cases)
        expect_exact(text, what);
}

TEST_F(Slices, FileThatIsOneLongComment)
{
    std::string text = "/*";
    for (int i = 0; i < 60; ++i)
        text += "{ ( [ \" ' // \n";
    const std::vector<std::size_t> slices = {1, 2, 5, 13, 64, 100, 333, text.size() / 2};
    expect_exact(text, "one comment", slices);
    expect_exact("\"" + text, "one string", slices);
}

TEST_F(Slices, RandomText)
{
    std::mt19937 rng(20261224);
    static const char alphabet[] = "{}()[]/*\"'\\\n\rab";
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2), rare(0, 499);
    for (int round = 0; round < 30; ++round) {
        std::string text;
        const std::size_t size = 1 + static_cast<std::size_t>(round) * 29;
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(rare(rng) == 0 ? '\x1A' : alphabet[pick(rng)]);
        expect_exact(text, "random", {1, 4, 16, 61, size / 2 + 1});
    }
}

// A file read in short pieces is the same file.
TEST_F(Slices, ShortReadsThatGoOn)
{
    const std::string text = "{ /* ( */ \"[\" ) } ( [";
    memory_file f{text, text.size()};
    f.most = 2;
    for (scan_kernel kernel : kernels_here()) {
        const six want = counted_in_one_pass(text, kernel);
        for (std::uint64_t slice : {1, 4, 7, 30}) {
            const sliced got = count_sliced(f, text.size(), 3, slice, 5, kernel);
            EXPECT_TRUE(got.counted) << slice;
            EXPECT_EQ(got.counts, want) << slice;
        }
    }
}

// A file not read as it stood is left to the count in one pass, which says
// why; the counts given are left as they were. What follows a Ctrl-Z is no
// text, so nothing there can spoil the count.
TEST_F(Slices, FileNotReadAsItStood)
{
    struct file_case {
        const char* what;
        std::string bytes;    // what the file holds when it is read
        std::size_t size_now; // where reads find its end
        std::size_t size;     // its size when it was opened
        std::uint64_t bad;    // a read of this byte fails
        bool counted;
    };
    const std::string text = "{ ( [ /* ] */ ) } \"(\" [ [ { ( ( ( ) ] ] ] }";
    const std::string with_z = "( \x1A" + text.substr(3);
    const std::size_t n = text.size();
    const std::vector<file_case> cases = {
        {"as it stood", text, n, n, UINT64_MAX, true},
        {"read error at the start", text, n, n, 0, false},
        {"read error in the middle", text, n, n, 20, false},
        {"read error at the last byte", text, n, n, n - 1, false},
        {"shrunk to nothing", text, 0, n, UINT64_MAX, false},
        {"shrunk by one byte", text, n - 1, n, UINT64_MAX, false},
        {"grown by one byte", text + "}", n + 1, n, UINT64_MAX, false},
        {"read error after the Ctrl-Z's slice", with_z, n, n, 20, true},
        {"shrunk after the Ctrl-Z's slice", with_z, 16, n, UINT64_MAX, true},
        {"grown after a Ctrl-Z", with_z + "}", n + 1, n, UINT64_MAX, true},
    };
    for (const file_case& c : cases) {
        memory_file f{c.bytes, c.size_now};
        f.bad = c.bad;
        const six want =
            c.counted ? counted_in_one_pass(c.bytes.substr(0, c.size), fastest_scan_kernel()) : six(6);
        for (unsigned jobs : {1u, 2u, 4u}) {
            slice_plan plan;
            plan.threshold = 1;
            plan.slice_size = 8;
            plan.block_size = 3;
            bracket_counts counts;
            counts.open[0] = 7; // counted before: added to, or left alone
            std::uint64_t text_size = 0;
            const bool counted = count_in_slices(reader_of(f), 0, c.size, jobs, plan, fastest_scan_kernel(),
                                                 counts, text_size);
            EXPECT_EQ(counted, c.counted) << c.what << " jobs " << jobs;
            if (counted) {
                EXPECT_EQ(text_size, std::min(c.bytes.find('\x1A'), c.size)) << c.what << " jobs " << jobs;
            }
            six got = from_counts(counts);
            got[0] -= 7;
            EXPECT_EQ(got, want) << c.what << " jobs " << jobs;
        }
    }
}

// The text may start past the file's first byte (standard input read in
// part): slices are cut from there.
TEST_F(Slices, TextStartsPastTheFileStart)
{
    const std::string skipped = "/* { ( [ \" '";
    const std::string text = "{ /* ) */ ( [ \"]\" ]";
    const memory_file f{skipped + text, skipped.size() + text.size()};
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = 4;
    plan.block_size = 3;
    for (scan_kernel kernel : kernels_here()) {
        bracket_counts counts;
        std::uint64_t text_size = 0;
        EXPECT_TRUE(
            count_in_slices(reader_of(f), skipped.size(), text.size(), 3, plan, kernel, counts, text_size));
        EXPECT_EQ(from_counts(counts), counted_in_one_pass(text, kernel)) << kernel_name(kernel);
        EXPECT_EQ(text_size, text.size());
    }
}

// What a visitor is told of each slice, or of each part of one.
std::vector<slice_summary> summaries(const std::string& text, const slice_plan& plan, unsigned jobs,
                                     scan_kernel kernel)
{
    const memory_file f{text, text.size()};
    std::vector<slice_summary> told;
    const slice_visitor each = [&](const slice_summary& s) { told.push_back(s); };
    bracket_counts counts;
    std::uint64_t text_size = 0;
    EXPECT_TRUE(count_in_slices(reader_of(f), 0, text.size(), jobs, plan, kernel, counts, text_size, &each));
    return told;
}

bool same_summary(const slice_summary& a, const slice_summary& b)
{
    return a.from == b.from && a.to == b.to && a.start == b.start &&
           from_counts(a.counts) == from_counts(b.counts) && a.line_feeds == b.line_feeds &&
           a.after_last_line_feed == b.after_last_line_feed;
}

// The parts of a slice, told from its blocks' checkpoints (put right where
// the slice was scanned again from its true start), are what slices of the
// parts' size are told (the slices cut at the parts' edges): their true
// start, brackets and line feeds.
TEST_F(Slices, PartsAsSlicesOfTheirSize)
{
    struct part_case {
        std::uint64_t slice;
        std::size_t block;
        std::uint64_t part; // rounded up to whole blocks
    };
    const std::vector<part_case> plans = {
        {12, 3, 6},  {12, 3, 3},  {12, 3, 4}, {24, 4, 8}, {21, 7, 7},
        {20, 4, 20}, {60, 5, 16}, {8, 1, 2},  {30, 2, 1},
    };
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"comments over slices",
         "a { /* } (\n ) */ b }\n/* [ */ ]\n// { (\n x ( [\n/* long\n\n\n comment */ }\n"},
        {"strings and DOS lines", "s = \"{(\\\"[\"; c = '}';\r\n{ \"a\\\r\nb\" (\r\n)\r\n}\r\n"},
        {"a Ctrl-Z", "{ (\n/* ) */ [\n]\n\x1a)\n}\n"},
        {"no line feed", std::string(70, 'x') + "{ /* ( */"},
    };
    for (scan_kernel kernel : kernels_here()) {
        for (const auto& [what, text] : texts) {
            for (const part_case& c : plans) {
                slice_plan whole;
                whole.threshold = 1;
                whole.block_size = c.block;
                whole.slice_size = (c.part + c.block - 1) / c.block * c.block;
                slice_plan parted = whole;
                parted.slice_size = c.slice;
                parted.part_size = c.part;
                const std::vector<slice_summary> want = summaries(text, whole, 3, kernel);
                for (unsigned jobs : {2u, 5u}) {
                    const std::vector<slice_summary> got = summaries(text, parted, jobs, kernel);
                    EXPECT_TRUE(got.size() == want.size() &&
                                std::equal(got.begin(), got.end(), want.begin(), same_summary))
                        << what << ": kernel " << kernel_name(kernel) << " slice " << c.slice << " block "
                        << c.block << " part " << c.part << " jobs " << jobs;
                }
            }
        }
    }
}

TEST(SliceChoice, OnlyLargeFilesOnSeveralThreads)
{
    struct choice_case {
        unsigned jobs;
        std::uint64_t size;
        bool sliced;
    };
    slice_plan plan;
    plan.threshold = 100;
    const std::vector<choice_case> cases = {
        {1, 1000, false}, {0, 1000, false}, {2, 99, false}, {2, 100, true}, {8, 1000, true}, {8, 0, false},
    };
    for (const choice_case& c : cases)
        EXPECT_EQ(worth_slicing(plan, c.jobs, c.size), c.sliced) << c.jobs << " " << c.size;
    plan.threshold = 0;
    EXPECT_FALSE(worth_slicing(plan, 8, 0)) << "a size that says nothing";
}

} // namespace
