#include "brackets.h"

#include "alternatives.h"
#include "lexer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace {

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
    bool uneven = false;       // a branch so far leaves a bracket unpaired
    bool zero_inside = false;  // so does a group `#if 0` inside, which is never compiled
    std::size_t depth = 0;     // the brackets open where the branch began
    std::size_t low = 0;       // the fewest open since
    std::size_t group_low = 0; // the fewest open in the group
    std::size_t starts = 0;    // its branches' starts, from here in the collector's list
    // The statement as it stood at the #if, where each branch begins; and
    // whether every branch so far, and the first, ended in the same one,
    // so that the statement goes on past the #endif.
    statement_state before = {};
    bool branch_ended = false;
    bool ends_agree = true;
    bool end_pending = false;
    std::int64_t end_line = 0, end_column = 0;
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

    std::size_t define_first = 0; // the definition's first bracket
    // Where its body's brackets begin, past a macro's parameter list; the
    // words read in it so far, `define` being the first.
    std::size_t define_body = 0;
    int define_words = 0;
    std::vector<std::size_t> define_open; // what the statement has open, for end_define
    std::size_t define_statement = 0;     // the brackets before the definition's last `;`
    // The first bracket read in the definition's body since its last `;`,
    // and the indentation of its line.
    static constexpr std::size_t no_bracket = static_cast<std::size_t>(-1);
    std::size_t define_lead = no_bracket;
    std::uint32_t define_lead_width[tab_stop_count] = {};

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
    // The braces open as the bodies of classes, structs and unions (see
    // add_bracket), innermost last.
    std::vector<std::uint32_t> class_bodies;
    bool after_lambda_parameters = false; // the last parenthesis closed held them
    // A closer met an opener of another kind: what `open` holds from there
    // on may be wrong, and says nothing of where a function stands.
    bool nesting_lost = false;
    short_word identifier; // the one being read, in code
    // The namespaces that lost their `{` to a declaration, and the
    // functions in a namespace or `extern "C"` that lost theirs, innermost
    // last: the brackets open at their heads. The next closing brace that
    // closes one of those is the namespace's or function's own.
    std::vector<std::size_t> lost_namespaces;
    // A function in a class whose header a deeper statement follows (see
    // reading_rules::member_statements): the brackets open at its head, 0
    // for none, and its header's indentation. Should a `}` at that
    // indentation close the class before a line at the header's depth
    // begins a statement, that `}` ended the body, which lost its `{`.
    std::size_t member_statement_depth = 0;
    std::uint32_t member_statement_width[tab_stop_count] = {};
    // The statement under a control header with no `{` (`if (a)` /
    // `x();`): its indentation and the brackets open around it, from its
    // first word to the first word of the statement after it, which a
    // header without `{` does not hold: at the same indentation, it says
    // the header lost its `{`.
    enum class body_stage : std::uint8_t { none, first, ended, second };
    body_stage braceless = body_stage::none;
    std::uint32_t braceless_width[tab_stop_count] = {};
    std::size_t braceless_depth = 0;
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

// The brace that ends the body whose head stands where `depth` brackets
// are open closes none: see collector::lost_namespaces. Kept once, though
// each branch of an #if it runs into reads the head again. Whether it was
// kept.
bool lose_body(collector& c, std::size_t depth)
{
    if (!c.lost_namespaces.empty() && c.lost_namespaces.back() == depth)
        return false;
    c.lost_namespaces.push_back(depth);
    return true;
}

// A name's label, from its hash; 0 is no label.
std::uint32_t label_from(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash ^ (hash >> 32)) | 1;
}

std::uint32_t label_of(std::string_view name)
{
    short_word w;
    for (char ch : name)
        w.push_back(ch);
    return label_from(w.hash);
}

// The label a comment behind a closing brace gives it: the name after
// "namespace", or before it ("// end llvm namespace"), none for an
// anonymous one; or "extern".
// The name behind the word "namespace" at `at` of a comment, blanks
// between; empty where none follows.
std::string_view name_after_namespace(std::string_view comment, std::size_t at)
{
    std::size_t p = at + 9;
    while (p < comment.size() && (comment[p] == ' ' || comment[p] == '\t'))
        ++p;
    std::size_t end = p;
    while (end < comment.size() && is_identifier_char(static_cast<unsigned char>(comment[end])))
        ++end;
    return comment.substr(p, end - p);
}

std::uint32_t comment_label(std::string_view comment)
{
    const std::size_t at = comment.find("namespace");
    if (at != std::string_view::npos) {
        auto blank = [&](std::size_t p) { return comment[p] == ' ' || comment[p] == '\t'; };
        auto name_char = [&](std::size_t p) {
            return is_identifier_char(static_cast<unsigned char>(comment[p]));
        };
        if (const std::string_view name = name_after_namespace(comment, at); !name.empty())
            return label_of(name);
        std::size_t last = at;
        while (last > 0 && blank(last - 1))
            --last;
        std::size_t first = last;
        while (first > 0 && name_char(first - 1))
            --first;
        const std::string_view before = comment.substr(first, last - first);
        for (std::string_view word : {"end", "End", "END", "of", "inline", "anonymous", "unnamed", "the"}) {
            if (before == word)
                return label_of("");
        }
        return label_of(before);
    }
    return comment.find("extern") != std::string_view::npos ? label_of("extern") : 0;
}

// The label of a closer's comment that is nothing but a name, `// beast`
// or `/* detail */`, where a namespace of that name opened above: so few
// words could as well say what a block did, which then labels nothing.
std::uint32_t bare_name_label(const collector& c, std::string_view comment)
{
    auto edge = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '/' || ch == '*' || ch == '!' || ch == '<';
    };
    while (!comment.empty() && edge(comment.front()))
        comment.remove_prefix(1);
    while (!comment.empty() && edge(comment.back()))
        comment.remove_suffix(1);
    if (comment.empty() || is_digit(static_cast<unsigned char>(comment.front())) ||
        !std::all_of(comment.begin(), comment.end(),
                     [](char ch) { return is_identifier_char(static_cast<unsigned char>(ch)); }))
        return 0;
    const std::uint32_t label = label_of(comment);
    return std::find(c.namespace_names.begin(), c.namespace_names.end(), label) != c.namespace_names.end()
               ? label
               : 0;
}

// A statement that begins at the character just read. A `}` put before it
// goes at its line's first character when nothing but blanks and comments
// comes before it there, and before the comment lines right above.
statement_mark mark_statement(const collector& c, bool leads)
{
    statement_mark m;
    std::copy(c.width, c.width + tab_stop_count, m.width);
    const bool first = leads || !c.line_other;
    const bool at_lead = !leads && first && !c.lead_in_comment;
    m.line = c.line;
    m.column = at_lead ? c.lead_column : c.column;
    m.code_points = at_lead ? c.lead_column : c.column - c.continuations;
    const bool under_comments = first && c.comment_run_line != 0 && c.comment_run_end == c.line - 1;
    m.comment_line = under_comments ? c.comment_run_line : 0;
    m.comment_column = under_comments ? c.comment_run_column : 0;
    return m;
}

void end_statement(collector& c)
{
    c.head = namespace_head::none;
    c.wrapper_label = 0;
    c.statement_pending = true;
    c.flat_word = c.aggregate_word = c.class_word = c.record_word = c.words_after_aggregate = false;
    c.identifiers = 0;
    c.template_angles = 0;
    c.after_template = c.template_head = c.after_template_head = false;
    c.label_word = c.case_word = c.colon_pending = false;
    c.last_code = 0;
    c.inner_candidate = collector::inner_line::none;
    c.after_header = c.after_do_or_else = c.after_try = c.catch_word = c.control_word = false;
    c.arguments_closer = -1;
}

void set_label(collector& c, std::size_t i, std::uint32_t label)
{
    if (label == 0)
        return;
    c.text.brackets[i].labelled = true;
    c.text.labels.push_back({static_cast<std::uint32_t>(i), label});
}

// `}}}  // namespace a { namespace b { namespace c {`: the braces before
// the line's last, in a run, close the namespaces the comment names after
// the first, the innermost first (the last brace took the first name).
void label_closer_run(collector& c)
{
    const std::string_view comment = c.closer_comment;
    std::vector<std::uint32_t> names;
    for (std::size_t at = comment.find("namespace"); at != std::string_view::npos && names.size() < 16;
         at = comment.find("namespace", at + 9)) {
        std::string_view name = name_after_namespace(comment, at);
        if (name.empty())
            return;
        names.push_back(label_of(name));
        // `namespace a::b::c` names a run's braces as three heads would.
        auto end = static_cast<std::size_t>(name.data() + name.size() - comment.data());
        while (c.rules.qualified_runs && comment.substr(end, 2) == "::" && names.size() < 16) {
            std::size_t next = end + 2;
            while (next < comment.size() && is_identifier_char(static_cast<unsigned char>(comment[next])))
                ++next;
            if (next == end + 2)
                break;
            names.push_back(label_of(comment.substr(end + 2, next - end - 2)));
            end = next;
        }
    }
    auto i = static_cast<std::size_t>(c.line_closer);
    for (std::size_t k = 1; k < names.size() && i > c.line_first_bracket; ++k) {
        const bracket& b = c.text.brackets[--i];
        if (b.opening || b.kind != bracket_kind::brace || b.labelled)
            return;
        set_label(c, i, names[k]);
    }
}

