// The brackets of a text as the full reading keeps them, with what the
// text says about how they were meant to nest (the indentation of their
// lines, whether each closer starts its line, the preprocessor lines around
// them), and where each stands.
#pragma once

#include "chunked_vector.h"
#include "scan/bracket_kind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a brace's block looks like from the code around it: the statement
// before an opening brace, what follows a closing one on its line.
enum class block_shape : std::uint8_t {
    unknown,
    flat,      // `namespace` or `extern "C"`: a wrapper whose body is not indented
    aggregate, // `struct`, `union`, `enum`, `class`, `typedef`, `= {`; closed by `};`, `} name;` or `},`
    code,      // a function body or a statement; closed by `}` alone, `} else` or `} while`
};

// Tab stops the indentation is measured with; the file's own is learned.
inline constexpr int tab_stop_count = 3;
inline constexpr int tab_stops[tab_stop_count] = {8, 4, 2};

// Kept for every code bracket of a text, and a text may hold hundreds of
// millions of them: 24 bytes. A line or column past 32 bits is kept aside
// (see bracket_text); an indentation past 16 bits counts as 65535.
struct bracket {
    std::uint32_t line_low;   // the line's low 32 bits: line_of() gives the line
    std::uint32_t column_low; // the column, or column_aside: column_of() gives it
    // The indentation it is judged by, in columns, per tab stop: its line's;
    // for an opener that does not start its line, that of the line where
    // its statement began (the first line of a long condition or of a
    // declaration).
    std::uint16_t width[tab_stop_count];
    std::uint16_t branch; // which branch of its group: 0 for the #if, then one per #elif or #else
    std::uint32_t group;  // the innermost #if group it stands in (1-based), or 0
    bracket_kind kind;
    block_shape shape; // braces only
    bool opening : 1;
    bool leads : 1;     // the first character of its line that is not a blank or a tab
    bool in_define : 1; // it stands in a #define
    // What a wrapper names, kept aside (see bracket_text): for `namespace
    // NAME {` or `extern "C" {`, and for a closing brace followed by a
    // comment such as "// namespace NAME".
    bool labelled : 1;
    // Written by the blame: what it found at fault here, as a fault_kind
    // plus one, or 0; and whether its partner stands outside its #if group.
    std::uint8_t fault : 2;
    bool paired_outside : 1;
    // Out of the pairing: a marker comment says so, or it stands in a
    // branch of an #if group that counts once (see drop_set_aside).
    bool set_aside : 1;
    // A closing brace where a namespace ends whose head lost its `{` to a
    // declaration (`namespace NAME class X;`), read as if the rest paired.
    // In the byte the fields above leave free.
    bool ends_lost_namespace : 1;
    // A `)` or `]` followed by `;` that ends a statement of several lines
    // (each deeper than its first, the next line of code no deeper) while
    // a `(` or `[` of the statement is open under its partner, or the last
    // bracket of a #define while its last statement's first is; and a `(`
    // after for, if, switch or while, inside which a `;` may stand.
    bool ends_statement : 1;
    bool heads_control : 1;
    // A `)` or `]` that closed every parenthesis of a statement of several
    // lines whose last, before its `;` or the end of its #define, closes
    // none of them: it closed the outermost too early, a `(` inside having
    // been lost.
    bool closes_early : 1;
    // An opening brace with code after it on its line: `{ call(a,` opens a
    // block that may well end at the end of a later line.
    bool followed : 1;
    // The opening brace of a namespace or `extern "C"` whose first line of
    // code stands deeper than the brace's statement.
    bool body_indented : 1;
    // A `(` or `[` still open at a line of code that begins no deeper than
    // the line it opened on: most likely it was to close before.
    bool outdented : 1;
    // An opening brace right after a case or default label, `case 1: {`.
    bool after_case : 1;
};
static_assert(sizeof(bracket) <= 24);

inline constexpr std::uint32_t column_aside = 0xFFFFFFFF;

// A preprocessor conditional, from its #if to its #endif; only those that
// hold a bracket of their own are kept.
enum class conditional_kind : std::uint8_t { if_, ifdef, ifndef };

struct conditional {
    // The line of the #if, in two parts so that a conditional takes 16
    // bytes: see line_of.
    std::uint32_t line_low;
    std::uint16_t line_high;
    conditional_kind directive;
    std::uint32_t condition; // what its #if asks (see condition_numbers)
    std::uint32_t first;     // the brackets inside are [first, last)
    std::uint32_t last;
};
static_assert(sizeof(conditional) <= 20);

