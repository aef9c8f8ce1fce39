// Which bracket is at fault in a text whose brackets do not pair.
//
// Brackets are paired as a stack pairs them, and each pair is weighed
// against what the file says of the intended nesting: a closer that starts
// its line should stand at the indentation of the line that opened its
// block (true of K&R, Allman, GNU and Whitesmiths alike, with tabs or
// blanks), and a bracket of a #define should pair within it. Where a pair
// disagrees, or two kinds meet, the readings "they pair", "the opener was
// never closed" and "the closer is extra" are each played forward until
// they agree again, and the one the rest of the file bears out best is
// taken. So one fault gives one error, and with no such evidence the result
// is the plain stack's.
#pragma once

#include "brackets.h"

#include <cstddef>
#include <string>
#include <vector>

struct fault_note {
    std::size_t at; // a bracket
    std::string message;
};

struct fault {
    std::size_t at; // the bracket at fault
    std::string message;
    std::vector<fault_note> notes;
};

// The faults of `text` in the order of their brackets; none when every
// bracket pairs in nesting order.
std::vector<fault> find_faults(const bracket_text& text);
