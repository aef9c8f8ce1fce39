// What a text's brackets leave unpaired, kept up to date as some of them
// come and go: the search over the ways the #if groups may be compiled
// asks "does it pair now?" after leaving out a few groups' branches, and
// reading the whole text for each answer makes a file of many conditions
// cost their number times its size.
//
// A segment tree over the brackets that may change: each node holds the
// reduced word of its range (what is left once every closer that meets
// the opener of its kind right before it cancels it, as reduce in
// alternatives.cpp leaves it), and the words of the fixed brackets between
// them are folded into the leaves once. Two reduced words join by
// cancelling at the seam alone, so a change costs the words on its path to
// the root. plain_stack_test proves it equal to the plain reading.
#pragma once

#include "scan/bracket_kind.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct reduced_tree {
    using word = std::vector<std::uint8_t>;
    static constexpr std::uint32_t fixed = ~std::uint32_t{0};

    // A leaf's word is the fixed brackets before its own, reduced, and its
    // own where present: worked out where a node above it is joined, not
    // kept, as leaves are most of a tree.
    std::size_t leaves = 1;               // a power of two, at least the brackets that may change
    std::vector<word> nodes;              // 1 to leaves - 1, node k's children 2k and 2k + 1, leaves past
    std::vector<std::uint8_t> before;     // the leaves' fixed brackets before their own, one after another
    std::vector<std::uint32_t> before_at; // by leaf, where its own begin in `before`; one more at the end
    std::vector<std::uint8_t> code;       // by leaf: its bracket's code
    std::vector<bool> present;            // by leaf
    std::vector<std::uint32_t> leaf_of;   // by bracket: its leaf, or `fixed`
    word tail;                            // the fixed brackets after the last leaf, reduced
    std::vector<std::size_t> changed;     // leaves changed since the last look
    std::vector<bool> stale;              // by node: to be joined again
};

// Appends one bracket's code to the reduced word `into`: a closer cancels
// the opener of its kind right before it. The step of every reduction.
inline void push_reduced(std::vector<std::uint8_t>& into, std::uint8_t code)
{
    if (!code_opens(code) && !into.empty() && into.back() == (code | bracket_code_opens))
        into.pop_back();
    else
        into.push_back(code);
}

// Appends `w` to the reduced word `into`: cancels at the seam only. The
// work done, in symbols looked at.
std::size_t join_reduced(std::vector<std::uint8_t>& into, std::span<const std::uint8_t> w);

// A tree over brackets of `codes` (see bracket_code), of which those that
// `may_change` says may come and go, each present as `present` says at
// first; a bracket that may not change is present where `present` says.
reduced_tree make_reduced_tree(std::span<const std::uint8_t> codes, const std::vector<bool>& may_change,
                               const std::vector<bool>& present);

// Bracket `i`, one that may change, comes or goes.
void set_present(reduced_tree& t, std::size_t i, bool present);

// Brings the tree up to date; the work done, in symbols looked at.
std::size_t settle(reduced_tree& t);

// What the brackets present leave unpaired, reduced; after settle.
std::vector<std::uint8_t> reduced(const reduced_tree& t);

// Whether the brackets present pair, all of them; after settle.
bool pairs(const reduced_tree& t);