void settle_follower(collector& c, block_shape shape)
{
    c.text.brackets[static_cast<std::size_t>(c.awaiting_follower)].shape = shape;
    c.awaiting_follower = -1;
    c.follower_is_word = false;
}

// What a macro's name looks like: no small letters, or the two underscores
// of a compiler's own (`__attribute__`). A long word is judged by the
// characters kept of it.
bool macro_like(const short_word& w)
{
    const std::string_view t(w.text, std::min(w.length, short_word::room));
    return t.starts_with("__") ||
           std::none_of(t.begin(), t.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; });
}

// A word that begins a declaration and cannot name a namespace.
bool declaration_word(const short_word& w)
{
    static constexpr std::string_view words[] = {
        "auto",     "bool",    "char",     "class", "const",    "constexpr", "double",  "enum",   "extern",
        "float",    "friend",  "inline",   "int",   "long",     "short",     "signed",  "static", "struct",
        "template", "typedef", "typename", "union", "unsigned", "using",     "virtual", "void",   "volatile",
    };
    return std::any_of(std::begin(words), std::end(words), [&](std::string_view k) { return w == k; });
}

// The head of the statement's namespace holds something that no head
// does: the namespace lost its `{`, and a declaration begins at `from`.
// A word there (a type, `class`, `template`) says so clearly enough to
// look for the namespace's `}`; a sign (`namespace = 3` in C) does not,
// nor does a directive, whose words may be prose (`#warning`) or a
// macro's piece.
void lose_head(collector& c, const statement_mark& from, bool by_word)
{
    if (by_word && !c.in_directive)
        lose_body(c, c.head_depth);
    c.head = namespace_head::none;
    c.flat_word = false;
    c.wrapper_label = 0;
    c.statement = from;
    c.identifiers = 0;
    c.label_word = false;
    c.last_code = 0;
}

// A word of a namespace's head has ended, at the head's own depth: its
// name, a part of it, or a macro behind it; any other word ends the head.
void take_head_word(collector& c, const short_word& w)
{
    using enum namespace_head;
    if (c.head == keyword && !declaration_word(w)) {
        c.head = name;
        c.wrapper_label = label_from(w.hash);
    } else if (c.head == scope) {
        c.head = name;
    } else if (c.head == name && macro_like(w)) {
        c.head = macro;
    } else {
        lose_head(c, c.head_word, true);
    }
}

// A code character other than a word's, or the namespace's `{`, at the
// head's own depth: the colons of `a::b`, the opening bracket of an
// attribute or of the macro's arguments; anything else ends the head.
void take_head_char(collector& c, int ch, bool leads)
{
    using enum namespace_head;
    if (ch == ':' && (c.head == name || c.head == scope))
        c.head = scope;
    else if (ch == '[' && (c.head == keyword || c.head == name))
        return;
    else if (ch == '(' && c.head == macro)
        c.head = arguments;
    else
        lose_head(c, mark_statement(c, leads), false);
}

// The innermost open bracket is a class's body.
bool in_class_body(const collector& c)
{
    return !c.open_at.empty() && !c.class_bodies.empty() && c.class_bodies.back() == c.open_at.back();
}

// The innermost open bracket closes: it leaves every list of what is open.
void close_innermost(collector& c)
{
    if (c.open.back() != bracket_kind::brace)
        c.open_parens.pop_back();
    if (in_class_body(c))
        c.class_bodies.pop_back();
    c.open.pop_back();
    c.open_at.pop_back();
}

// The statement so far is a header whose brackets all paired, in a block
// that was open before it: what a function's header is, whose body may
// follow.
bool after_closed_header(const collector& c)
{
    return c.last_code == ')' && !c.stray_closer && !c.nesting_lost && !c.after_header && !c.open.empty() &&
           c.open.back() == bracket_kind::brace && c.open_at.back() < c.statement_first_bracket;
}

// Words that go on a function's header on a line of their own.
bool continues_header(const short_word& w)
{
    return w == "const" || w == "noexcept" || w == "override" || w == "final" || w == "volatile" ||
           w == "throw" || w == "requires" || w == "try" || w == "mutable";
}

// An identifier of code has ended.
void end_identifier(collector& c)
{
    c.define_words += c.in_define;
    const short_word& w = c.identifier;
    const bool record_head = c.record_word; // before this word
    // Words inside parentheses (a cast, a sizeof) say nothing of the block.
    const bool outside_parens = c.open.empty() || c.open.back() == bracket_kind::brace;
    if (!c.rules.namespace_heads) {
        if (c.head == namespace_head::keyword) {
            c.head = namespace_head::name;
            c.wrapper_label = label_from(w.hash);
        }
    } else if (c.head != namespace_head::none && c.open.size() == c.head_depth) {
        take_head_word(c, w);
    }
    if (outside_parens && (w == "namespace" || w == "extern")) {
        c.flat_word = true;
        if (w == "namespace") {
            c.head = namespace_head::keyword;
            c.head_depth = c.open.size();
        }
        c.wrapper_label = label_of(w == "namespace" ? "" : "extern");
    } else if (outside_parens && (c.template_angles == 0 || !c.rules.template_parameters) &&
               (w == "struct" || w == "union" || w == "enum" || w == "class" || w == "typedef")) {
        c.aggregate_word = true;
        c.class_word = c.class_word || w == "class";
        c.record_word = c.record_word || w == "struct" || w == "union" || w == "class";
        c.aggregate_word_at = c.identifiers;
        c.words_after_aggregate = true;
    }
    c.after_template = w == "template";
    if (c.after_template && c.template_angles == 0) {
        c.template_head = c.identifiers == 0;
        c.template_depth = c.open.size();
    }
    // No declaration or expression goes on with these words: the header
    // above lost its `{`, or has none and this is its body.
    if (c.inner_candidate != collector::inner_line::none) {
        const bool statement_line = c.inner_candidate == collector::inner_line::statement;
        bool inner = statement_line ? w == "if" || w == "for" || w == "while" || w == "switch" || w == "do"
                                    : w == "struct" || w == "union" || w == "enum";
        c.inner_candidate = collector::inner_line::none;
        // A deeper line under a class's head, its bases included, that
        // begins with a word that goes on no head (not `public Base` after
        // a ':' or ','): the class lost its `{`, and the brace that ends its
        // body closes none.
        if (c.rules.class_heads && !statement_line && record_head && !c.stray_closer && !c.nesting_lost &&
            (!c.in_directive || c.in_define)) {
            const bool after_base = c.last_code == ':' || c.last_code == ',';
            if (w == "typedef" || w == "using" || w == "friend" || w == "explicit" || w == "static" ||
                w == "inline" || inner ||
                (!after_base && (w == "public" || w == "private" || w == "protected" || w == "virtual")))
                lose_body(c, c.open.size());
        }
        if (c.rules.second_statements && statement_line && c.control_word && !c.in_directive &&
            (c.last_code == ')' || c.after_do_or_else)) {
            c.braceless = collector::body_stage::first;
            std::copy(c.inner_width, c.inner_width + tab_stop_count, c.braceless_width);
            c.braceless_depth = c.open.size();
        }
        // Any statement right under `try` or a `catch (...)` header: the
        // handler lost its `{`, which it cannot do without, and the brace
        // that ends its body closes none.
        if (c.rules.lost_handlers && (c.after_try || (c.catch_word && c.last_code == ')')) &&
            !c.after_header && !c.nesting_lost && !c.in_directive && lose_body(c, c.open.size()))
            inner = true;
        // A statement right under a function's header in a namespace or
        // `extern "C"`, whose brackets all paired: the function lost its
        // `{`, and the brace that ends its body closes none.
        if (c.rules.lost_bodies && (inner || w == "return") && after_closed_header(c) &&
            (!c.in_directive || (c.in_define && c.statement_first_bracket >= c.define_body))) {
            const block_shape around = c.text.brackets[c.open_at.back()].shape;
            if (around == block_shape::flat || (c.rules.member_bodies && in_class_body(c)))
                lose_body(c, c.open.size());
        } else if (c.rules.member_statements && statement_line && after_closed_header(c) && !c.in_directive &&
                   in_class_body(c) && !continues_header(w)) {
            c.member_statement_depth = c.open.size();
            std::copy(c.statement.width, c.statement.width + tab_stop_count, c.member_statement_width);
        }
        if (inner) {
            if (!c.after_header)
                std::copy(c.statement.width, c.statement.width + tab_stop_count, c.header_width);
            c.after_header = true;
            std::copy(c.inner_width, c.inner_width + tab_stop_count, c.statement.width);
        }
    }
    c.after_do_or_else = w == "do" || w == "else";
    c.after_try = w == "try";
    c.after_for = w == "for";
    c.after_control = w == "for" || w == "if" || w == "switch" || w == "while";
    c.after_closer = false;
    if (c.follower_is_word)
        settle_follower(c, !c.rules.closer_followers     ? block_shape::unknown
                           : w == "else" || w == "while" ? block_shape::code
                                                         : block_shape::aggregate);
    if (c.identifiers == 0 && c.braceless == collector::body_stage::second) {
        c.braceless = collector::body_stage::none;
        if (w != "else")
            lose_body(c, c.braceless_depth);
    }
    // `int size() const  return n; }`: in a class or a namespace, `return`
    // after a function's header on its line, whose brackets all paired:
    // the function lost its `{`, and the brace that ends its body closes
    // none. In a block, `if (a) return b;` is a statement.
    if (c.rules.inline_bodies && w == "return" && c.identifiers > 0 && !c.control_word &&
        after_closed_header(c) && !c.in_directive && line_of(c.text, c.text.brackets.size() - 1) == c.line) {
        const block_shape around = c.text.brackets[c.open_at.back()].shape;
        if (around == block_shape::flat || around == block_shape::aggregate)
            lose_body(c, c.open.size());
    }
    if (c.identifiers++ == 0) {
        c.catch_word = w == "catch";
        c.control_word = w == "if" || w == "for" || w == "while" || w == "else" || w == "do";
        c.case_word = w == "case" || w == "default";
        c.label_word = c.case_word || w == "public" || w == "private" || w == "protected";
    }
    // `class name` above `public:`: the class lost its `{`, and the label
    // is a statement of its own.
    else if (c.access_candidate)
        c.label_word = w == "public" || w == "private" || w == "protected";
    c.access_candidate = false;
    c.identifier.clear();
}

