// The listing in slices against the listing in one pass, with slices and
// blocks small enough that their edges fall everywhere: inside comments,
// literals and escapes, between a carriage return and its line feed, in
// lines longer than several slices, around a Ctrl-Z; on every kernel.
#include "listing_harness.h"
#include "sliced_listing.h"
#include "test_util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class SlicedListing : public scratch_dir_test {};

std::string one_pass(const char* name, scan_kernel kernel)
{
    return capture_output([&] { list_by(name, false, kernel); });
}

std::string in_slices(const char* name, unsigned jobs, std::uint64_t slice, std::size_t block,
                      scan_kernel kernel, sliced_listing& result, std::uint64_t part = 0)
{
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = slice;
    plan.block_size = block;
    plan.part_size = part;
    return capture_output([&] {
        text_input in;
        if (!open_text(in, name, carriage_returns::left_in))
            return;
        file_sink sink{standard_output, "nestlist"};
        sink.jobs = jobs;
        sink.kernel = kernel;
        result = list_in_slices(in, sink, plan);
    });
}

void expect_same_rows(const std::string& text, const std::string& what)
{
    write_file("t.c", text);
    for (scan_kernel kernel : kernels_here()) {
        const std::string want = one_pass("t.c", kernel);
        for (std::uint64_t slice : {1, 2, 5, 17, 64, 300}) {
            for (std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
                // Whole slices, and parts of two blocks.
                for (std::uint64_t part : {std::uint64_t{0}, std::uint64_t{2} * block}) {
                    sliced_listing result = sliced_listing::not_sliced;
                    const std::string got = in_slices("t.c", 3, slice, block, kernel, result, part);
                    if (result != sliced_listing::listed || got != want) {
                        ADD_FAILURE() << what << ": kernel " << kernel_name(kernel) << " slice " << slice
                                      << " block " << block << " part " << part
                                      << (result == sliced_listing::listed ? "" : " not listed");
                        return;
                    }
                }
            }
        }
    }
}

TEST_F(SlicedListing, RowsAsOnePassWhereverTheEdgesFall)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"code", "int f(int a) {\n    if (a) {\n        g(a[1]);\n    }\n}\n"},
        {"a block comment over lines", "a { /* } (\n ) */ b }\n/* [ */ ]\n"},
        {"a line comment", "x( // ) }\ny)\n"},
        {"a string and a character", "s = \"{(\\\"[\"; c = '}'; d = '\\'';\n{\n"},
        {"an escaped line end", "s = \"a\\\n{\"; {\n"},
        {"DOS text", "int f() {\r\n  (a);\r\n}\r\n\r\n"},
        {"carriage returns alone", "a\rb{\r\r\n}\r"},
        {"no line feed at the end", "{\n  ( x"},
        {"empty lines", "\n\n\n{\n\n}\n\n"},
        {"a long line",
         std::string("{ ") + std::string(700, 'x') + " (\n" + std::string(400, 'y') + ")\n}\n"},
        {"a Ctrl-Z ends the text", "{ a\n(b\x1a)\n}\n"},
        {"a Ctrl-Z in a comment", "/* { \x1a */ }\n"},
        {"a Ctrl-Z first", "\x1a{\n"},
        {"depths past nine",
         std::string(40, '{') + "\n" + std::string(12, '(') + "\n" + std::string(40, '}') + "\n"},
    };
    for (const auto& [what, text] : cases)
        expect_same_rows(text, what);
}

TEST_F(SlicedListing, RandomTextsAsOnePass)
{
    std::mt19937 rng(7);
    const std::string alphabet = "{}()[]/*\"'\\\n\n\r ab";
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const std::size_t size = rng() % 600;
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(rng() % 500 == 0 ? '\x1a' : alphabet[rng() % alphabet.size()]);
        expect_same_rows(text, "random text " + std::to_string(round));
    }
}

// Line numbers of many digits, from the slices' own counts.
TEST_F(SlicedListing, LineNumbersAcrossSlices)
{
    std::string text;
    for (int i = 0; i < 12000; ++i)
        text += i % 10 == 0 ? "{\n" : i % 10 == 9 ? "}\n" : "x;\n";
    write_file("n.c", text);
    const scan_kernel kernel = kernels_here().back();
    sliced_listing result = sliced_listing::not_sliced;
    EXPECT_EQ(in_slices("n.c", 4, 999, 64, kernel, result), one_pass("n.c", kernel));
    EXPECT_EQ(result, sliced_listing::listed);
}

// A file in memory whose byte `bad` cannot be read once it has been
// counted: the count ends by finding no byte past the end, and from then
// on a read that touches it fails.
struct failing_file {
    std::string bytes;
    std::uint64_t bad = 0;
    std::atomic<bool> counted{false};
};

