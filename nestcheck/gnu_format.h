// nestcheck's diagnostics in the form compilers write them, which editors
// and build logs read.
#pragma once

#include "blame.h"
#include "output.h"

#include <string_view>

// Writes each fault as "NAME:LINE:COLUMN: error: MESSAGE", its notes as
// "...: note: MESSAGE". After the first error, a note says where the search
// for the fault reached its bound, if it did.
void write_faults(output_buffer& out, std::string_view name, const bracket_text& text, const diagnosis& d);
