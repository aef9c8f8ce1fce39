// The full reading's state between characters, and its steps, shared by
// the rooms that read: brackets.cpp (the lines and their characters),
// statements.cpp (the statement a bracket stands in, and what it says of
// the block a brace opens), directives.cpp (the preprocessor lines: #if
// groups, definitions, line markers), literals.cpp (literals and comments)
// and labels.cpp (what names a namespace's braces). Only they include it.
#pragma once

#include "brackets.h"
#include "lexer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reading {

// A word as far as it matters: its first `room` characters, enough for
// every keyword and directive the reading knows, and whether it went on.
// Names are kept whole only as a hash, so that a word of any length costs
// nothing.
struct short_word {
    static constexpr std::size_t room = 16;
    char text[room];
    std::size_t length = 0;
    std::uint64_t hash = 1469598103934665603u; // FNV-1a

    bool empty() const
    {
        return length == 0;
    }
    void push_back(char ch)
    {
        if (length < room)
            text[length] = ch;
        ++length;
        hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211u;
    }
    void clear()
    {
        length = 0;
        hash = 1469598103934665603u;
    }
    // Equal to `w` only when it is all of the word.
    bool operator==(std::string_view w) const
    {
        return length == w.size() && length <= room && w == std::string_view(text, length);
    }
};

// Where a statement stands in the head of a namespace, `namespace NAME {`,
// which may join parts of the name with `::` and put one macro after it
// (`namespace std _GLIBCXX_VISIBILITY(default) {`).
enum class namespace_head : std::uint8_t {
    none,      // in none
    keyword,   // after `namespace`: its name, an attribute or its `{` to come
    name,      // after the name, or a part of it
    scope,     // after a colon behind the name: a part of it to come
    macro,     // after a macro behind the name
    arguments, // after the macro's parentheses
};

// Where a statement begins, and the comment block right above it (line 0
// for none): where a closer missing before its brace belongs.
struct statement_mark {
    std::uint32_t width[tab_stop_count] = {};
    std::int64_t line = 0, column = 0, code_points = 0;
    std::int64_t comment_line = 0, comment_column = 0;
};

// The statement since the last ';', '{' or '}': where it began, and what it
// says of the block a brace opens. A directive's line breaks into it but
// is no part of it (the compiler never sees the line): the statement goes
// on after the line as it stood before it.
struct statement_state {
    statement_mark statement; // where it began
    std::size_t statement_first_bracket = 0;
    // A line that may begin a statement of its own inside the one read so
    // far, and its indentation, until its first word is known; and once
    // one has, the indentation of the header above it.
    enum class inner_line : std::uint8_t { none, statement, member };
    inner_line inner_candidate = inner_line::none;
    bool after_header = false;
    std::uint32_t inner_width[tab_stop_count] = {};
    std::uint32_t header_width[tab_stop_count] = {};
    // The first `)` or `]` that closed every parenthesis the statement had
    // open: it closed too early if the statement's last closer closes none
    // of them and the next line of code begins no deeper (see
    // bracket::closes_early).
    std::int64_t emptying_closer = -1;
    bool stray_closer = false;    // the last closer closed none of the statement's
    bool statement_level = false; // a line after the statement's first began no deeper than it
    // The last word was `template`; the statement began with one; its
    // `template <...>` has just closed, so that a line that begins next is
    // the declaration's, and its indentation the statement's, as many
    // styles indent a declaration under its template head.
    bool after_template = false;
    bool template_head = false;
    bool after_template_head = false;
    int identifiers = 0; // identifiers in it so far
    int last_code = 0;   // its last code character that is not a blank
    // Inside `template <...>`: its `<` not yet closed at the depth of
    // brackets where it opened (`class` there names a parameter, not a
    // class); and see the flags above.
    int template_angles = 0;
    std::size_t template_depth = 0;
    // For the label of its brace: `namespace NAME` or `extern` in it.
    std::uint32_t wrapper_label = 0;
    // Its namespace's head, the brackets open where the head began, and
    // where a word read in the head began, should the word end it.
    namespace_head head = namespace_head::none;
    std::size_t head_depth = 0;
    statement_mark head_word;
    bool statement_pending = true; // the statement has not begun yet
    bool flat_word = false;        // it holds `namespace` or `extern`
    bool aggregate_word = false;   // it holds `struct`, `union`, `enum`, `class` or `typedef`
    bool class_word = false;       // `class` itself, of C++ alone
    bool record_word = false;      // `struct`, `union` or `class`: it may be a class's head
    // Since that word, nothing but words, `*`, `&` and `:`; and the
    // identifiers before it. A `(` after two more words is a function's:
    // `struct page *virt_to_page(`, `enum kind kind_of(`.
    bool words_after_aggregate = false;
    int aggregate_word_at = 0;
    bool label_word = false;       // it began with case, default or an access specifier
    bool case_word = false;        // with case or default
    bool access_candidate = false; // a word leads a line after an aggregate's words alone
    bool after_do_or_else = false; // its last token is `do` or `else`
    bool after_try = false;        // or `try`
    bool catch_word = false;       // it began with `catch`
    bool control_word = false;     // with if, for, while, else or do
    bool after_control = false;    // its last token is for, if, switch or while
    bool after_closer = false;     // its last token is a `)` or `]`, the last bracket
    bool colon_pending = false;    // a ':' that ends a label unless another follows
    bool after_for = false;        // the last token of code is `for`
};

