// Whether a text's brackets pair, at the speed of a count: the block pass
// over the whole text (see pass_blocks.h), one piece on one thread.
#pragma once

#include "scan/kernel_choice.h"
#include "text_input.h"

// What the block pass, reading the classic way a block at a time, says of
// a text: every code bracket pairs with one of its own kind in nesting
// order; some does not; or the text holds what nestcheck's own reading
// reads otherwise (a digit separator, a prefixed or raw literal, a literal
// that crosses a line end, a comment or literal the text does not end, or
// brackets that pair across the branches of #if groups, as `} else {`
// under an #ifdef), so only the full reading can say. Consumes the text.
enum class block_verdict { pairs, does_not_pair, read_fully };
block_verdict pairs_in_order(text_input& in, scan_kernel kernel);