// A branch of the innermost group ends: whether it left a bracket unpaired.
void end_branch(collector& c, open_group& g)
{
    g.uneven = g.uneven || g.low < g.depth || c.open.size() != g.depth;
    g.group_low = std::min(g.group_low, g.low);
}

// The innermost group ends, its brackets before `here`. One whose branches
// may be alternatives is kept for settle_alternatives.
void end_group(collector& c, std::uint32_t here)
{
    bracket_text& t = c.text;
    open_group& g = c.open_groups.back();
    end_branch(c, g);
    if (g.kept != 0)
        t.conditionals[g.kept - 1].last = here;
    if (g.uneven && g.first < here) {
        const auto branches = static_cast<std::uint32_t>(1 + c.group_starts.size() - g.starts);
        t.uneven_groups.push_back({g.first, here, static_cast<std::uint32_t>(t.branch_starts.size()),
                                   branches, g.line, g.directive, g.condition, g.has_else, g.zero, false});
        const auto from = static_cast<std::ptrdiff_t>(g.starts);
        t.branch_starts.insert(t.branch_starts.end(), c.group_starts.begin() + from, c.group_starts.end());
        t.branch_lines.insert(t.branch_lines.end(), c.group_lines.begin() + from, c.group_lines.end());
    }
    c.group_starts.resize(g.starts);
    c.group_lines.resize(g.starts);
    const std::size_t low = g.group_low;
    // Without what `#if 0` skips, the groups around may leave brackets
    // unpaired.
    const bool zero_inside = g.uneven && (g.zero || g.zero_inside);
    c.open_groups.pop_back();
    if (zero_inside && !c.open_groups.empty()) {
        c.open_groups.back().zero_inside = true;
        c.open_groups.back().uneven = true;
    }
    // The group is part of the branch around it.
    if (!c.open_groups.empty())
        c.open_groups.back().low = std::min(c.open_groups.back().low, low);
}

// The directive word is complete: open, turn or close a conditional.
// A branch of `g` ends in the statement `end`: the branches agree while
// each ends where the first did, in the same statement or with none
// begun.
void branch_ends(open_group& g, const statement_state& end)
{
    const bool pending = end.statement_pending;
    if (!g.branch_ended) {
        g.branch_ended = true;
        g.end_pending = pending;
        g.end_line = end.statement.line;
        g.end_column = end.statement.column;
        return;
    }
    g.ends_agree = g.ends_agree && pending == g.end_pending &&
                   (pending || (end.statement.line == g.end_line && end.statement.column == g.end_column));
}

void end_directive_name(collector& c)
{
    c.reading_directive = false;
    const short_word& w = c.directive;
    bracket_text& t = c.text;
    const auto here = static_cast<std::uint32_t>(t.brackets.size());
    if (w == "if" || w == "ifdef" || w == "ifndef") {
        const conditional_kind k = w == "if"      ? conditional_kind::if_
                                   : w == "ifdef" ? conditional_kind::ifdef
                                                  : conditional_kind::ifndef;
        open_group g{c.line, here, k};
        g.depth = g.low = g.group_low = c.open.size();
        g.starts = c.group_starts.size();
        g.before = c.interrupted;
        c.open_groups.push_back(g);
    } else if ((w == "elif" || w == "else" || w == "elifdef" || w == "elifndef") && !c.open_groups.empty()) {
        open_group& g = c.open_groups.back();
        end_branch(c, g);
        // The next branch begins where the #if did.
        branch_ends(g, c.interrupted);
        c.interrupted = g.before;
        if (g.branch < 0xFFFF)
            ++g.branch;
        g.has_else = g.has_else || w == "else";
        g.depth = g.low = c.open.size();
        c.group_starts.push_back(here);
        c.group_lines.push_back(c.line);
    } else if (w == "endif" && !c.open_groups.empty()) {
        open_group& g = c.open_groups.back();
        branch_ends(g, c.interrupted);
        if (!g.has_else)
            branch_ends(g, g.before); // the empty branch past the last
        c.statement_broken = !g.ends_agree;
        end_group(c, here);
    } else if (w == "define") {
        c.in_define = true;
        c.define_first = c.define_body = c.define_statement = t.brackets.size();
        c.define_lead = collector::no_bracket;
        c.define_words = 0;
    }
}

// A string in C's form, its escapes decoded, from `p` (at its opening
// quote); false when it does not end on the line.
bool c_string(std::string_view t, std::size_t& p, std::string& out)
{
    auto digit_value = [](char ch) {
        return ch >= '0' && ch <= '9'   ? ch - '0'
               : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
               : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                        : 99;
    };
    for (++p; p < t.size(); ++p) {
        char ch = t[p];
        if (ch == '"')
            return ++p, true;
        if (ch != '\\' || p + 1 == t.size()) {
            out.push_back(ch);
            continue;
        }
        ch = t[++p];
        if (ch >= '0' && ch <= '7') {
            int v = 0;
            for (int k = 0; k < 3 && p < t.size() && t[p] >= '0' && t[p] <= '7'; ++k, ++p)
                v = v * 8 + (t[p] - '0');
            --p;
            out.push_back(static_cast<char>(v));
        } else if (ch == 'x') {
            int v = 0;
            while (p + 1 < t.size() && digit_value(t[p + 1]) < 16)
                v = (v * 16 + digit_value(t[++p])) & 0xFF;
            out.push_back(static_cast<char>(v));
        } else {
            const char* from = "ntrabfve";
            const char* to = "\n\t\r\a\b\f\v\x1b";
            const char* at = std::strchr(from, ch);
            out.push_back(at != nullptr && ch != '\0' ? to[at - from] : ch);
        }
    }
    return false;
}

// A line marker ("# N \"FILE\" ...", "#line N \"FILE\"", "#line N") ends:
// the next line is line N of FILE, or of the file it is in.
void take_marker(collector& c)
{
    const std::string_view t = c.directive_text; // cleared when the next directive starts
    if (t.size() >= collector::marker_room)
        return;
    std::size_t p = 0;
    auto blanks = [&] {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t'))
            ++p;
    };
    blanks();
    if (t.substr(p, 4) == "line" && p + 4 < t.size() && (t[p + 4] == ' ' || t[p + 4] == '\t')) {
        p += 4;
        blanks();
    }
    if (p == t.size() || t[p] < '0' || t[p] > '9')
        return;
    std::int64_t number = 0;
    for (; p < t.size() && t[p] >= '0' && t[p] <= '9'; ++p) {
        if (number > (std::int64_t{1} << 56))
            return;
        number = number * 10 + (t[p] - '0');
    }
    blanks();
    std::uint32_t file = c.marked_file;
    if (p < t.size() && t[p] == '"') {
        std::string name;
        if (!c_string(t, p, name))
            return;
        // Each name once: markers return to the same files again and again.
        std::vector<std::string>& names = c.text.file_names;
        auto known = std::find(names.begin(), names.end(), name);
        if (known == names.end())
            known = names.insert(names.end(), std::move(name));
        file = static_cast<std::uint32_t>(known - names.begin() + 1);
    }
    c.marked_file = file;
    c.text.line_marks.push_back({c.line + 1, number, file});
}