// A conditional from its #if on; kept in the text only once a bracket of
// its own turns up.
struct open_group {
    std::int64_t line;
    std::uint32_t first;
    conditional_kind directive;
    std::uint16_t branch = 0;
    std::uint32_t kept = 0;      // its number in the text, 1-based; 0 until kept
    bool zero = false;           // `#if 0`: its first branch is never compiled
    std::uint32_t condition = 0; // see condition_numbers
    bool has_else = false;
    bool uneven = false;      // a branch so far leaves a bracket unpaired
    bool zero_inside = false; // so does a group `#if 0` inside, which is never compiled
    // The branch is never compiled (see reading_rules::skipped_groups): by
    // its own condition, by one before it that always holds, or as the
    // group stands in such a branch.
    bool skipped = false;
    bool under_skipped = false; // the group stands in a branch never compiled
    bool always_taken = false;  // a branch so far is `#if 1` or `#elif 1`
    std::uint64_t erroring = 0; // see uneven_group::erroring
    std::size_t depth = 0;      // the brackets open where the branch began
    std::size_t low = 0;        // the fewest open since
    std::size_t group_low = 0;  // the fewest open in the group
    std::size_t starts = 0;     // its branches' starts, from here in the collector's list
    // The statement as it stood at the #if, where each branch begins; and
    // whether every branch so far, and the first, ended in the same one,
    // so that the statement goes on past the #endif.
    statement_state before = {};
    bool branch_ended = false;
    bool ends_agree = true;
    bool end_pending = false;
    std::int64_t end_line = 0, end_column = 0;
};

// The namespaces that lost their `{` to a declaration, and the functions
// in a namespace, `extern "C"` or a class that lost theirs, innermost last:
// the brackets open at their heads. The next closing brace that closes one
// of those is the namespace's or function's own.
struct lost_heads {
    std::vector<std::size_t> depths;
};

// A function in a class whose header a deeper statement follows (see
// reading_rules::member_statements): the brackets open at its head, 0 for
// none, and its header's indentation. Should a `}` at that indentation
// close the class before a line at the header's depth begins a statement,
// that `}` ended the body, which lost its `{`.
struct member_statement_watch {
    std::size_t depth = 0;
    std::uint32_t width[tab_stop_count] = {};
};

// The statement under a control header with no `{` (`if (a)` / `x();`; see
// reading_rules::second_statements): its indentation and the brackets open
// around it, from its first word to the first word of the statement after
// it, which a header without `{` does not hold: at the same indentation, it
// says the header lost its `{`.
struct braceless_body {
    enum class stage : std::uint8_t { none, first, ended, second };
    stage at = stage::none;
    std::uint32_t width[tab_stop_count] = {};
    std::size_t depth = 0;
};

// The closers that may end a statement of several lines, and those that
// may have closed its parentheses too early: each watched until the line
// after it says (see bracket::ends_statement, bracket::closes_early).
struct statement_end_watch {
    // A `)` or `]` before the `;` of a statement of several lines, and the
    // indentation of the statement's first line: it ends the statement if
    // the next line of code begins no deeper (see bracket::ends_statement).
    std::int64_t statement_end = -1;
    std::uint32_t ended_width[tab_stop_count] = {};
    // The `)` or `]` before the `;` of a statement of several lines whose
    // last closer closed none of the statement's: see emptying_closer.
    std::int64_t early_end = -1;
    // A `)` or `]` that closed the statement's outermost parenthesis, one
    // whose contents began on a line of their own, and that line's
    // indentation: should a comma follow at its depth and the statement go
    // on at that depth at a line that stands there, the line is more of
    // those contents, and the closer closed them too early, a `(` before it
    // having been lost (`f(a,` / `  g b),` / `  c);`). A declaration's
    // attributes after its parameters (`int b)` / `  __wur;`) follow no
    // comma.
    std::int64_t arguments_closer = -1;
    std::size_t arguments_depth = 0; // the brackets open after it
    bool arguments_comma = false;    // a comma followed it at that depth
    std::array<std::uint16_t, tab_stop_count> arguments_width = {};
};

