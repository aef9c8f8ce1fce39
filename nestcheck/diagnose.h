// nestcheck's file handler: says, in the form compilers use, which bracket
// of a file is missing its partner, or nothing when every bracket pairs.
#pragma once

#include "blame.h"
#include "driver.h"
#include "scan/kernel_choice.h"
#include "scan/slices.h"

#include <cstdint>
#include <optional>
#include <string_view>

// What the block pass, reading the classic way a block at a time, says of
// a text: every code bracket pairs with one of its own kind in nesting
// order; some does not; or the text holds what nestcheck's own reading
// reads otherwise (a digit separator, a prefixed or raw literal, a literal
// that crosses a line end, a comment or literal the text does not end, or
// brackets that pair across the branches of #if groups, as `} else {`
// under an #ifdef), so only the full reading can say. Consumes the text.
enum class block_verdict { pairs, does_not_pair, read_fully };
block_verdict pairs_in_order(text_input& in, scan_kernel kernel);

// The same for an ordinary file on `jobs` threads: a count in slices
// gives each slice the state it starts in, each slice takes the pass on
// its own, and the parts are joined in order; a slice whose start the one
// before it changed (an own reading that ends a stretch in another state)
// is passed again from its true start. It may say read_fully where the pass
// in one piece decides (that one stops at a fault first; an own reading
// begins on a slice's first line, begun in the slice before): the full
// reading then says the same, slower. Nothing when it cannot say (a file not read as it stood, an
// own reading or a comment that runs on past a slice): the caller then
// takes the pass in one piece, from the text's start.
std::optional<block_verdict> pairs_in_slices(text_input& in, unsigned jobs, scan_kernel kernel,
                                             const slice_plan& plan = {});

// Writes each fault as "NAME:LINE:COLUMN: error: MESSAGE", its notes as
// "...: note: MESSAGE". After the first error, a note says where the search
// for the fault reached its bound, if it did.
void write_faults(output_buffer& out, std::string_view name, const bracket_text& text, const diagnosis& d);

struct sarif_log;

// How a run of nestcheck reads and writes.
struct check_settings {
    scan_kernel kernel = best_scan_kernel(); // of the block check
    std::string_view stdin_name = "-";       // standard input's name in the diagnostics
    sarif_log* sarif = nullptr;              // where the diagnostics go in place of the text form
};

// The file handler of nestcheck: faults when it wrote a diagnostic,
// trouble when the file could not be opened or read, or memory ran out.
file_outcome diagnose_file(const input_file& file, file_sink& sink);

// The same, as `settings` say.
file_outcome diagnose_file_with(const input_file& file, file_sink& sink, const check_settings& settings);

// The same for `file`, open as `in` (with carriage returns left in). A file
// that changed while it was read, between its two readings too, is said
// to have, as trouble.
file_outcome diagnose_text(text_input& in, const input_file& file, file_sink& sink,
                           const check_settings& settings);
