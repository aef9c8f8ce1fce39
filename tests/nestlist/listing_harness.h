// nestlist's rows of a file by either path, for the tests and the fuzz
// target that compare them: the block path with a given kernel, or the
// plain path through `feed`. The rows go to standard output; false when the
// file does not open.
#pragma once

#include "listing.h"

inline bool list_by(const char* name, bool plain, scan_kernel kernel)
{
    text_input in;
    // The block path is given the carriage returns, as the tools give it.
    if (!open_text(in, name, plain ? carriage_returns::dropped : carriage_returns::left_in))
        return false;
    listing l(standard_output);
    if (plain)
        list_text_plain(in, l);
    else
        list_text(in, l, kernel);
    return true;
}