// A #define as the reading reads it: where its brackets begin and its
// statements end, for end_define (see reading_rules::define_ends).
struct definition {
    std::size_t first = 0; // its first bracket
    // Where its body's brackets begin, past a macro's parameter list; the
    // words read in it so far, `define` being the first.
    std::size_t body = 0;
    int words = 0;
    std::vector<std::size_t> open; // what the statement has open, for end_define
    std::size_t statement = 0;     // the brackets before its last `;`
    // The first bracket read in its body since its last `;`, and the
    // indentation of its line.
    std::size_t lead = static_cast<std::size_t>(-1);
    std::uint32_t lead_width[tab_stop_count] = {};
    std::uint64_t name = 0;     // its macro's name (see name_key), 0 before it
    std::size_t body_first = 0; // its body's first bracket, past its parameters (body moves on)
};

// A word as a key: its hash and length, as words longer than short_word
// keeps are told apart by their hash alone.
inline std::uint64_t name_key(const short_word& w)
{
    return (w.hash ^ (std::uint64_t{w.length} << 56)) | 1;
}

// The macros of the text, by name_key, each the first body of its name
// (see bracket_text::macro_bodies): the kept ones, whose uses in code are
// noted, and every one; and the words of every body, which may name a
// macro defined after it, known at the text's end.
struct macro_names {
    std::unordered_map<std::uint64_t, std::uint32_t> bodies; // the kept ones
    std::unordered_map<std::uint64_t, std::uint32_t> every;
    struct body_word {
        std::uint64_t name;
        std::uint32_t at;      // the bracket it stands before
        std::uint32_t in_body; // see bracket_text::macro_use
    };
    static constexpr std::size_t words_room = std::size_t{1} << 20;
    std::vector<body_word> words;
};

// Everything the reading keeps between characters.
struct collector : statement_state {
    bracket_text& text;
    std::int64_t line = 1;
    std::int64_t column = 0; // of the last character read
    // The indentation of the line so far.
    std::uint32_t width[tab_stop_count] = {};

    // Preprocessor lines: the directive being read, and the open
    // conditionals.
    short_word directive; // its name
    // What follows its '#', for a line marker: only so much is kept, and a
    // directive longer than that is no marker.
    static constexpr std::size_t marker_room = 4096;
    std::string directive_text;
    std::int64_t continuations = 0; // UTF-8 continuation bytes in the line so far
    std::vector<open_group> open_groups;
    std::vector<std::uint32_t> group_starts; // of the open groups' branches after the first
    std::vector<std::int64_t> group_lines;   // and the lines of their #elif or #else
    // The statement the directive being read broke into, to go on with at
    // the line's end; or, at an #endif after branches that end in
    // different statements, none (statement_broken).
    statement_state interrupted;
    bool statement_broken = false;

    static constexpr std::size_t no_bracket = static_cast<std::size_t>(-1);
    definition define; // the #define being read
    macro_names macros;

    // The closers that may end a statement of several lines, or have
    // closed too early (see statement_ends.cpp).
    statement_end_watch ends;
    // The braces open as the bodies of classes, structs and unions (see
    // add_bracket), innermost last.
    std::vector<std::uint32_t> class_bodies;
    bool after_lambda_parameters = false; // the last parenthesis closed held them
    // A closer met an opener of another kind: what `open` holds from there
    // on may be wrong, and says nothing of where a function stands.
    bool nesting_lost = false;
    short_word identifier; // the one being read, in code
    // The bodies whose `{` was lost, and what the rules that find them
    // watch (see lost_bodies.cpp).
    lost_heads lost;
    member_statement_watch member_statement;
    braceless_body braceless;
    // The labels of the namespaces opened so far, named ones only, for a
    // closer's comment that is a name alone.
    std::vector<std::uint32_t> namespace_names;
    // The last closing brace of the line, and the comment behind it.
    std::int64_t line_closer = -1;
    std::string closer_comment;
    // A closing brace whose follower on its line is not known yet.
    std::int64_t awaiting_follower = -1;
    // The last brace read, of either direction; -1 for none.
    std::int64_t last_brace = -1;