// A quote that reaches its line's end is a fault, but in a directive that
// is no definition (`#error don't`, `#include <it's.h>`) and in a group
// `#if 0` skips, where a compiler does not read it as a token.
bool quotes_may_run_out(const collector& c)
{
    if (c.in_directive && !c.in_define)
        return true;
    return std::any_of(c.open_groups.begin(), c.open_groups.end(),
                       [](const open_group& g) { return g.zero && g.branch == 0; });
}

void add_literal_fault(collector& c, literal_kind kind)
{
    bracket_text& t = c.text;
    if (t.literal_faults.size() == bracket_text::literal_fault_room) {
        ++t.literal_faults_untold;
        return;
    }
    // Said before the errors of brackets on its line, which it is likely
    // to have caused.
    const std::size_t before = c.literal_line == c.line ? c.line_first_bracket : t.brackets.size();
    t.literal_faults.push_back(
        {c.literal_line, c.literal_column, c.literal_code_points, static_cast<std::uint32_t>(before), kind});
}

// The line ends: a string or character constant still open is
// unterminated.
void end_literal_at_line_end(collector& c)
{
    if (!unterminated_at_line_end(c.lx.state) || quotes_may_run_out(c))
        return;
    add_literal_fault(c, c.lx.state == lexer_state::string ? literal_kind::string : literal_kind::character);
    // An opener of the line left open, whose closer the literal swallowed
    // (`puts("abc);`), is the literal's fault, not one of its own: set
    // aside, so that one fault gives one error.
    bracket_text& t = c.text;
    while (!c.open.empty() && c.open_at.back() >= c.line_first_bracket &&
           c.literal_closers[at(c.open.back())] > 0) {
        --c.literal_closers[at(c.open.back())];
        bracket& b = t.brackets[c.open_at.back()];
        if (!b.set_aside) {
            b.set_aside = true;
            ++t.set_aside;
        }
        close_innermost(c);
    }
}

// A character of a string or character constant: a closer there is
// counted, for the case that the literal runs out at its line's end.
void count_swallowed(collector& c, int ch)
{
    if (const bracket_char b = bracket_of(ch); b.is_bracket && !b.opening && in_quoted(c.lx.state))
        ++c.literal_closers[at(b.kind)];
}

// Remembers where a literal or comment begins: at the character just read,
// or at the slash before it for a comment.
void note_literal_start(collector& c, lexer_state from, lexer_state to)
{
    using enum lexer_state;
    if (to == from)
        return;
    const bool starts = (to == string && from != string_escape && from != raw_delimiter) ||
                        (to == character && from != character_escape && from != number_quote) ||
                        to == raw_delimiter || to == number_quote ||
                        (to == block_comment && from == after_slash);
    if (from == after_slash && (to == line_comment || to == block_comment)) {
        c.marker = {};
        c.in_marker = true;
    }
    if (!starts)
        return;
    for (auto& n : c.literal_closers)
        n = 0;
    const std::int64_t back = to == block_comment ? 1 : 0;
    c.literal_line = c.line;
    c.literal_column = c.column - back;
    c.literal_code_points = c.column - back - c.continuations;
}

// A marker comment: the brackets of its line, or of its definition, so
// far and from here on, are taken out of the pairing.
void take_marker_comment(collector& c)
{
    bracket_text& t = c.text;
    if (c.in_define ? c.aside_define : c.aside_line)
        return; // a marker before has done it
    const std::size_t from = c.in_define ? c.define_first : c.line_first_bracket;
    for (std::size_t i = from; i < t.brackets.size(); ++i) {
        if (!t.brackets[i].set_aside) {
            t.brackets[i].set_aside = true;
            ++t.set_aside;
        }
    }
    (c.in_define ? c.aside_define : c.aside_line) = true;
}

bool in_comment(lexer_state s)
{
    return s == lexer_state::line_comment || s == lexer_state::block_comment || s == lexer_state::block_star;
}

// What character `ch`, read in state `before`, tells of its line: whether
// it is a comment's, or something else than a blank.
void see_comments(collector& c, lexer_state before, int ch, bool leads)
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

// A line of comments alone extends the run of such lines before it, or
// starts one, unless it starts inside a comment begun behind code.
void end_comment_line(collector& c)
{
    if (c.lx.state == lexer_state::after_slash)
        c.line_other = true;
    if (!c.line_comment || c.line_other)
        return;
    if (c.comment_run_line != 0 && c.comment_run_end == c.line - 1) {
        c.comment_run_end = c.line;
    } else if (!c.lead_in_comment) {
        c.comment_run_line = c.comment_run_end = c.line;
        c.comment_run_column = c.lead_column;
    }
}

// Kept for opening brace `index` when its `}` would belong on another
// line than its own.
void keep_statement_start(collector& c, std::size_t index)
{
    // Only where declarations and statements stand: the rows of a table or
    // the operands of a call begin none, and a table of many rows would
    // keep one for each.
    if (!c.open_at.empty()) {
        const bracket& outer = c.text.brackets[c.open_at.back()];
        if (outer.kind != bracket_kind::brace || outer.shape == block_shape::aggregate)
            return;
    }
    const statement_mark& s = c.statement;
    const std::int64_t first = s.comment_line != 0 ? s.comment_line : s.line;
    const std::int64_t comment_lines = s.comment_line != 0 ? c.line - s.comment_line : 0;
    constexpr std::int64_t room = 0xFFFFFFFF;
    if (first == c.line || c.line - first > room || s.column > room || s.comment_column > room)
        return;
    c.text.statement_starts.push_back(
        {static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(c.line - s.line),
         static_cast<std::uint32_t>(s.column), static_cast<std::uint32_t>(s.code_points),
         static_cast<std::uint32_t>(comment_lines), static_cast<std::uint32_t>(s.comment_column)});
}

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

// A definition ends its statement as `;` does: where its last `)` or `]`
// closes none of its last statement's, the first that closed them all
// since the last brace, on an earlier line, closed the outermost too early
// (see bracket::closes_early), when that outermost one led its line or
// spanned lines, as an expression's does and a call's on one line does
// not. One walk over the brackets of the definition's last statement.
void end_define(collector& c)
{
    auto& b = c.text.brackets;
    const std::size_t end = b.size();
    if (!c.rules.define_ends || end <= c.define_body || b[end - 1].opening ||
        b[end - 1].kind == bracket_kind::brace || b[end - 1].set_aside)
        return;
    std::vector<std::size_t>& open = c.define_open;
    open.clear();
    std::size_t emptying = end;
    std::size_t outermost = end;
    for (std::size_t k = c.define_body; k + 1 < end; ++k) {
        if (b[k].set_aside)
            continue;
        if (b[k].kind == bracket_kind::brace)
            emptying = end; // a block or a table: a statement of its own
        if (b[k].opening) {
            open.push_back(k);
            continue;
        }
        // Unpaired or crossed before the last: not the one fault sought.
        if (open.empty() || b[open.back()].kind != b[k].kind)
            return;
        const std::size_t partner = open.back();
        open.pop_back();
        if (open.empty() && emptying == end && b[k].kind != bracket_kind::brace) {
            emptying = k;
            outermost = partner;
        }
    }
    // Its last `)` pairs with an opener under which the first bracket of
    // its last statement stays open, on an earlier line: it is the one
    // that closed that outermost, as the `)` before a `;` is (see
    // bracket::ends_statement). Not where a `;` stands after that first
    // bracket, which a `)` lost before it left open; nor in a list of
    // rows, its last no deeper than its first, whose first closed on its
    // line.
    if (c.rules.define_statement_ends && open.size() >= 2 && b[open.back()].kind == b[end - 1].kind) {
        const std::size_t under = open[open.size() - 2];
        if (under == c.define_lead && b[under].kind != bracket_kind::brace &&
            !same_line(c.text, under, end - 1) && deeper_than(b[end - 1].width, c.define_lead_width))
            b[end - 1].ends_statement = true;
    }
    if (!open.empty() || emptying == end || same_line(c.text, emptying, end - 1) ||
        (!b[outermost].leads && same_line(c.text, outermost, emptying)))
        return;
    b[emptying].closes_early = true;
}

void end_line(collector& c)
{
    c.in_marker = false; // a marker is on the comment's first line
    end_comment_line(c);
    if (c.reading_directive)
        end_directive_name(c);
    if (!c.identifier.empty())
        end_identifier(c);
    // Nothing behind a closing brace on its line: a block of code.
    if (c.awaiting_follower >= 0)
        settle_follower(c, c.rules.closer_followers ? block_shape::code : block_shape::unknown);
    if (c.line_closer >= 0) {
        std::uint32_t label = comment_label(c.closer_comment);
        if (label == 0 && c.rules.bare_namespace_labels)
            label = bare_name_label(c, c.closer_comment);
        set_label(c, static_cast<std::size_t>(c.line_closer), label);
        if (c.rules.closer_runs)
            label_closer_run(c);
        c.line_closer = -1;
        c.closer_comment.clear();
    }
    // A directive is a statement of its own.
    if (c.in_directive && !c.continued) {
        take_marker(c);
        if (c.directive == "if" && !c.open_groups.empty())
            c.open_groups.back().zero = says_zero(c.directive_text);
        if ((c.directive == "if" || c.directive == "ifdef" || c.directive == "ifndef") &&
            !c.open_groups.empty()) {
            open_group& g = c.open_groups.back();
            g.condition = c.conditions.of(c.directive_text);
            // Kept already for the brackets of its own line, `defined(X)`.
            if (g.kept != 0)
                c.text.conditionals[g.kept - 1].condition = g.condition;
        }
        if (c.in_define)
            end_define(c);
        c.in_directive = false;
        c.in_define = false;
        c.aside_define = false;
        if (c.rules.directives_between && !std::exchange(c.statement_broken, false))
            static_cast<statement_state&>(c) = c.interrupted;
        else
            end_statement(c);
    }
}

