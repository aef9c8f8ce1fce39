// The listing of one large file on several threads. A first pass counts
// the file in slices (see scan/slices.h), which gives each part of a slice
// the state it truly starts in, its line feeds and its brackets; from them,
// each part's first line number and depths. Then each part lists its own
// rows, from the start of the line it begins inside, on a thread of its
// own, and the caller's thread writes the rows in order, what waits bounded
// in bytes: the same bytes as one pass.
#pragma once

#include "listing.h"
#include "scan/slices.h"
#include "text_input.h"

// Slices large enough that their threads rarely meet, small enough that the
// last ones do not leave threads idle; told of in parts small enough that
// the rows a worker keeps until their turn stay well inside the bound while
// every thread has work.
inline constexpr slice_plan listing_plan{std::uint64_t{8} << 20, std::uint64_t{2} << 20, text_block_size,
                                         std::uint64_t{128} << 10};

enum class sliced_listing : std::uint8_t {
    listed,
    not_sliced, // the file could not be counted as it stood; nothing written: list it in one pass
    read_error, // a read failed after rows were written; the listing ends there
};

// Lists the rows of `in`, an ordinary file opened with its carriage
// returns left in, through `sink` on sink.jobs threads.
sliced_listing list_in_slices(text_input& in, file_sink& sink, const slice_plan& plan = listing_plan);

// The same for the `size` bytes at `start` of what `read` reads: a read
// that fails ends the rows where one pass reading blocks of
// plan.block_size from `start` ends them, when the plan's parts are whole
// blocks.
sliced_listing list_in_slices(const slice_reader& read, std::uint64_t start, std::uint64_t size,
                              file_sink& sink, const slice_plan& plan);
