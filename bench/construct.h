// Where a miss of the mutation benchmark falls: the construct around the
// deleted bracket, among those where nestcheck is known to go wrong. A
// heuristic over the text, to sort a list of misses by eye, not a parse:
// comments and the insides of literals are passed over, macros are not
// expanded, and each rule looks at a line or a statement or two.
#pragma once

#include <cstddef>
#include <string_view>

enum class construct : unsigned char {
    // A `{` lost that ended a line of code, or a function's `{` on the line
    // after its head, whose block's first statement opens a block of its
    // own with a `{` that ends a line of code.
    kr_block_first,
    // A namespace's `{` or `}` lost, or one blamed.
    namespace_brace,
    // The deleted brace's block, or one the blamed line opens or closes, is
    // a lambda's body, a brace initialiser, a compound literal, or follows
    // a `for (` header that spans lines.
    initialiser_or_lambda,
    // A `}` before `,` among rows like `{ ... },`.
    table_entry,
    // Lost in a #define, in an #if group inside a block, or within three
    // lines of a label at column 0; or blamed in a #define.
    define_or_conditional,
    // A parenthesis lost whose `)` leads its line, or an inner `)` on the
    // last line of a call that spans lines; or blamed where such a call
    // around it begins or ends, or on a `)` that leads its line.
    multiline_call,
    // The `{` of a for, while or if lost, whose body holds a brace.
    lost_loop_brace,
    other,
};
inline constexpr int construct_count = static_cast<int>(construct::other) + 1;

// Its tag in the benchmark's list, such as "kr-block-first".
const char* construct_name(construct c);

struct deletion {
    std::string_view text; // the text before the deletion
    std::size_t at;        // the deleted bracket's byte in it
    std::size_t partner;   // its partner's byte, or npos
    long blamed_line;      // the first line nestcheck blames, 1-based; 0 for none
};

// The first rule that fits, the narrower surroundings tried first:
// namespace, define-or-conditional, table-entry, initialiser-or-lambda,
// kr-block-first, lost-loop-brace, multiline-call; else other.
construct construct_of(const deletion& d);