void start_line(collector& c)
{
    const bool goes_on = c.line_last_code == ',' || c.line_last_code == '(' || c.line_last_code == '[';
    for (std::size_t k = 0; goes_on && k < c.open_parens.size(); ++k) {
        const std::size_t at = c.open.size() - 1 - k;
        if (c.open[at] == bracket_kind::brace || c.open_at[at] < c.line_first_bracket)
            break;
        c.open_parens[c.open_parens.size() - 1 - k].line_goes_on = true;
    }
    c.line_last_code = 0;
    ++c.line;
    c.brace_at_line_end = collector::no_bracket;
    c.line_first_bracket = c.text.brackets.size();
    c.aside_line = false;
    c.column = 0;
    c.continuations = 0;
    c.at_start = true;
    for (auto& w : c.width)
        w = 0;
    c.lead_in_comment = c.line_comment = c.line_other = false;
}

// A brace that begins its statement inside one that opens an aggregate,
// right after its `{` or after a row's `},`: a row of a table, the first
// one or one after a directive (the others follow a ',').
bool row_of_list(const collector& c)
{
    if (!c.rules.nested_rows || c.last_brace < 0 || c.open.empty() || c.open.back() != bracket_kind::brace ||
        c.text.brackets[c.open_at.back()].shape != block_shape::aggregate)
        return false;
    const auto before = static_cast<std::size_t>(c.last_brace);
    const bracket& b = c.text.brackets[before];
    return before == c.open_at.back() || (!b.opening && b.shape == block_shape::aggregate);
}

// An indentation kept in 16 bits, past which any is as good.
void keep_width(std::uint16_t* to, const std::uint32_t* width)
{
    for (int k = 0; k < tab_stop_count; ++k)
        to[k] = static_cast<std::uint16_t>(std::min<std::uint32_t>(width[k], 0xFFFF));
}

void add_bracket(collector& c, bracket_kind kind, bool opening, bool leads, bool first_in_statement)
{
    bracket_text& t = c.text;
    const std::size_t index = t.brackets.size();
    // Indices are 32-bit in the blame; a text with more brackets than that
    // would not fit in memory anyway.
    if (index >= 0xFFFFFFFEu)
        throw std::bad_alloc();
    bracket b{};
    const auto high = static_cast<std::uint32_t>(static_cast<std::uint64_t>(c.line) >> 32);
    if (high != (t.line_epochs.empty() ? 0 : t.line_epochs.back().high))
        t.line_epochs.push_back({index, high});
    b.line_low = static_cast<std::uint32_t>(c.line);
    b.column_low = static_cast<std::uint32_t>(c.column);
    if (c.column >= column_aside) {
        b.column_low = column_aside;
        t.long_columns.emplace_back(index, c.column);
    }
    if (c.continuations != 0)
        t.code_point_columns.emplace_back(static_cast<std::uint32_t>(index), c.column - c.continuations);
    const std::uint32_t* width =
        opening && !leads && c.rules.statement_indentation ? c.statement.width : c.width;
    keep_width(b.width, width);
    b.in_define = c.in_define;
    if (!c.open_groups.empty()) {
        open_group& g = c.open_groups.back();
        if (g.kept == 0) {
            const auto line = static_cast<std::uint64_t>(g.line);
            t.conditionals.push_back({static_cast<std::uint32_t>(line),
                                      static_cast<std::uint16_t>(line >> 32), g.directive, g.condition,
                                      g.first, g.first});
            g.kept = static_cast<std::uint32_t>(t.conditionals.size());
        }
        b.group = g.kept;
        b.branch = g.branch;
    }
    b.kind = kind;
    b.opening = opening;
    b.leads = leads;
    // A lambda's body, `[&](int x) {` or `[&] {`, may end `};` or `})`;
    // not a namespace's or a class's after an attribute (`[[deprecated]]`).
    const bool lambda_body = c.rules.lambda_bodies && !c.flat_word && !c.aggregate_word &&
                             ((c.last_code == ')' && c.after_lambda_parameters) || c.last_code == ']');
    if (kind == bracket_kind::brace && opening && lambda_body)
        b.shape = block_shape::unknown;
    else if (kind == bracket_kind::brace && opening)
        b.shape = c.flat_word ? block_shape::flat
                  // An element of an initializer list, or a value.
                  : (c.rules.aggregate_words && c.aggregate_word) ||
                          (c.rules.initialiser_rows &&
                           (c.last_code == '=' || c.last_code == ',' || c.last_code == '('))
                      ? block_shape::aggregate
                  // A brace first in its statement: a list inside a list,
                  // or a bare block.
                  : first_in_statement && row_of_list(c) ? block_shape::aggregate
                                                         : block_shape::code;
    // A class's body, by its word, not a list's: but that of a header with
    // a `)` that closed none, whose `(` may have been lost before its words.
    // A struct's or a union's only among declarations, and not after a
    // `)`: in C a struct is declared inside a function, and names the
    // type a function returns (`struct tnum shift(struct tnum a)`).
    const bool among_declarations =
        c.open_at.empty() || t.brackets[c.open_at.back()].shape == block_shape::flat || in_class_body(c);
    const bool class_body = c.class_word || (c.record_word && c.last_code != ')' && among_declarations);
    if (kind == bracket_kind::brace && opening && class_body && c.last_code != '=' && !c.stray_closer)
        c.class_bodies.push_back(static_cast<std::uint32_t>(index));
    t.brackets.push_back(b);
    // Kept for the blame to judge it by the header instead (see
    // layout_rules::braceless_headers).
    if (width == c.statement.width && c.after_header) {
        bracket_text::header_width h{static_cast<std::uint32_t>(index), {}};
        keep_width(h.width, c.header_width);
        t.header_widths.push_back(h);
    }
    if (kind == bracket_kind::brace && opening)
        keep_statement_start(c, index);
    if (kind == bracket_kind::brace && opening && c.flat_word) {
        set_label(c, index, c.wrapper_label);
        c.wrapper_body = index;
        if (c.wrapper_label != 0 && c.wrapper_label != label_of("") &&
            c.wrapper_label != label_of("extern") && c.namespace_names.size() < 256 &&
            std::find(c.namespace_names.begin(), c.namespace_names.end(), c.wrapper_label) ==
                c.namespace_names.end())
            c.namespace_names.push_back(c.wrapper_label);
    }
    if (c.member_statement_depth != 0 && !opening && kind == bracket_kind::brace &&
        c.open.size() <= c.member_statement_depth) {
        if (leads && same_width(c.width, c.member_statement_width))
            lose_body(c, c.member_statement_depth);
        c.member_statement_depth = 0;
    }
    // A closer that finds no more open than at a lost namespace's head
    // ends that namespace.
    if (!opening && !c.aside_line && !c.aside_define && !c.lost_namespaces.empty() &&
        c.open.size() <= c.lost_namespaces.back()) {
        t.brackets.back().ends_lost_namespace = kind == bracket_kind::brace;
        c.lost_namespaces.pop_back();
    }
    const std::size_t statement_first = std::max(c.define_body, c.define_statement);
    if (c.in_define && !c.aside_line && !c.aside_define &&
        (c.define_lead == collector::no_bracket || c.define_lead < statement_first)) {
        c.define_lead = index;
        std::copy(c.width, c.width + tab_stop_count, c.define_lead_width);
    }
    if (c.aside_line || c.aside_define) {
        t.brackets.back().set_aside = true;
        ++t.set_aside;
    } else if (opening) {
        if (kind == bracket_kind::brace && c.open.size() <= c.member_statement_depth)
            c.member_statement_depth = 0; // the body's `{`, after all, or another block
        c.open.push_back(kind);
        c.open_at.push_back(static_cast<std::uint32_t>(index));
        if (kind != bracket_kind::brace) {
            collector::paren_lines& p = c.open_parens.emplace_back();
            keep_width(p.own.data(), c.width);
            p.on_label = c.code_line == c.line && c.code_lead == ':';
            p.lambda_parameters = c.last_code == ']';
        }
    } else if (!c.open.empty()) {
        c.nesting_lost = c.nesting_lost || c.open.back() != kind;
        if (c.open.back() != bracket_kind::brace) {
            const collector::paren_lines& closed = c.open_parens.back();
            const bracket& partner = t.brackets[c.open_at.back()];
            c.after_lambda_parameters = closed.lambda_parameters;
            const std::size_t n = c.open.size();
            const bool outermost =
                n < 2 || c.open[n - 2] == bracket_kind::brace || c.open_at[n - 2] < c.statement_first_bracket;
            // The first such closer is watched until the statement goes on
            // at its depth; one that closes below that depth ends the watch.
            if (c.arguments_closer >= 0 && n - 1 < c.arguments_depth)
                c.arguments_closer = -1;
            const bool watched = c.rules.continued_arguments && c.arguments_closer < 0 && outermost &&
                                 closed.contents_known && !partner.heads_control &&
                                 (!c.in_directive || c.in_define);
            if (watched) {
                c.arguments_closer = static_cast<std::int64_t>(index);
                c.arguments_comma = false;
                c.arguments_depth = n - 1;
                c.arguments_width = closed.contents;
            }
        }
        close_innermost(c);
        if (!c.open_groups.empty())
            c.open_groups.back().low = std::min(c.open_groups.back().low, c.open.size());
    } else if (!c.open_groups.empty()) {
        c.open_groups.back().uneven = true; // it closes what nothing opened
    }
    if (kind == bracket_kind::brace)
        c.last_brace = static_cast<std::int64_t>(index);
    if (kind == bracket_kind::brace && !opening) {
        c.awaiting_follower = static_cast<std::int64_t>(c.text.brackets.size() - 1);
        c.line_closer = c.awaiting_follower;
        c.closer_comment.clear();
    }
}

