// Brackets that do not take part in the pairing: those a marker comment
// sets aside, and those of the branches of an #if group that are
// alternatives to its first.
#pragma once

#include "brackets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// What the brackets [first, last) of `text` leave unpaired among
// themselves, as bracket codes in order: each closer that meets an opener
// of its kind just before it cancels it; those set aside take no part. A
// plain stack that keeps the closers that meet nothing (see plain_stack.h).
void unpaired_word(const bracket_text& text, std::size_t first, std::size_t last,
                   std::vector<std::uint8_t>& word);

// Where every branch of a group leaves the same brackets unpaired, by kind
// and direction, in the same order (`#ifdef A` / `if (a) {` / `#else` /
// `if (b) {` / `#endif`), only one of them is ever compiled: the group
// counts once, as its first branch. A group without an #else has an empty
// branch for it. Sets aside the brackets of the other branches, but only
// in a text that does not pair with every branch counted: one that does is
// taken as it pairs, as the block pass takes it.
void settle_alternatives(bracket_text& text);

// Takes the brackets set aside out of the text, with what the text keeps
// by bracket; the positions of the rest are as they were.
void drop_set_aside(bracket_text& text);

// A text that pairs with every branch counted may still not pair where
// each group is read as compiled: `#ifdef A` / `if (a) {` / `#else` /
// `if (b)` / `#endif` ... `}` pairs only with both branches. Tries, group
// by group, each branch (the groups that ask the same condition taking the
// same), and returns the first reading under which the text does not
// pair: it keeps that reading in text.reading, and only the brackets of
// the branches it takes. The text stays as it was where every reading
// pairs.
void take_unpaired_reading(bracket_text& text);

// The steps above in their order, as a text read in full is paired: the
// alternatives settled and, with what markers set aside, taken out; then,
// where the text is read for its groups (see read_for_groups), the first
// reading of one branch each that does not pair taken in their place.
void pair_as_compiled(bracket_text& text);
