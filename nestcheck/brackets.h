// The full reading of a text: its code brackets, one character at a time,
// through nestcheck's own lexical rules, with what the text says of how
// they were meant to nest (see bracket_text.h).
#pragma once

#include "bracket_text.h"
#include "directives.h"
#include "text_input.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// What the reading tells of a statement, every rule on in the tool; tests
// switch one off to show what it decides.
struct reading_rules {
    // An opener that does not lead its line is judged by the indentation
    // of the line where its statement began, or of a deeper line inside it
    // that begins a statement of its own (see
    // layout_rules::braceless_headers).
    bool statement_indentation = true;
    // "case 1:", "public:", "out:" end a statement of their own; so does
    // "public:" leading a line under `class NAME`, whose `{` is lost.
    bool statement_labels = true;
    bool initialiser_rows = true;    // a brace after '=', ',' or '(' opens an aggregate
    bool nested_rows = true;         // so does one that begins a row right after one's `{` or `},`
    bool aggregate_words = true;     // one after struct, union, enum, class or typedef does too
    bool template_parameters = true; // but not `class` in `template <class T>`
    // A declaration that begins its own line under its `template <...>` is
    // judged by that line.
    bool template_heads = true;
    bool enum_bases = true; // `enum : int {` holds no label
    // `struct page *virt_to_page(...) {` is a function, not an aggregate.
    bool function_declarators = true;
    bool designators = true;      // a line that begins `.name =` is a row of its own
    bool closer_followers = true; // `};` and `},` close an aggregate, `} else` a block of code
    bool for_headers = true;      // the ';' of a `for (...;` header ends no statement
    bool define_ends = true;      // a #define's end ends its statement as `;` does
    // And the definition's last `)` closes its outermost parenthesis, as
    // the `)` before a `;` does.
    bool define_statement_ends = true;
    // A namespace's name followed by a declaration: the namespace lost its
    // `{`, and the next brace is the declaration's.
    bool namespace_heads = true;
    // A function in a namespace or `extern "C"` whose header a deeper
    // statement follows (if, for, while, switch, do, return) lost its `{`.
    bool lost_bodies = true;
    // So does a function in a class or a namespace whose header `return`
    // follows on its line: `int size() const  return n; }`.
    bool inline_bodies = true;
    // And one in a class whose header a deeper statement follows.
    bool member_bodies = true;
    // And one in a class whose header any deeper statement follows, up to
    // a `}` at the header's indentation.
    bool member_statements = true;
    // A `{` that leads its line stands no shallower than its statement's
    // first line, and the statement under a control header without one
    // deeper: told per tab stop, for the blame to learn the file's.
    bool brace_lines = true;
    // A class whose head (`class A : public B<C>`) a deeper line follows
    // that begins with a word no head holds (typedef, using, friend, an
    // access specifier, ...) lost its `{`.
    bool class_heads = true;
    // A lambda's body, `[&](int x) {`, is of no shape: `};` ends it as
    // well as `})` does.
    bool lambda_bodies = true;
    // A comment that is only the name of a namespace opened above labels
    // its closing brace as "namespace NAME" does: `} // beast`.
    bool bare_namespace_labels = true;
    // `}}  // namespace a { namespace b {` labels both braces, `b` the first.
    bool closer_runs = true;
    // And `} } }  // namespace a::b::c` labels them `c`, `b`, `a`.
    bool qualified_runs = true;
    // A directive's line is no part of the statement it stands in, which
    // goes on after it: `: member(x)` / `#endif` / `{` opens a function's
    // body.
    bool directives_between = true;
    // A statement right under `try` or `catch (...)`: the handler lost its
    // `{`, and the `}` that ends its body is the extra one.
    bool lost_handlers = true;
    // A second statement at the indentation of the first under a control
    // header with no `{` (`if (a)` / `x();` / `y();`): the header lost its
    // `{`, and the `}` that ends its body is the extra one.
    bool second_statements = true;
    // Whether a line under a header stands deeper, the line that may begin
    // a statement of its own, is told with tabs of 8, as files that mix
    // tabs and blanks are written (GNU style).
    bool tabs_of_eight = true;
    // A line after a `)` that closed a parenthesis of several lines, the
    // statement going on, that stands where the parenthesis's contents
    // began: the `)` closed it too early, its line having lost a `(`.
    bool continued_arguments = true;
    // A line that begins right after an open `(`, where its arguments line
    // up, while a `(` opened after it is open: that one lost its `)`.
    bool aligned_arguments = true;
    // Text no compiler reads is no code: the first branch of `#if 0`, the
    // branches after `#if 1` (an #elif's the same way), and every group
    // inside those; its comments are still read, which may hide an #endif.
    bool skipped_groups = true;
    // Where the branches of a group alike leave brackets unpaired, one of
    // them is compiled, whatever a branch that an #error of its own stops
    // leaves, and with two such branches or more, without the empty one
    // that a group without #else has: the author relies on one being taken.
    bool erroring_branches = true;
    // A #define body that does not pair is no fault where, the file's
    // macros expanded at their uses, the text pairs: one body opens what
    // others close (`BEGIN_X` / `END_X`, a table's entry makers on a common
    // head). See settle_macro_families.
    bool macro_families = true;
};

// The words of a comment that takes its line's brackets out of the
// pairing (a definition's, on a #define line), as the comment's first
// words: `// nestcheck: ignore`, `/* nestcheck: ignore */`.
inline constexpr std::string_view ignore_marker = "nestcheck: ignore";

// Reads a comment's first characters, one at a time, for the marker: true
// once they are it, false once they cannot be, nothing while undecided.
// Blanks before it are passed over, and carriage returns anywhere, which
// the full reading drops and the block pass sees.
struct marker_match {
    std::size_t matched = 0;

    std::optional<bool> take(int ch)
    {
        if (ch == '\r' || (matched == 0 && (ch == ' ' || ch == '\t')))
            return std::nullopt;
        if (ch != static_cast<unsigned char>(ignore_marker[matched]))
            return false;
        if (++matched == ignore_marker.size())
            return true;
        return std::nullopt;
    }
};

// The largest text read in each way its #if groups may be compiled (see
// alternatives.h), in characters as read (carriage returns dropped), so
// that the answer is the same by name, through standard input or a pipe,
// with LF or CR LF; a larger one is read as it pairs with every branch
// counted, as the full reading of it would take long.
inline constexpr std::uint64_t largest_text_read_for_groups = std::uint64_t{16} << 20;

inline bool read_for_groups(std::uint64_t characters)
{
    return characters <= largest_text_read_for_groups;
}

// Whether an ordinary file is short enough that its text is read so
// whatever carriage returns it holds; a larger one may still be.
inline bool surely_read_for_groups(const text_input& in)
{
    return in.size_at_open <= in.start || read_for_groups(in.size_at_open - in.start);
}

// Reads the rest of the text one character at a time through nestcheck's
// own lexical rules (lexer.h), and keeps its code brackets, those a marker
// comment sets aside marked so; which take part in the pairing as the
// text is compiled is pair_as_compiled's to say (alternatives.h).
void collect_brackets(text_input& in, bracket_text& text, const reading_rules& rules = {});
