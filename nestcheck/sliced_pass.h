// Whether a large text's brackets pair, on several threads: the block
// pass over slices of it, joined in order.
#pragma once

#include "block_pass.h"
#include "scan/slices.h"

#include <optional>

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
