// Counting one large file on several threads: the file cut into slices, each
// slice counted on its own from code, and any slice whose true start (the
// state the slice before it ends in) is not code counted again from that
// state. So the counts are those of one pass from the start on any text; a
// text that is one long comment is just not counted faster.
#pragma once

#include "host/host.h"
#include "scan/chunk.h"
#include "scan/kernel_choice.h"
#include "scan/scanner.h"
#include "text_input.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Reads up to `n` bytes from byte `offset` of the file, as host::read_at
// does: the count, 0 at the end, -1 on an error. Called from several threads
// at once.
using slice_reader = std::function<std::ptrdiff_t(std::uint64_t offset, unsigned char* p, std::size_t n)>;

// The reader of an open file that threads share: host::read_at on it.
slice_reader reader_of(host::file f);

// Reads all `n` bytes at `offset`; false on an error or when the file ends
// first, having shrunk.
bool read_exactly(const slice_reader& read, std::uint64_t offset, unsigned char* p, std::size_t n);

// A block for one thread's reads of `block_size` bytes, with the slack a
// block reader may read past its end, page-aligned as text input's; null
// when none can be had.
using slice_buffer = std::unique_ptr<unsigned char[], text_input::buffer_deleter>;
slice_buffer make_slice_buffer(std::size_t block_size);

// How a file is cut. Below the threshold a file is read faster than threads
// start and meet; a slice is large enough that its threads rarely meet, and
// small enough that every thread has several.
struct slice_plan {
    std::uint64_t threshold = std::uint64_t{8} << 20; // the smallest file worth cutting
    std::uint64_t slice_size = std::uint64_t{2} << 20;
    std::size_t block_size = text_block_size; // what one read takes
    // What a visitor is told of: parts of each slice this large, rounded up
    // to whole blocks; 0: whole slices.
    std::uint64_t part_size = 0;
};

// What a slice (or a part of one, see slice_plan) holds, told in order once
// the slices before it are counted: enough for a reader of its lines to
// start at it.
struct slice_summary {
    std::uint64_t from = 0;                // its first byte
    std::uint64_t to = 0;                  // past its last, or the Ctrl-Z that ends the text in it
    scan_state start = scan_state::normal; // the state it truly starts in
    bracket_counts counts;                 // its brackets in code
    std::uint64_t line_feeds = 0;
    std::uint64_t after_last_line_feed = 0; // the offset past its last line feed; 0: it has none
};
using slice_visitor = std::function<void(const slice_summary&)>;

// Whether a file of `size` bytes (0: a size that says nothing) is counted
// in slices on `jobs` threads.
bool worth_slicing(const slice_plan& plan, unsigned jobs, std::uint64_t size);

// Adds the brackets in code of the `size` bytes at `start` to `counts`, read
// as balance reads a text (carriage returns passed over, a Ctrl-Z ends it),
// on `jobs` threads with one block buffer each; `text_size` is then the
// bytes before the first Ctrl-Z, or `size`. False, with `counts` as they
// were, when the file could not be read as it stood (a read error, a file
// that shrank or grew) or no thread or buffer could be had: the caller then
// counts it in one pass, which says why.
// `each`, when given, is told of every slice (or part) in order, its line
// feeds counted too, before the counts are done.
bool count_in_slices(const slice_reader& read, std::uint64_t start, std::uint64_t size, unsigned jobs,
                     const slice_plan& plan, scan_kernel kernel, bracket_counts& counts,
                     std::uint64_t& text_size, const slice_visitor* each = nullptr);