// Whether indentation `a` is deeper than `b` under a tab stop of 8, where the two lines differ only under
// another: that of a file that mixes tabs and blanks, as GNU style does
// (`      if (a)` / `\t  f(a);`).
bool deeper_under_eight(const std::uint32_t* a, const std::uint32_t* b)
{
    static_assert(tab_stops[0] == 8);
    return a[0] > b[0];
}

// How many of the brackets open a line that leads looks at, the innermost
// first: so that a line costs the same however many stand open.
constexpr std::size_t parens_looked_at = 64;

// What a code character that is not a blank tells.
void take_code(collector& c, int ch, bool leads)
{
    c.line_last_code = ch;
    if (c.arguments_closer >= 0 && ch == ',' && c.open.size() == c.arguments_depth)
        c.arguments_comma = true;
    // `.name = {` leading a line is a row of an initialiser: the row is
    // judged by its own line, whether or not the list's `{` is still there.
    if (leads && ch == '.' && c.rules.designators && !c.statement_pending && !c.in_directive &&
        (c.open.empty() || c.open.back() == bracket_kind::brace))
        std::copy(c.width, c.width + tab_stop_count, c.statement.width);
    if (c.brace_at_line_end != collector::no_bracket) {
        c.text.brackets[c.brace_at_line_end].followed = true;
        c.brace_at_line_end = collector::no_bracket;
    }
    if (leads && !c.in_directive && c.braceless == collector::body_stage::ended) {
        const bool same = is_identifier_char(ch) && same_width(c.width, c.braceless_width);
        c.braceless = same ? collector::body_stage::second : collector::body_stage::none;
    }
    // A line of code inside a parenthesis or square bracket stands deeper
    // than the line it opened on, but one that a closer or a brace leads
    // (`});`, a lambda's `{` under its call) or a comma (`( a` / `, b`).
    // Where the line stands deeper than some parenthesis around, the inner
    // ones it does not were to close before it; where it stands deeper
    // than none, it may begin a statement of its own, which says only that
    // one of them was. Only the innermost few are looked at, so that a
    // line costs the same however many stand open.
    if (leads && !c.in_directive && ch != '{' && ch != '}' && ch != ')' && ch != ']' && ch != ',') {
        std::size_t bottom = c.open.size();
        while (bottom > 0 && c.open.size() - bottom < parens_looked_at &&
               c.open[bottom - 1] != bracket_kind::brace)
            --bottom;
        bool inside = false;  // deeper than a parenthesis further out
        bool aligned = false; // with the contents of one further out
        bool blanks = true;   // the line is indented with blanks alone
        for (int k = 1; k < tab_stop_count; ++k)
            blanks = blanks && c.width[k] == c.width[0];
        for (std::size_t i = bottom; i < c.open.size(); ++i) {
            // Under no tab stop deeper: a tab under four blanks may be.
            const auto& w = c.open_parens[c.open_parens.size() - (c.open.size() - i)].own;
            bracket& b = c.text.brackets[c.open_at[i]];
            if ((aligned || !deeper_under_some(c.width, w.data())) && inside && !b.in_define)
                b.outdented = true;
            if (deeper_under_some(c.width, w.data()))
                inside = true;
            // Right after this one's `(`, opened on the line before, where
            // arguments line up: a `(` opened after it and still open was
            // to close before.
            if (c.rules.aligned_arguments && blanks && i + 1 < c.open.size() &&
                line_of(c.text, c.open_at[i]) == c.code_line &&
                std::int64_t{c.width[0]} == column_of(c.text, c.open_at[i]))
                aligned = true;
        }
    }
    // The first line that begins no deeper than a parenthesis open: where
    // it is the innermost and the line right before, one of its contents',
    // ends in a closer, that closer ends its contents (see
    // bracket_text::open_ends). The innermost few are looked at, past
    // braces, so that a block's `}` ends the contents of a `(` around it.
    if (leads && !c.in_directive && !c.open_parens.empty()) {
        if (c.open.back() != bracket_kind::brace) {
            const std::size_t opener = c.open_at.back();
            const std::size_t last = c.text.brackets.size() - 1;
            const collector::paren_lines& p = c.open_parens.back();
            const bracket& closer = c.text.brackets[last];
            // The closer ends the last line of code, the parenthesis's
            // contents went on from its line, and no list of another's (a
            // constructor's initialisers) makes the lines between others
            // than its.
            if (!p.ends_known && !deeper_under_some(c.width, p.own.data()) && last > opener && !p.ragged &&
                !p.on_label && p.line_goes_on && !c.text.brackets[opener].in_define &&
                !c.text.brackets[opener].heads_control && !closer.opening && closer.kind == c.open.back() &&
                !closer.set_aside && line_of(c.text, last) == c.code_line &&
                line_of(c.text, opener) < line_of(c.text, last))
                c.text.open_ends.push_back(
                    {static_cast<std::uint32_t>(opener), static_cast<std::uint32_t>(last)});
        }
        std::size_t parens = c.open_parens.size();
        for (std::size_t k = 0; k < std::min(c.open.size(), parens_looked_at) && parens > 0; ++k) {
            if (c.open[c.open.size() - 1 - k] == bracket_kind::brace)
                continue;
            collector::paren_lines& q = c.open_parens[--parens];
            // A constructor's initialisers (`: a(x),`) are no contents.
            q.ends_known = q.ends_known || ch == ':' || !deeper_under_some(c.width, q.own.data());
            q.ragged = q.ragged || (q.contents_known && deeper_under_some(q.contents.data(), c.width));
        }
    }
    if (leads && !c.in_directive) {
        c.code_line = c.line;
        c.code_lead = ch;
        // A `{` that leads its line stands no shallower than the first
        // line of its statement (`if (a)` / `  {`, or `{` under it): where
        // tabs and blanks mix, the tab stops under which it does, whatever
        // pairs.
        // And the statement under a control header without a `{` stands
        // deeper (`if (a)` / `  b();`).
        const bool brace = ch == '{';
        const bool body = ch != '{' && ch != '}' && c.control_word &&
                          (c.last_code == ')' || c.after_do_or_else) &&
                          (c.open.empty() || c.open.back() == bracket_kind::brace);
        if (c.rules.brace_lines && !c.statement_pending && (brace || body)) {
            for (int k = 0; k < tab_stop_count; ++k)
                c.text.tab_votes[k] +=
                    brace ? c.width[k] >= c.statement.width[k] : c.width[k] > c.statement.width[k];
        }
    }
    if (leads && c.wrapper_body != collector::no_bracket && !c.in_directive) {
        bracket& wrapper = c.text.brackets[c.wrapper_body];
        wrapper.body_indented = deeper_than(c.width, wrapper.width);
        c.wrapper_body = collector::no_bracket;
    }
    // Deeper under every tab stop: a line of tabs under one of blanks may
    // stand deeper under one only.
    if (std::exchange(c.after_template_head, false) && leads && c.rules.template_heads &&
        !c.statement_pending && deeper_than(c.width, c.statement.width))
        std::copy(c.width, c.width + tab_stop_count, c.statement.width);
    if (leads && !c.statement_pending && (!c.in_directive || c.in_define) &&
        !deeper_than(c.width, c.statement.width))
        c.statement_level = true;
    // A `)` or `]` after the `;`, on its line or leading the next, may
    // still belong to the statement; a `}` ends the block the statement
    // was the last of.
    const bool closer = ch == ')' || ch == ']';
    if ((leads || closer) && c.statement_end >= 0 && !c.in_directive) {
        c.text.brackets[static_cast<std::size_t>(c.statement_end)].ends_statement =
            !closer && !deeper_than(c.width, c.ended_width);
        c.statement_end = -1;
    }
    // The first line of a parenthesis's contents, unless a closer, a brace
    // or a comma leads it, or it stands no deeper than the parenthesis.
    if (leads && (!c.in_directive || c.in_define) && !c.open.empty() &&
        c.open.back() != bracket_kind::brace && ch != '{' && ch != '}' && ch != ')' && ch != ']' &&
        ch != ',') {
        collector::paren_lines& p = c.open_parens.back();
        if (!p.contents_known && deeper_under_some(c.width, p.own.data())) {
            keep_width(p.contents.data(), c.width);
            p.contents_known = true;
        }
    }
    if (leads && c.arguments_closer >= 0 && (!c.in_directive || c.in_define) &&
        c.open.size() <= c.arguments_depth) {
        const bool same = c.arguments_comma && c.open.size() == c.arguments_depth && ch != '{' && ch != '}' &&
                          ch != ')' && ch != ']' && ch != ',' && ch != ':' &&
                          same_width(c.width, c.arguments_width.data());
        if (same)
            c.text.brackets[static_cast<std::size_t>(c.arguments_closer)].closes_early = true;
        c.arguments_closer = -1;
    }
    if (leads && c.early_end >= 0 && !c.in_directive) {
        if (!deeper_than(c.width, c.ended_width))
            c.text.brackets[static_cast<std::size_t>(c.early_end)].closes_early = true;
        c.early_end = -1;
    }
    // A label ("case 1:", "public:", "out:") ends a statement of its own;
    // "::" does not.
    bool after_case = false; // the label just ended is a case's
    if (c.colon_pending) {
        c.colon_pending = false;
        if (ch == ':')
            return;
        after_case = c.label_word && c.case_word;
        end_statement(c);
    }
    // `enum : type` begins no label.
    if (c.rules.statement_labels && ch == ':' &&
        (c.label_word ||
         (c.identifiers == 1 && c.last_code == 0 && !(c.aggregate_word && c.rules.enum_bases)))) {
        c.colon_pending = true;
        return;
    }
    const bool first_in_statement = c.statement_pending;
    if (c.statement_pending) {
        c.statement_pending = false;
        if (c.member_statement_depth != 0 && leads && ch != '}' &&
            !deeper_than(c.width, c.member_statement_width))
            c.member_statement_depth = 0; // the next declaration
        c.statement = mark_statement(c, leads);
        c.statement_first_bracket = c.text.brackets.size();
        c.statement_level = false;
        c.emptying_closer = -1;
    } else if (leads && is_identifier_char(ch) && (c.open.empty() || c.open.back() == bracket_kind::brace)) {
        c.access_candidate = c.rules.statement_labels && c.last_code == 0 && c.aggregate_word;
        // A word that leads a line deeper than the statement's first, after
        // a statement's header whose brackets have closed, or after the
        // words alone of an aggregate's: see end_identifier.
        const bool deeper = c.rules.tabs_of_eight ? deeper_under_eight(c.width, c.statement.width)
                                                  : deeper_than(c.width, c.statement.width);
        c.inner_candidate = !deeper || !c.rules.statement_indentation ? collector::inner_line::none
                            : c.last_code == ')' || c.after_do_or_else || c.after_try
                                ? collector::inner_line::statement
                            : c.aggregate_word && (c.last_code == 0 || (c.rules.class_heads && c.record_word))
                                ? collector::inner_line::member
                                : collector::inner_line::none;
        std::copy(c.width, c.width + tab_stop_count, c.inner_width);
    }
    const bool in_head =
        c.rules.namespace_heads && c.head != namespace_head::none && c.open.size() == c.head_depth;
    if (is_identifier_char(ch)) {
        if (c.identifier.empty() && c.awaiting_follower >= 0)
            c.follower_is_word = true;
        // Should the word end the head, its declaration begins here.
        if (c.identifier.empty() && in_head)
            c.head_word = mark_statement(c, leads);
        c.identifier.push_back(static_cast<char>(ch));
        return;
    }
    c.after_do_or_else = c.after_try = false;
    const bool after_control = std::exchange(c.after_control, false);
    if (c.words_after_aggregate && ch != '*' && ch != '&' && ch != ':') {
        c.words_after_aggregate = false;
        if (ch == '(' && c.rules.function_declarators &&
            (c.open.empty() || c.open.back() == bracket_kind::brace) &&
            c.identifiers - c.aggregate_word_at >= 3)
            c.aggregate_word = false;
    }
    if (c.open.size() != c.template_depth) {
    } else if (ch == '<' && (c.template_angles > 0 || c.after_template)) {
        ++c.template_angles;
    } else if (ch == '>' && c.template_angles > 0 && --c.template_angles == 0 && c.template_head) {
        c.template_head = false;
        c.after_template_head = true;
    }
    c.after_template = false;
    // Only where a parenthesis of the statement's own is open under it,
    // the ')' lost may be an inner one; and only where every line after
    // the first stands deeper, so that the lines are one statement's.
    if (ch == ';' && c.after_closer && !c.in_directive && !c.statement_level &&
        deeper_than(c.width, c.statement.width) && !c.open.empty() && c.open.back() != bracket_kind::brace &&
        c.open_at.back() >= c.statement_first_bracket && !c.text.brackets[c.open_at.back()].heads_control) {
        c.statement_end = static_cast<std::int64_t>(c.text.brackets.size() - 1);
        std::copy(c.statement.width, c.statement.width + tab_stop_count, c.ended_width);
    } else if (ch == ';' && c.after_closer && c.stray_closer && c.emptying_closer >= 0 && !c.in_directive &&
               !c.statement_level && deeper_than(c.width, c.statement.width) &&
               !same_line(c.text, static_cast<std::size_t>(c.emptying_closer), c.text.brackets.size() - 1)) {
        // The statement's last `)` closes none of its own: one before it
        // closed the outermost, and the `(` lost is before that.
        c.early_end = c.emptying_closer;
        std::copy(c.statement.width, c.statement.width + tab_stop_count, c.ended_width);
    }
    if (in_head && ch != '{')
        take_head_char(c, ch, leads);
    if (c.awaiting_follower >= 0 && !c.follower_is_word)
        settle_follower(c, c.rules.closer_followers && (ch == ';' || ch == ',') ? block_shape::aggregate
                                                                                : block_shape::unknown);
    c.after_closer = false;
    if (const bracket_char b = bracket_of(ch); b.is_bracket) {
        auto own_paren_open = [&] {
            return !c.open.empty() && c.open.back() != bracket_kind::brace &&
                   c.open_at.back() >= c.statement_first_bracket;
        };
        const bool closes_own = !b.opening && own_paren_open();
        add_bracket(c, b.kind, b.opening, leads, first_in_statement);
        if (b.opening && b.kind == bracket_kind::brace)
            c.brace_at_line_end = c.text.brackets.size() - 1;
        if (!b.opening && b.kind != bracket_kind::brace) {
            c.stray_closer = !closes_own;
            if (closes_own && !own_paren_open() && c.emptying_closer < 0)
                c.emptying_closer = static_cast<std::int64_t>(c.text.brackets.size() - 1);
        }
        c.text.brackets.back().heads_control = b.opening && after_control;
        c.text.brackets.back().after_case = after_case && b.opening && b.kind == bracket_kind::brace;
        c.after_closer = !b.opening && b.kind != bracket_kind::brace;
    }
    if (ch == '(' && c.after_for)
        c.for_paren = c.open.size();
    else if (c.for_paren > c.open.size())
        c.for_paren = 0;
    c.after_for = false;
    // The ';' of a `for` header ends no statement: the header goes on, and
    // its block is judged by the line of its `for`.
    const bool in_for_header =
        c.rules.for_headers && c.for_paren != 0 && c.open.size() == c.for_paren && ch == ';';
    // A definition's `;` outside its own brackets ends one of its
    // statements.
    if (ch == ';' && c.in_define && (c.open_at.empty() || c.open_at.back() < c.define_first))
        c.define_body = c.text.brackets.size();
    if (ch == ';' && c.in_define && !in_for_header)
        c.define_statement = c.text.brackets.size();
    if (c.braceless == collector::body_stage::first && (ch == '{' || ch == '}'))
        c.braceless = collector::body_stage::none;
    else if (c.braceless == collector::body_stage::first && ch == ';' && !in_for_header &&
             c.open.size() == c.braceless_depth)
        c.braceless = collector::body_stage::ended;
    if ((ch == ';' && !in_for_header) || ch == '{' || ch == '}')
        end_statement(c);
    else if (ch != '\\')
        c.last_code = ch; // a definition's line goes on after its backslash
}

