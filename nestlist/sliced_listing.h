// The listing of one large file on several threads. A first pass counts
// the file in slices (see scan/slices.h), which gives each slice the state
// it truly starts in, its line feeds and its brackets; from them, each
// slice's first line number and depths. Then each slice lists its own
// rows, from the start of the line it begins inside, and the window writes
// the rows in order, what waits bounded in bytes (see job_window.h): the
// same bytes as one pass.
#pragma once

#include "listing.h"
#include "scan/slices.h"
#include "text_input.h"

// Small slices, so that the rows a worker keeps until its turn stay well
// inside the window's bound while every thread has work.
inline constexpr slice_plan listing_plan{std::uint64_t{8} << 20, std::uint64_t{128} << 10, text_block_size};

enum class sliced_listing : std::uint8_t {
    listed,
    not_sliced, // the file could not be counted as it stood; nothing written: list it in one pass
    read_error, // a read failed after rows were written; the listing ends there
};

// Lists the rows of `in`, an ordinary file opened with its carriage
// returns left in, through `sink` on sink.jobs threads.
sliced_listing list_in_slices(text_input& in, file_sink& sink, const slice_plan& plan = listing_plan,
                              scan_kernel kernel = best_scan_kernel());