    // The last run of lines that hold nothing but comments: its first line
    // and first column, and its last line; 0 for none.
    std::int64_t comment_run_line = 0, comment_run_column = 0, comment_run_end = 0;
    // The column of the line's first character that is not a blank.
    std::int64_t lead_column = 0;

    // The kinds of the brackets not yet closed, to tell words inside
    // parentheses from the statement's own.
    std::vector<bracket_kind> open;
    std::vector<std::uint32_t> open_at; // and where they stand
    // For those that are parentheses or square brackets, in their order:
    // the indentation of the line each opened on, for a later line that
    // leads no deeper (bracket::outdented), and of the first line of its
    // contents, for a line after its closer that stands there (see
    // collector::arguments_closer); past 16 bits any is as good.
    struct paren_lines {
        std::array<std::uint16_t, tab_stop_count> own;
        std::array<std::uint16_t, tab_stop_count> contents;
        bool contents_known = false;
        bool ends_known = false; // a line no deeper than `own` came
        // A line of its contents stood shallower than their first: those
        // lines are a list's of its own line (`: a(x,` / `    y,` / `  b(z)`).
        bool ragged = false;
        bool on_label = false;          // its line begins with ':', as a constructor's initialisers do
        bool line_goes_on = false;      // its line ends in ',', '(' or '[', its contents to follow
        bool lambda_parameters = false; // it follows a `]`: `[&](int x)`
    };
    // The last line of code outside directives begun so far, and its first
    // character; the last code character of the line.
    std::int64_t code_line = 0;
    int code_lead = 0;
    int line_last_code = 0;
    std::vector<paren_lines> open_parens;

    std::int64_t literal_line = 0, literal_column = 0, literal_code_points = 0;
    // The closers the literal being read holds, by kind: those its line
    // may have meant for code, if it runs out there.
    std::uint32_t literal_closers[bracket_kind_count] = {};
    std::uint32_t marked_file = 0;      // the file of the last line marker, 0 for the text itself
    std::size_t line_first_bracket = 0; // the first bracket of the line, or past the last
    // An opening brace that is, so far, the last code of its line.
    std::size_t brace_at_line_end = no_bracket;
    // The brace of a namespace or `extern "C"` whose first line of code is
    // still to come.
    std::size_t wrapper_body = no_bracket;
    // While a `for` header's parenthesis is open, how many brackets were
    // open once it was, itself the last; 0 outside one.
    std::size_t for_paren = 0;
    // The comment being read, for the marker, while it may be one
    // (in_marker).
    marker_match marker;
    bool in_define = false;
    bool in_marker = false;
    // What the marker covers.
    bool aside_line = false;   // the rest of the line
    bool aside_define = false; // the rest of the definition
    bool at_start = true;      // nothing but blanks and tabs yet on the line
    bool in_directive = false;
    bool reading_directive = false; // the directive's name
    bool in_skipped_text = false;   // in a branch that is never compiled
    bool continued = false;         // the last character was a backslash
    bool follower_is_word = false;  // a word follows the awaited closing brace
    // The line so far: whether its first character that is not a blank
    // stands in a comment begun on a line before; whether it holds
    // comments, and anything else that is not a blank.
    bool lead_in_comment = false;
    bool line_comment = false;
    bool line_other = false;
    reading_rules rules;
    lexer lx;
    condition_numbers conditions;

    collector(bracket_text& t, const reading_rules& r) : text(t), rules(r) {}
};

// Whether indentation `a` is deeper than `b` under every tab stop: a line
// of tabs under one of blanks may stand deeper under one only. (Widths as
// a bracket keeps them, in 16 bits, or as the reading counts them.)
template <class A, class B>
bool deeper_than(const A* a, const B* b)
{
    bool deeper = true;
    for (int k = 0; k < tab_stop_count; ++k)
        deeper = deeper && a[k] > b[k];
    return deeper;
}

// Whether indentations `a` and `b` are the same under every tab stop.
template <class A, class B>
bool same_width(const A* a, const B* b)
{
    bool same = true;
    for (int k = 0; k < tab_stop_count; ++k)
        same = same && a[k] == b[k];
    return same;
}

// Whether it is deeper under some tab stop.
template <class A, class B>
bool deeper_under_some(const A* a, const B* b)
{
    bool deeper = false;
    for (int k = 0; k < tab_stop_count; ++k)
        deeper = deeper || a[k] > b[k];
    return deeper;
}