// The line of a conditional's #if (lines past 2^48 are not told apart).
inline std::int64_t line_of(const conditional& c)
{
    return static_cast<std::int64_t>(std::uint64_t{c.line_high} << 32 | c.line_low);
}

// A string, character constant, raw string or comment that the text does
// not end, at its opening character.
enum class literal_kind : std::uint8_t { string, character, raw_string, comment };

struct literal_fault {
    std::int64_t line;
    std::int64_t column;            // in bytes
    std::int64_t code_point_column; // in UTF-8 sequences
    std::uint32_t before;           // the brackets read before it
    literal_kind kind;
};

// An #if group one of whose branches leaves a bracket unpaired within it
// (or closes one opened before it): where the branches may be
// alternatives that count once.
struct uneven_group {
    std::uint32_t first;    // its first bracket
    std::uint32_t last;     // past its last
    std::uint32_t starts;   // where in branch_starts the starts of its branches after the first are
    std::uint32_t branches; // the #if's and one per #elif or #else
    std::int64_t line;      // of its #if
    conditional_kind directive;
    std::uint32_t condition; // see conditional::condition
    bool has_else;
    bool zero; // `#if 0`: its first branch is never compiled
    // The branches (of the first 64) that an #error of their own stops: no
    // way of compiling the text.
    std::uint64_t erroring;
    // Without #else, the empty branch counts as a way of compiling, however
    // many branches alike say one of them is taken (the rule off).
    bool empty_counts;
    bool settled; // its branches are alternatives, and all but one set aside
};

// The branches a reading of the text takes: of every group that asks what
// the group at `line` asks (see conditional::condition), its branch number
// `branch`, or its last where it has fewer; a group without #else has one
// more, empty, past its last.
struct branch_reading {
    std::int64_t line; // of the group's #if
    conditional_kind directive;
    std::uint32_t branch;
    std::int64_t branch_line; // of its #if, #elif or #else; 0 for the empty one
};