slice_reader reader_of(failing_file& f)
{
    return [&f](std::uint64_t offset, unsigned char* p, std::size_t n) -> std::ptrdiff_t {
        if (offset >= f.bytes.size()) {
            f.counted = true;
            return 0;
        }
        n = std::min(n, static_cast<std::size_t>(f.bytes.size() - offset));
        if (f.counted && f.bad >= offset && f.bad < offset + n)
            return -1;
        std::memcpy(p, f.bytes.data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

// A read that fails while the rows are made ends them where one pass
// reading the same blocks ends them: the rows before the block, and the
// start of the line it falls in as a row of its own, with the depths there;
// nothing after. Wherever the byte is: inside a part, at its first byte, in
// a line read again from the parts before, in the last part.
TEST_F(SlicedListing, ReadErrorEndsTheRowsAsOnePass)
{
    const std::string text = "int f() {\n  g(a[1],\r\n    b);\n" + std::string(50, 'x') + " { ( [\n" +
                             std::string(30, 'y') + "\r\n}\n/* ( */ )\nlast {";
    const std::size_t block = 4;
    for (scan_kernel kernel : kernels_here()) {
        for (std::uint64_t bad = 0; bad < text.size(); ++bad) {
            write_file("cut.c", text.substr(0, bad - bad % block));
            const std::string want = one_pass("cut.c", kernel);
            for (std::uint64_t part : {std::uint64_t{block}, std::uint64_t{3} * block}) {
                failing_file f{text, bad};
                slice_plan plan;
                plan.threshold = 1;
                plan.slice_size = 6 * block;
                plan.block_size = block;
                plan.part_size = part;
                sliced_listing result = sliced_listing::listed;
                const std::string got = capture_output([&] {
                    file_sink sink{standard_output, "nestlist"};
                    sink.jobs = 3;
                    sink.kernel = kernel;
                    result = list_in_slices(reader_of(f), 0, text.size(), sink, plan);
                });
                EXPECT_EQ(result, sliced_listing::read_error) << "byte " << bad << " part " << part;
                EXPECT_EQ(got, want) << "kernel " << kernel_name(kernel) << " byte " << bad << " part "
                                     << part;
            }
        }
    }
}

// A file in memory one of whose reads, once the file is counted, stops
// for a while, as a thread that does not run for a while would: the first
// that touches byte `slow`.
struct stalling_file {
    std::string bytes;
    std::uint64_t slow = 0;
    std::atomic<bool> counted{false};
    std::atomic<bool> stalled{false};
};

slice_reader reader_of(stalling_file& f)
{
    return [&f](std::uint64_t offset, unsigned char* p, std::size_t n) -> std::ptrdiff_t {
        if (offset >= f.bytes.size()) {
            f.counted = true;
            return 0;
        }
        n = std::min(n, static_cast<std::size_t>(f.bytes.size() - offset));
        if (f.counted && f.slow >= offset && f.slow < offset + n && !f.stalled.exchange(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        std::memcpy(p, f.bytes.data() + offset, n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

// A task whose thread stops for a while is listed again by the writer, from
// where its writing stopped: the same rows, whether the stop comes before
// any of its rows were written or after many.
TEST_F(SlicedListing, StalledTaskAsOnePass)
{
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += i % 7 == 0   ? "{ f(a[i],\n"
                : i % 7 == 6 ? "  ) ] }\n"
                : i % 3 == 0 ? "\n\n\n\n"
                             : "  x = y;\n";
    write_file("s.c", text);
    const scan_kernel kernel = kernels_here().back();
    const std::string want = one_pass("s.c", kernel);
    slice_plan plan;
    plan.threshold = 1;
    plan.slice_size = 96 * 1024;
    plan.block_size = 4096;
    plan.part_size = 32 * 1024;
    // At a part's first block, and at its last, after it made rows enough
    // for the writer to have taken some.
    for (std::uint64_t slow : {std::uint64_t{64 * 1024 + 10}, std::uint64_t{96 * 1024 - 100}}) {
        stalling_file f{text, slow};
        sliced_listing result = sliced_listing::not_sliced;
        const std::string got = capture_output([&] {
            file_sink sink{standard_output, "nestlist"};
            sink.jobs = 3;
            sink.kernel = kernel;
            result = list_in_slices(reader_of(f), 0, text.size(), sink, plan);
        });
        EXPECT_TRUE(f.stalled) << slow;
        EXPECT_EQ(result, sliced_listing::listed) << slow;
        EXPECT_TRUE(got == want) << "byte " << slow << ": " << got.size() << " bytes, not " << want.size();
    }
}

} // namespace