void take(collector& c, int ch)
{
    ++c.column;
    c.continuations += (ch & 0xC0) == 0x80;
    if (c.in_directive && c.directive_text.size() < collector::marker_room)
        c.directive_text.push_back(static_cast<char>(ch));
    const bool blank = ch == ' ' || ch == '\t';
    const bool leads = c.at_start && !blank;
    if (c.at_start) {
        if (blank) {
            for (int k = 0; k < tab_stop_count; ++k) {
                const auto stop = static_cast<std::uint32_t>(tab_stops[k]);
                // Past what a bracket keeps, any width is as good.
                if (c.width[k] <= 0xFFFF)
                    c.width[k] = ch == ' ' ? c.width[k] + 1 : (c.width[k] / stop + 1) * stop;
            }
        } else {
            c.at_start = false;
            if (ch == '#' && c.lx.state == lexer_state::code && !c.in_directive) {
                // A directive between the statements may well mean their
                // indentation (code under an #ifdef set deeper).
                if (c.braceless != collector::body_stage::first)
                    c.braceless = collector::body_stage::none;
                c.interrupted = c;
                end_statement(c);
                c.directive_text.clear();
                c.in_directive = true;
                c.reading_directive = true;
                c.directive.clear();
            }
        }
    } else if (c.reading_directive) {
        if (ch >= 'a' && ch <= 'z' && c.directive.length < short_word::room)
            c.directive.push_back(static_cast<char>(ch));
        else if (!c.directive.empty() || !blank)
            end_directive_name(c);
    }

    const lexer_state from = c.lx.state;
    const bool code = step(c.lx, ch);
    if (!code)
        count_swallowed(c, ch);
    if (c.in_marker && from != lexer_state::after_slash) {
        if (const std::optional<bool> found = c.marker.take(ch)) {
            c.in_marker = false;
            if (*found)
                take_marker_comment(c);
        }
    }
    note_literal_start(c, from, c.lx.state);
    if (c.line_closer >= 0 && !code && c.closer_comment.size() < 256 &&
        (c.lx.state == lexer_state::line_comment || c.lx.state == lexer_state::block_comment))
        c.closer_comment.push_back(static_cast<char>(ch));
    // A `(` right after a macro's name opens its parameter list, which is
    // no part of the body.
    if (c.in_define && code && ch == '(' && !c.identifier.empty() && c.define_words == 1 &&
        c.define_body == c.text.brackets.size())
        c.define_body += 2;
    if ((!code || !is_identifier_char(ch)) && !c.identifier.empty())
        end_identifier(c);
    if (code && !blank && ch != '\f' && ch != '\v')
        take_code(c, ch, leads);
    see_comments(c, from, ch, leads);
    c.continued = ch == '\\';
}

} // namespace

