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
//
// The work is linear in the brackets: playing forward is bounded per text
// in proportion to its size, and where that bound is reached the plain
// stack decides the rest, which the diagnosis says.
#pragma once

#include "brackets.h"
#include "work_budget.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum class fault_kind : std::uint8_t {
    never_closed, // an opener
    no_match,     // a closer with no opener of its kind
    closes_other, // a closer that meets an opener of another kind while its own is open below
    // Not of a bracket: a literal or comment the text does not end (see
    // bracket_text::literal_faults).
    unterminated_string,
    unterminated_character,
    unterminated_raw_string,
    unterminated_comment,
};

// A note on the fault at bracket `fault`, written at bracket `at`. Which
// note it is follows from where it is kept and from `at`; see diagnosis.
struct fault_note {
    std::uint32_t fault;
    std::uint32_t at;
    std::uint32_t other; // a closer's note: the opener it closed in the end
};

// What the blame found, beside the faults it marked on the brackets
// themselves (bracket::fault), so that a text of faults costs no more.
struct diagnosis {
    // closes_other: the opener each such closer meets, by closer.
    struct meeting {
        std::uint32_t closer;
        std::uint32_t opener;
    };
    chunked_vector<meeting> meets;
    // A note for an opener left unclosed, by fault: at a closer, "it
    // closes the opener `other` instead"; at an opener, "the closer
    // belongs before this one".
    chunked_vector<fault_note> revealed;
    // Another branch of the fault's #if group holds the same bracket, at
    // `at`; by fault, written before the fault's other note.
    chunked_vector<fault_note> branches;
    std::uint64_t faults = 0;
    // The bracket at which the bound on the search for where was reached
    // and the plain stack decided the rest; none when it was not.
    static constexpr std::uint32_t no_bracket = 0xFFFFFFFF;
    std::uint32_t search_stopped = no_bracket;
};

// The evidence of layout the blame weighs, every rule on in the tools;
// tests switch one off to show what it decides.
struct layout_rules {
    bool indentation = true; // a closer that leads its line stands at its opener's indentation
    // or, for `)` and `]`, deeper: with the arguments, or between them
    // and the opener's line, as many styles put a `);`.
    bool deep_closers = true;
    bool defines = true;            // a bracket of a #define pairs within it
    bool shapes = true;             // `};` closes an aggregate, `}` alone a block of code
    bool namespace_comments = true; // "} // namespace N" closes namespace N
    bool unlabelled_closers = true; // where closers name their namespaces, an unnamed one closes none
    bool short_namespaces = true;   // but that of a namespace of a few lines
    // or of one whose body stands deeper, closed at the indentation of its
    // head: the file may name only the outer namespaces' closers.
    bool indented_namespaces = true;
    bool trailing_closers = true; // a brace that ends a line of code rarely closes a block of lines
    bool compact_blocks = true;   // unless code follows its `{` on that line: `{ call(a,`
    // A closer in an #if group closes an opener before the group only where
    // the opener's group asks the same: `extern "C" {` and its `}`, each
    // under `#ifdef __cplusplus`.
    bool conditional_closers = true;
    bool nesting = true;       // a block stands deeper than the one around it
    bool flat_wrappers = true; // but the body of a namespace or extern "C" need not
    bool case_blocks = true;   // nor a case's block, `case 1: {` under a `switch` of one width
    // A deeper line that begins if, for, while, switch or do under a header
    // that ends with ')', `do` or `else`, or struct, union or enum under an
    // aggregate's words alone, begins a statement of its own, whether the
    // header lost its `{` or has none: its openers stand at that line, not
    // at the header's, so that the header's own `}` is the one left over.
    bool braceless_headers = true;
    bool lost_namespaces = true; // the `}` of a namespace that lost its `{` pairs with none
    // A `(` or `[` open at a line no deeper than its own lost its closer.
    bool outdented_openers = true;
    // Where such a `(` is left unclosed and the line before ends with a
    // `)` that closed one opened on that line, the inner one is the `(`
    // left unclosed, and that `)` closes the outer: the `)` lost was the
    // inner's, on the last line of the contents (`g(a,` / `  h(b),` / `c)`).
    bool inner_closers = true;
    // A `)` or `]` followed by `;` ends its statement: no `(` or `[` stays
    // open under it, but that of a for, if, switch or while header.
    bool statement_ends = true;
    // And where its `)` closes none of the statement's, the first closer
    // that closed them all closed the outermost too early.
    bool early_closers = true;
};

// How far the search for where may go and what it weighs; the tools use
// the defaults, tests set the bound lower to reach it on small texts.
struct blame_options {
    // Brackets played forward in all: a fixed allowance that covers any
    // file of ordinary size at once, and as much again for every bracket of
    // a larger one, so that the work stays linear in the text.
    std::uint64_t play_allowance = work_budget::fixed_allowance;
    std::uint64_t plays_per_bracket = 256;
    layout_rules rules;
};

// Marks the faults of `text`, none when every bracket pairs in nesting
// order, and says what explains them in `d`.
void find_faults(bracket_text& text, diagnosis& d, const blame_options& options = {});

// The fault the blame marked on a bracket, if any.
static_assert(static_cast<int>(fault_kind::closes_other) + 1 < 4, "a bracket's fault is kept in two bits");

inline bool has_fault(const bracket& b)
{
    return b.fault != 0;
}
inline fault_kind fault_of(const bracket& b)
{
    return static_cast<fault_kind>(b.fault - 1);
}
