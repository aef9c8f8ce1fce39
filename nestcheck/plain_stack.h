// The plain pairing of brackets that a stack makes: each closer with the
// innermost opener left, when their kinds agree. What the blame starts
// from, and what the mutation benchmark compares it with.
#pragma once

#include "brackets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::size_t all_pair = static_cast<std::size_t>(-1);

// Where a plain stack fails on `text`: the first closer that meets no
// opener or one of another kind, else the innermost opener left at the
// end; all_pair when every bracket pairs in nesting order. `partner`, when
// given and every bracket pairs, gets each bracket's partner.
std::size_t plain_stack_fault(const bracket_text& text, std::vector<std::uint32_t>* partner = nullptr);