bool says_zero(std::string_view directive)
{
    std::size_t p = directive.find("if");
    if (p == std::string_view::npos)
        return false;
    p += 2;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    if (p == directive.size() || directive[p] != '0')
        return false;
    ++p;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    return p == directive.size() || directive[p] == '/';
}

std::uint32_t condition_numbers::of(std::string_view directive)
{
    std::size_t p = 0;
    while (p < directive.size() && (directive[p] == ' ' || directive[p] == '\t'))
        ++p;
    const bool ifdef = directive.substr(p, 5) == "ifdef";
    const bool ifndef = directive.substr(p, 6) == "ifndef";
    p += ifndef ? 6 : ifdef ? 5 : 2;
    // Its words, each ended by a byte no word holds.
    std::string words;
    auto add = [&words](std::string_view word) { words.append(word).push_back('\xFF'); };
    if (ifndef)
        add("!");
    if (ifdef || ifndef)
        add("defined");
    while (p < directive.size()) {
        const char ch = directive[p];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\\' || ch == '\n' || ch == '(' || ch == ')') {
            ++p; // `defined(X)` as `defined X`
            continue;
        }
        if (ch == '/' && p + 1 < directive.size() && (directive[p + 1] == '/' || directive[p + 1] == '*'))
            break;
        std::size_t end = p + 1;
        if (is_identifier_char(static_cast<unsigned char>(ch))) {
            while (end < directive.size() && is_identifier_char(static_cast<unsigned char>(directive[end])))
                ++end;
        }
        add(directive.substr(p, end - p));
        p = end;
    }
    return numbers.try_emplace(std::move(words), size()).first->second;
}

void collect_brackets(text_input& in, bracket_text& text, const reading_rules& rules)
{
    collector c(text, rules);
    for (int ch; (ch = next_char(in)) != end_of_text;) {
        if (ch == '\n') {
            end_literal_at_line_end(c);
            end_line(c);
            step(c.lx, ch);
            start_line(c);
            continue;
        }
        // Inside a comment or literal, past the line's indentation and
        // outside a directive, most characters only take a column.
        if (!c.at_start && !c.in_directive && c.line_closer < 0 && !c.in_marker &&
            !lexer_stop_of.stops[static_cast<int>(c.lx.state)][ch] && !in_code(c.lx.state)) {
            ++c.column;
            c.continuations += (ch & 0xC0) == 0x80;
            c.continued = ch == '\\';
            count_swallowed(c, ch);
            continue;
        }
        take(c, ch);
    }
    end_literal_at_line_end(c);
    end_line(c);
    while (!c.open_groups.empty())
        end_group(c, static_cast<std::uint32_t>(text.brackets.size()));
    switch (c.lx.state) {
    case lexer_state::raw_delimiter:
    case lexer_state::raw_body:
    case lexer_state::raw_closing:
        add_literal_fault(c, literal_kind::raw_string);
        break;
    case lexer_state::block_comment:
    case lexer_state::block_star:
        add_literal_fault(c, literal_kind::comment);
        break;
    default:
        break;
    }
    // A closer's label is known at its line's end, after those of the
    // openers behind it on the line.
    std::sort(text.labels.begin(), text.labels.end(),
              [](const bracket_text::label& a, const bracket_text::label& b) { return a.at < b.at; });
    text.conditions = c.conditions.size();
    settle_alternatives(text);
    drop_set_aside(text);
    if (read_for_groups(in))
        take_unpaired_reading(text);
}

std::int64_t line_of(const bracket_text& text, std::size_t i)
{
    std::uint64_t high = 0;
    if (!text.line_epochs.empty()) {
        auto e =
            std::upper_bound(text.line_epochs.begin(), text.line_epochs.end(), i,
                             [](std::size_t at, const bracket_text::line_epoch& x) { return at < x.first; });
        if (e != text.line_epochs.begin())
            high = std::prev(e)->high;
    }
    return static_cast<std::int64_t>(high << 32 | text.brackets[i].line_low);
}

namespace {

// The entry of bracket `i` in one of the text's tables kept aside, which
// hold entries in the order of their brackets (`at` says an entry's), or
// the table's end.
template <class Table, class At>
auto entry_of(const Table& table, std::size_t i, At at)
{
    auto e = std::lower_bound(table.begin(), table.end(), i,
                              [&](const auto& x, std::size_t bracket) { return at(x) < bracket; });
    return e != table.end() && at(*e) == i ? e : table.end();
}

} // namespace

std::int64_t column_of(const bracket_text& text, std::size_t i)
{
    if (text.brackets[i].column_low != column_aside)
        return text.brackets[i].column_low;
    return entry_of(text.long_columns, i, [](const auto& x) { return x.first; })->second;
}

std::optional<statement_place> statement_start_of(const bracket_text& text, std::size_t i)
{
    const auto e =
        entry_of(text.statement_starts, i, [](const bracket_text::statement_start& x) { return x.at; });
    if (e == text.statement_starts.end())
        return std::nullopt;
    const std::int64_t line = line_of(text, i);
    return statement_place{line - e->lines_before, e->column, e->code_point_column,
                           e->comment_lines_before != 0 ? line - e->comment_lines_before : 0,
                           e->comment_column};
}

const std::uint16_t* header_width_of(const bracket_text& text, std::size_t i)
{
    const auto e = entry_of(text.header_widths, i, [](const bracket_text::header_width& x) { return x.at; });
    return e != text.header_widths.end() ? e->width : nullptr;
}

std::uint32_t label_of(const bracket_text& text, std::size_t i)
{
    if (!text.brackets[i].labelled)
        return 0;
    return entry_of(text.labels, i, [](const bracket_text::label& x) { return x.at; })->hash;
}

std::int64_t code_point_column_of(const bracket_text& text, std::size_t i)
{
    const auto e = entry_of(text.code_point_columns, i, [](const auto& x) { return x.first; });
    return e != text.code_point_columns.end() ? e->second : column_of(text, i);
}

presumed_line presumed_of(const bracket_text& text, std::int64_t line)
{
    auto e = std::upper_bound(text.line_marks.begin(), text.line_marks.end(), line,
                              [](std::int64_t l, const bracket_text::line_mark& m) { return l < m.first; });
    if (e == text.line_marks.begin())
        return {{}, line};
    const bracket_text::line_mark& m = *std::prev(e);
    return {m.file == 0 ? std::string_view{} : std::string_view(text.file_names[m.file - 1]),
            m.number + (line - m.first)};
}

const char* directive_name(conditional_kind k)
{
    switch (k) {
    case conditional_kind::ifdef:
        return "ifdef";
    case conditional_kind::ifndef:
        return "ifndef";
    default:
        return "if";
    }
}
