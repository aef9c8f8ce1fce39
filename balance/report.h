// The balance report: one line per file saying how many closing or opening
// braces, parentheses and square brackets are missing.
#pragma once

#include "driver.h"
#include "scan/kernel_choice.h"
#include "scan/slices.h"

#include <cstdint>

// One counter for each character code 0 to 127.
inline constexpr int char_count_size = 128;

// Counts the code characters of the whole text into `char_counts`, a block
// at a time. Only the six bracket entries are counted: no other entry is
// ever reported.
void count_text(text_input& in, std::int64_t* char_counts, scan_kernel kernel);

// The same, one character at a time through `feed`, counting every code
// character below 128: the plain statement that count_text must agree with
// on the bracket entries.
void count_text_plain(text_input& in, std::int64_t* char_counts);

// Writes the messages for missing brackets: braces, parentheses, then square
// brackets, each message followed by two blanks.
void report_balance(output_buffer& out, const std::int64_t* char_counts);

// Everything of a report line after the name column, for a file already
// open: the messages and the line feed, or the reason there are none. A null
// `char_counts` means no table could be had.
file_outcome count_and_report(output_buffer& out, text_input& in, std::int64_t* char_counts,
                              scan_kernel kernel);

// The same for a text opened with carriage_returns::left_in, counted in
// slices on `jobs` threads where `plan` says it is worth it, and in one pass
// where it is not or where the slices could not read the file as it stood.
file_outcome count_and_report(output_buffer& out, text_input& in, std::int64_t* char_counts, unsigned jobs,
                              const slice_plan& plan, scan_kernel kernel);

// The file handler of balance. Trouble when the file could not be opened or
// read to its end, or memory ran out; missing brackets are its report, not
// trouble.
file_outcome check_file(const input_file& file, file_sink& sink);

// The same, a large file cut as `plan` says when the sink has threads for
// it; the report is the same byte for byte.
file_outcome check_file_with(const input_file& file, file_sink& sink, const slice_plan& plan);