struct bracket_text {
    chunked_vector<bracket> brackets;
    // Where the text pairs only with every branch counted: the reading, of
    // one branch each, that its brackets are of (see alternatives.h).
    std::optional<branch_reading> reading;
    // The line of the #if at which the search over the ways the groups
    // may be compiled reached its bound, the ways left untried; 0 where it
    // ended.
    std::int64_t search_cut_short = 0;
    // In the order their groups end: an inner group before the one around it.
    std::vector<uneven_group> uneven_groups;
    std::vector<std::uint32_t> branch_starts; // the first bracket of a branch
    std::vector<std::int64_t> branch_lines;   // and the line of its #elif or #else
    std::uint64_t set_aside = 0;              // brackets taken out of the pairing
    std::uint64_t skipped = 0;                // brackets of text no compiler reads, left out
    // The #define bodies whose brackets do not pair among themselves, and
    // the uses of their names after them, in code or in another body (see
    // settle_macro_families).
    struct macro_body {
        std::uint32_t first, last; // its brackets
        bool pairs;                // they pair among themselves
        bool kept;                 // they do not, or it names a body kept
    };
    struct macro_use {
        std::uint32_t at;      // the bracket it stands before
        std::uint32_t body;    // the body it names, in macro_bodies
        std::uint32_t in_body; // the body it stands in, or no_body in code
    };
    static constexpr std::uint32_t no_body = ~std::uint32_t{0};
    std::vector<macro_body> macro_bodies;
    std::vector<macro_use> macro_uses;
    std::uint64_t characters = 0; // of the text as read: carriage returns dropped
    // Per tab stop, the lines that stand as deep as their statements ask
    // (see reading_rules::brace_lines).
    std::int64_t tab_votes[tab_stop_count] = {};
    // The literals left unterminated, in the text's order; past
    // literal_fault_room only counted, so that no text of stray quotes
    // holds more of them than a reader would read.
    static constexpr std::size_t literal_fault_room = 10000;
    std::vector<literal_fault> literal_faults;
    std::uint64_t literal_faults_untold = 0;
    chunked_vector<conditional> conditionals;
    std::uint32_t conditions = 0; // what the groups ask: their numbers are below it
    // A `(` or `[` still open at a line that begins no deeper than its own,
    // and the `)` or `]` that ends the line before, its contents' last, in
    // the text's order: should the `(` be left unclosed, that closer may
    // be the one that closes it (see layout_rules::inner_closers).
    struct open_end {
        std::uint32_t opener;
        std::uint32_t last_closer;
    };
    std::vector<open_end> open_ends;
    // The rare positions past 32 bits: from bracket `first` on, lines
    // carry `high` in their upper half; a column of column_aside is here.
    struct line_epoch {
        std::size_t first;
        std::uint32_t high;
    };
    std::vector<line_epoch> line_epochs;
    std::vector<std::pair<std::size_t, std::int64_t>> long_columns;
    // The label of each labelled bracket, a hash of the name (of "extern"
    // for extern "C"), by bracket.
    struct label {
        std::uint32_t at;
        std::uint32_t hash;
    };
    chunked_vector<label> labels;
    // The columns in code points (UTF-8 sequences) of the brackets whose
    // line holds other bytes than ASCII before them, by bracket; the rest
    // are their byte columns.
    std::vector<std::pair<std::uint32_t, std::int64_t>> code_point_columns;
    // Line markers ("# 12 \"f.c\"" as cc -E writes them, "#line 12
    // \"f.c\"", "#line 12"): from physical line `first` on, the lines are
    // numbered from `number` and belong to file_names[file - 1], or to the
    // text itself when `file` is 0.
    struct line_mark {
        std::int64_t first;
        std::int64_t number;
        std::uint32_t file;
    };
    std::vector<line_mark> line_marks;
    std::vector<std::string> file_names;
    // For the opening braces whose statement began on an earlier line (a
    // header of several lines, a `{` on a line of its own, `template
    // <...>` above) or has comment lines right above it, by bracket: how
    // many lines before the brace's the statement began, and its column
    // there, which is the line's first that is not a blank unless code of
    // the line comes before; and how many lines before the brace's the
    // comment block begins that ends on the line before the statement,
    // with no blank line between, and its column there, a line's first;
    // 0 lines for none. One past 32 bits is not kept.
    struct statement_start {
        std::uint32_t at;
        std::uint32_t lines_before;
        std::uint32_t column;
        std::uint32_t code_point_column;
        std::uint32_t comment_lines_before;
        std::uint32_t comment_column;
    };
    chunked_vector<statement_start> statement_starts;
    // For the openers judged by a line that begins a statement of its own
    // under a header whose `{` is missing, by bracket: the indentation of
    // the header, by which they are judged when that rule is off (see
    // layout_rules::braceless_headers).
    struct header_width {
        std::uint32_t at;
        std::uint16_t width[tab_stop_count];
    };
    chunked_vector<header_width> header_widths;
};
static_assert(sizeof(bracket_text::statement_start) <= 24);

// Where bracket `i` stands, 1-based: its line as nestlist numbers its rows,
// its byte column in the line as read.
std::int64_t line_of(const bracket_text& text, std::size_t i);
std::int64_t column_of(const bracket_text& text, std::size_t i);

inline bool same_line(const bracket_text& text, std::size_t a, std::size_t b)
{
    if (text.line_epochs.empty())
        return text.brackets[a].line_low == text.brackets[b].line_low;
    return line_of(text, a) == line_of(text, b);
}

// A bracket's column in code points.
std::int64_t code_point_column_of(const bracket_text& text, std::size_t i);

// Where physical line `line` says it is, after the line markers: the file
// it names (empty for the text itself) and its number there.
struct presumed_line {
    std::string_view file;
    std::int64_t line;
};
presumed_line presumed_of(const bracket_text& text, std::int64_t line);

// Where the statement of opening brace `i` began, and the comment block
// right above it (comment_line 0 for none), as kept in statement_starts;
// nothing when it began on the brace's line with no comment above.
struct statement_place {
    std::int64_t line;
    std::int64_t column;
    std::int64_t code_point_column;
    std::int64_t comment_line;
    std::int64_t comment_column; // bytes and code points alike: a line's first column
};
std::optional<statement_place> statement_start_of(const bracket_text& text, std::size_t i);

// The header's indentation kept for bracket `i` in header_widths, per tab
// stop; none for most.
const std::uint16_t* header_width_of(const bracket_text& text, std::size_t i);

// The label of bracket `i`; 0 for none.
std::uint32_t label_of(const bracket_text& text, std::size_t i);

// What a conditional's directive is called: "if", "ifdef", "ifndef".
const char* conditional_name(conditional_kind k);