// An indentation kept in 16 bits, past which any is as good.
inline void keep_width(std::uint16_t* to, const std::uint32_t* width)
{
    for (int k = 0; k < tab_stop_count; ++k)
        to[k] = static_cast<std::uint16_t>(std::min<std::uint32_t>(width[k], 0xFFFF));
}

// labels.cpp: what names a namespace and labels its braces.
std::uint32_t label_from(std::uint64_t hash);
std::uint32_t label_of_name(std::string_view name);
void set_label(collector& c, std::size_t i, std::uint32_t label);
void label_line_closer(collector& c);
void label_wrapper(collector& c, std::size_t index);

// lost_bodies.cpp: the bodies whose `{` was lost.
bool lose_body(collector& c, std::size_t depth);
void judge_inner_line(collector& c, const short_word& w, bool record_head);
void second_statement_word(collector& c, const short_word& w);
void inline_body_word(collector& c, const short_word& w);
void end_lost_body(collector& c, bool opening, bracket_kind kind);
void member_statement_closer(collector& c, bool opening, bracket_kind kind, bool leads);
void member_statement_opener(collector& c, bracket_kind kind);
void member_statement_next(collector& c, int ch, bool leads);
void second_statement_line(collector& c, int ch, bool leads);
void second_statement_code(collector& c, int ch, bool in_for_header);
void second_statement_directive(collector& c);

// paren_lines.cpp: the lines of the parentheses open.
void judge_outdented_parens(collector& c, int ch, bool leads);
void judge_paren_ends(collector& c, int ch, bool leads);
void note_paren_contents(collector& c, int ch, bool leads);
void open_paren_lines(collector& c);
void mark_lines_going_on(collector& c);

// statement_ends.cpp: the closers that end a statement, or close too early.
void note_arguments_comma(collector& c, int ch);
void judge_statement_end(collector& c, int ch, bool leads);
void judge_arguments_closer(collector& c, int ch, bool leads);
void judge_early_end(collector& c, bool leads);
void watch_statement_end(collector& c, int ch);
void watch_arguments_closer(collector& c, const collector::paren_lines& closed, const bracket& partner,
                            std::size_t index);

// statements.cpp: the statement a bracket stands in.
void end_statement(collector& c);
void settle_follower(collector& c, block_shape shape);
void close_innermost(collector& c);
bool in_class_body(const collector& c);
bool after_closed_header(const collector& c);
void end_identifier(collector& c);
void end_define(collector& c);
void note_macro_body(collector& c);
void note_macro_use(collector& c, const short_word& w);
void end_macro_uses(collector& c);
void take_code_char(collector& c, int ch, bool leads);

// directives.cpp: the preprocessor lines.
void end_group(collector& c, std::uint32_t here);
void end_directive_name(collector& c);
void end_directive_line(collector& c);
void keep_in_group(collector& c, bracket& b);
void group_bracket_closed(collector& c);
void group_closes_nothing(collector& c);
void note_definition_lead(collector& c, std::size_t index);

// literals.cpp: literals and comments.
void end_literal_at_line_end(collector& c);
void note_literal_start(collector& c, lexer_state from, lexer_state to);
void take_marker_comment(collector& c);
void end_comment_line(collector& c);
void end_text_literals(collector& c);

// The two steps below read every character of the text: inline, as a
// call for each would cost the reading a tenth of its time.

// A character of a string or character constant: a closer there is
// counted, for the case that the literal runs out at its line's end.
inline void count_swallowed(collector& c, int ch)
{
    if (const bracket_char b = bracket_of(ch); b.is_bracket && !b.opening && in_quoted(c.lx.state))
        ++c.literal_closers[at(b.kind)];
}

// What character `ch`, read in state `before`, tells of its line: whether
// it is a comment's, or something else than a blank.
inline void see_comments(collector& c, lexer_state before, int ch, bool leads)
{
    const bool comment = in_comment(before) || in_comment(c.lx.state);
    if (leads) {
        c.lead_column = c.column;
        c.lead_in_comment = in_comment(before);
    }
    // A slash that opens no comment is a division.
    if (before == lexer_state::after_slash && !comment)
        c.line_other = true;
    if (comment)
        c.line_comment = true;
    else if (ch != ' ' && ch != '\t' && ch != '\f' && ch != '\v' && c.lx.state != lexer_state::after_slash)
        c.line_other = true;
}

} // namespace reading
