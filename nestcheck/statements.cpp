// The statement reader: the statement each bracket stands in, where it
// began and how deep, and what it says of the block a brace opens and of
// the brackets lost around it.
#include "reading.h"

namespace reading {

namespace {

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

// Where the bracket at `index` stands: its line and column, those past 32
// bits kept aside, and its column in code points where bytes that are not
// ASCII stand before it.
bracket placed_bracket(collector& c, std::size_t index)
{
    bracket_text& t = c.text;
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
    return b;
}

// The shape of the block an opening brace opens, by the statement before
// it. A lambda's body, `[&](int x) {` or `[&] {`, may end `};` or `})`; not
// a namespace's or a class's after an attribute (`[[deprecated]]`).
block_shape shape_of_opening_brace(const collector& c, bool first_in_statement)
{
    const bool lambda_body = c.rules.lambda_bodies && !c.flat_word && !c.aggregate_word &&
                             ((c.last_code == ')' && c.after_lambda_parameters) || c.last_code == ']');
    if (lambda_body)
        return block_shape::unknown;
    if (c.flat_word)
        return block_shape::flat;
    // An element of an initializer list, or a value.
    if ((c.rules.aggregate_words && c.aggregate_word) ||
        (c.rules.initialiser_rows && (c.last_code == '=' || c.last_code == ',' || c.last_code == '(')))
        return block_shape::aggregate;
    // A brace first in its statement: a list inside a list, or a bare block.
    return first_in_statement && row_of_list(c) ? block_shape::aggregate : block_shape::code;
}

// A class's body, by its word, not a list's: but that of a header with a
// `)` that closed none, whose `(` may have been lost before its words. A
// struct's or a union's only among declarations, and not after a `)`: in C
// a struct is declared inside a function, and names the type a function
// returns (`struct tnum shift(struct tnum a)`).
void note_class_body(collector& c, std::size_t index)
{
    const bool among_declarations =
        c.open_at.empty() || c.text.brackets[c.open_at.back()].shape == block_shape::flat || in_class_body(c);
    const bool class_body = c.class_word || (c.record_word && c.last_code != ')' && among_declarations);
    if (class_body && c.last_code != '=' && !c.stray_closer)
        c.class_bodies.push_back(static_cast<std::uint32_t>(index));
}

// The bracket at `index` takes part in what is open: an opener opens, a
// closer closes the innermost; one a marker sets aside does neither.
void take_into_open(collector& c, bracket_kind kind, bool opening, std::size_t index)
{
    bracket_text& t = c.text;
    if (c.aside_line || c.aside_define) {
        t.brackets.back().set_aside = true;
        ++t.set_aside;
    } else if (opening) {
        member_statement_opener(c, kind);
        c.open.push_back(kind);
        c.open_at.push_back(static_cast<std::uint32_t>(index));
        if (kind != bracket_kind::brace)
            open_paren_lines(c);
    } else if (!c.open.empty()) {
        c.nesting_lost = c.nesting_lost || c.open.back() != kind;
        if (c.open.back() != bracket_kind::brace) {
            const collector::paren_lines& closed = c.open_parens.back();
            c.after_lambda_parameters = closed.lambda_parameters;
            watch_arguments_closer(c, closed, t.brackets[c.open_at.back()], index);
        }
        close_innermost(c);
        group_bracket_closed(c);
    } else {
        group_closes_nothing(c);
    }
}

// A bracket of code: kept, with what its statement and the lines around
// it say of it, and taken into what is open.
void add_bracket(collector& c, bracket_kind kind, bool opening, bool leads, bool first_in_statement)
{
    bracket_text& t = c.text;
    const std::size_t index = t.brackets.size();
    // Indices are 32-bit in the blame; a text with more brackets than that
    // would not fit in memory anyway.
    if (index >= 0xFFFFFFFEu)
        throw std::bad_alloc();
    bracket b = placed_bracket(c, index);
    const std::uint32_t* width =
        opening && !leads && c.rules.statement_indentation ? c.statement.width : c.width;
    keep_width(b.width, width);
    b.in_define = c.in_define;
    keep_in_group(c, b);
    b.kind = kind;
    b.opening = opening;
    b.leads = leads;
    const bool opens_block = kind == bracket_kind::brace && opening;
    if (opens_block)
        b.shape = shape_of_opening_brace(c, first_in_statement);
    if (opens_block)
        note_class_body(c, index);
    t.brackets.push_back(b);
    // Kept for the blame to judge it by the header instead (see
    // layout_rules::braceless_headers).
    if (width == c.statement.width && c.after_header) {
        bracket_text::header_width h{static_cast<std::uint32_t>(index), {}};
        keep_width(h.width, c.header_width);
        t.header_widths.push_back(h);
    }
    if (opens_block)
        keep_statement_start(c, index);
    if (opens_block && c.flat_word) {
        label_wrapper(c, index);
        c.wrapper_body = index;
    }
    member_statement_closer(c, opening, kind, leads);
    end_lost_body(c, opening, kind);
    note_definition_lead(c, index);
    take_into_open(c, kind, opening, index);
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

// designators: `.name = {` leading a line is a row of an initialiser: the
// row is judged by its own line, whether or not the list's `{` is still
// there.
void take_designator_row(collector& c, int ch, bool leads)
{
    if (leads && ch == '.' && c.rules.designators && !c.statement_pending && !c.in_directive &&
        (c.open.empty() || c.open.back() == bracket_kind::brace))
        std::copy(c.width, c.width + tab_stop_count, c.statement.width);
}

// A line of code begins. brace_lines: a `{` that leads its line stands no
// shallower than the first line of its statement (`if (a)` / `  {`, or `{`
// under it): where tabs and blanks mix, the tab stops under which it does,
// whatever pairs. And the statement under a control header without a `{`
// stands deeper (`if (a)` / `  b();`).
void note_line_lead(collector& c, int ch, bool leads)
{
    if (!leads || c.in_directive)
        return;
    c.code_line = c.line;
    c.code_lead = ch;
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

// The first line of code in a namespace's or `extern "C"`'s body: whether
// it stands deeper than the wrapper's statement.
void judge_wrapper_body(collector& c, bool leads)
{
    if (!leads || c.wrapper_body == collector::no_bracket || c.in_directive)
        return;
    bracket& wrapper = c.text.brackets[c.wrapper_body];
    wrapper.body_indented = deeper_than(c.width, wrapper.width);
    c.wrapper_body = collector::no_bracket;
}

// template_heads: the line right after a `template <...>` head, deeper
// under every tab stop (a line of tabs under one of blanks may stand deeper
// under one only), is the declaration's, by which its statement is judged.
void take_template_head_line(collector& c, bool leads)
{
    if (std::exchange(c.after_template_head, false) && leads && c.rules.template_heads &&
        !c.statement_pending && deeper_than(c.width, c.statement.width))
        std::copy(c.width, c.width + tab_stop_count, c.statement.width);
}

// statement_labels: a label ("case 1:", "public:", "out:") ends a statement
// of its own; "::" does not; nor does `enum : type`. True when the
// character is the label's colon, taken.
bool take_label_colon(collector& c, int ch, bool& after_case)
{
    if (c.colon_pending) {
        c.colon_pending = false;
        if (ch == ':')
            return true;
        after_case = c.label_word && c.case_word;
        end_statement(c);
    }
    if (c.rules.statement_labels && ch == ':' &&
        (c.label_word ||
         (c.identifiers == 1 && c.last_code == 0 && !(c.aggregate_word && c.rules.enum_bases)))) {
        c.colon_pending = true;
        return true;
    }
    return false;
}

// The statement begins at this character.
void begin_statement(collector& c, int ch, bool leads)
{
    c.statement_pending = false;
    member_statement_next(c, ch, leads);
    c.statement = mark_statement(c, leads);
    c.statement_first_bracket = c.text.brackets.size();
    c.statement_level = false;
    c.emptying_closer = -1;
}

// A word that leads a line deeper than the statement's first, after a
// statement's header whose brackets have closed, or after the words alone
// of an aggregate's: a line that may begin a statement of its own, which
// its first word decides (see judge_inner_line).
void watch_inner_line(collector& c, int ch, bool leads)
{
    if (!leads || !is_identifier_char(ch) || !(c.open.empty() || c.open.back() == bracket_kind::brace))
        return;
    c.access_candidate = c.rules.statement_labels && c.last_code == 0 && c.aggregate_word;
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

// A character of a word.
void take_word_char(collector& c, int ch, bool leads, bool in_head)
{
    if (c.identifier.empty() && c.awaiting_follower >= 0)
        c.follower_is_word = true;
    // Should the word end the head, its declaration begins here.
    if (c.identifier.empty() && in_head)
        c.head_word = mark_statement(c, leads);
    c.identifier.push_back(static_cast<char>(ch));
}

// function_declarators: after an aggregate's word, the first character
// other than `*`, `&` and `:` ends its words; a `(` after two more words is
// a function's: `struct page *virt_to_page(`, `enum kind kind_of(`.
void end_words_after_aggregate(collector& c, int ch)
{
    if (!c.words_after_aggregate || ch == '*' || ch == '&' || ch == ':')
        return;
    c.words_after_aggregate = false;
    if (ch == '(' && c.rules.function_declarators &&
        (c.open.empty() || c.open.back() == bracket_kind::brace) && c.identifiers - c.aggregate_word_at >= 3)
        c.aggregate_word = false;
}

// The angles of `template <...>`, at the depth of brackets where it opened.
void take_template_angle(collector& c, int ch)
{
    if (c.open.size() != c.template_depth) {
    } else if (ch == '<' && (c.template_angles > 0 || c.after_template)) {
        ++c.template_angles;
    } else if (ch == '>' && c.template_angles > 0 && --c.template_angles == 0 && c.template_head) {
        c.template_head = false;
        c.after_template_head = true;
    }
    c.after_template = false;
}

// A bracket character: the bracket kept, and what it says of the
// statement's parentheses and of the block it opens.
void take_bracket_char(collector& c, bracket_char b, bool leads, bool first_in_statement, bool after_control,
                       bool after_case)
{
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

// for_headers: the parenthesis of a `for` header; whether the character is
// a `;` in it, which ends no statement: the header goes on, and its block
// is judged by the line of its `for`.
bool take_for_header(collector& c, int ch)
{
    if (ch == '(' && c.after_for)
        c.for_paren = c.open.size();
    else if (c.for_paren > c.open.size())
        c.for_paren = 0;
    c.after_for = false;
    return c.rules.for_headers && c.for_paren != 0 && c.open.size() == c.for_paren && ch == ';';
}

// The word is a namespace's head's: its name, a part of it, or a macro
// behind it (see take_head_word); without that rule, the word after
// `namespace` is its name.
void take_namespace_word(collector& c, const short_word& w)
{
    if (!c.rules.namespace_heads) {
        if (c.head == namespace_head::keyword) {
            c.head = namespace_head::name;
            c.wrapper_label = label_from(w.hash);
        }
    } else if (c.head != namespace_head::none && c.open.size() == c.head_depth) {
        take_head_word(c, w);
    }
}

// Words of the statement, outside parentheses (words inside, a cast's or a
// sizeof's, say nothing of the block), that say what block its brace opens:
// a wrapper's, an aggregate's; and `template`.
void note_declaration_word(collector& c, const short_word& w)
{
    const bool outside_parens = c.open.empty() || c.open.back() == bracket_kind::brace;
    if (outside_parens && (w == "namespace" || w == "extern")) {
        c.flat_word = true;
        if (w == "namespace") {
            c.head = namespace_head::keyword;
            c.head_depth = c.open.size();
        }
        c.wrapper_label = label_of_name(w == "namespace" ? "" : "extern");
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
}

// The statement's last word, for what follows it; and the word after a
// closing brace on its line, which says what the brace closed (`} else`,
// `} while`: code; `} name;`: an aggregate).
void note_last_word(collector& c, const short_word& w)
{
    c.after_do_or_else = w == "do" || w == "else";
    c.after_try = w == "try";
    c.after_for = w == "for";
    c.after_control = w == "for" || w == "if" || w == "switch" || w == "while";
    c.after_closer = false;
    if (c.follower_is_word)
        settle_follower(c, !c.rules.closer_followers     ? block_shape::unknown
                           : w == "else" || w == "while" ? block_shape::code
                                                         : block_shape::aggregate);
}

// The statement's first word, which says what kind of statement it is; and
// `class name` above `public:`: the class lost its `{`, and the label is a
// statement of its own.
void note_first_word(collector& c, const short_word& w)
{
    if (c.identifiers++ == 0) {
        c.catch_word = w == "catch";
        c.control_word = w == "if" || w == "for" || w == "while" || w == "else" || w == "do";
        c.case_word = w == "case" || w == "default";
        c.label_word = c.case_word || w == "public" || w == "private" || w == "protected";
    } else if (c.access_candidate) {
        c.label_word = w == "public" || w == "private" || w == "protected";
    }
    c.access_candidate = false;
}

} // namespace

// The statement so far is a header whose brackets all paired, in a block
// that was open before it: what a function's header is, whose body may
// follow.
bool after_closed_header(const collector& c)
{
    return c.last_code == ')' && !c.stray_closer && !c.nesting_lost && !c.after_header && !c.open.empty() &&
           c.open.back() == bracket_kind::brace && c.open_at.back() < c.statement_first_bracket;
}

// The innermost open bracket is a class's body.
bool in_class_body(const collector& c)
{
    return !c.open_at.empty() && !c.class_bodies.empty() && c.class_bodies.back() == c.open_at.back();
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
    c.ends.arguments_closer = -1;
}

void settle_follower(collector& c, block_shape shape)
{
    c.text.brackets[static_cast<std::size_t>(c.awaiting_follower)].shape = shape;
    c.awaiting_follower = -1;
    c.follower_is_word = false;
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

// An identifier of code has ended: each step reads it for what it decides.
void end_identifier(collector& c)
{
    const short_word& w = c.identifier;
    if (c.in_define && c.define.words == 1) // past `define`: the macro's name
        c.define.name = name_key(w);
    else if (c.in_define ? c.rules.macro_families : !c.macros.bodies.empty() && !c.in_directive)
        note_macro_use(c, w);
    c.define.words += c.in_define;
    const bool record_head = c.record_word; // before this word
    take_namespace_word(c, w);
    note_declaration_word(c, w);
    if (c.inner_candidate != collector::inner_line::none)
        judge_inner_line(c, w, record_head);
    note_last_word(c, w);
    second_statement_word(c, w);
    inline_body_word(c, w);
    note_first_word(c, w);
    c.identifier.clear();
}

// A definition ends its statement as `;` does: where its last `)` or `]`
// closes none of its last statement's, the first that closed them all
// since the last brace, on an earlier line, closed the outermost too early
// (see bracket::closes_early), when that outermost one led its line or
// spanned lines, as an expression's does and a call's on one line does
// not. One walk over the brackets of the definition's last statement.
void end_define(collector& c)
{
    note_macro_body(c);
    auto& b = c.text.brackets;
    const std::size_t end = b.size();
    if (!c.rules.define_ends || end <= c.define.body || b[end - 1].opening ||
        b[end - 1].kind == bracket_kind::brace || b[end - 1].set_aside)
        return;
    std::vector<std::size_t>& open = c.define.open;
    open.clear();
    std::size_t emptying = end;
    std::size_t outermost = end;
    for (std::size_t k = c.define.body; k + 1 < end; ++k) {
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
        if (under == c.define.lead && b[under].kind != bracket_kind::brace &&
            !same_line(c.text, under, end - 1) && deeper_than(b[end - 1].width, c.define.lead_width))
            b[end - 1].ends_statement = true;
    }
    if (!open.empty() || emptying == end || same_line(c.text, emptying, end - 1) ||
        (!b[outermost].leads && same_line(c.text, outermost, emptying)))
        return;
    b[emptying].closes_early = true;
}

// What a code character that is not a blank tells: each step below, in
// this order, reads it for what it decides. A step that only a line's
// first character, or only one character, can move is called for those
// alone: most of the steps live in other rooms, and a call for every
// character costs the reading a quarter of its time.
void take_code_char(collector& c, int ch, bool leads)
{
    c.line_last_code = ch;
    if (ch == ',')
        note_arguments_comma(c, ch);
    if (leads && ch == '.')
        take_designator_row(c, ch, leads);
    if (c.brace_at_line_end != collector::no_bracket) {
        c.text.brackets[c.brace_at_line_end].followed = true;
        c.brace_at_line_end = collector::no_bracket;
    }
    if (leads) {
        second_statement_line(c, ch, leads);
        judge_outdented_parens(c, ch, leads);
        judge_paren_ends(c, ch, leads);
        note_line_lead(c, ch, leads);
        judge_wrapper_body(c, leads);
    }
    if (c.after_template_head)
        take_template_head_line(c, leads);
    if (leads && !c.statement_pending && (!c.in_directive || c.in_define) &&
        !deeper_than(c.width, c.statement.width))
        c.statement_level = true;
    if (leads || ch == ')' || ch == ']')
        judge_statement_end(c, ch, leads);
    if (leads) {
        note_paren_contents(c, ch, leads);
        judge_arguments_closer(c, ch, leads);
        judge_early_end(c, leads);
    }
    bool after_case = false; // the label just ended is a case's
    if (take_label_colon(c, ch, after_case))
        return;
    const bool first_in_statement = c.statement_pending;
    if (c.statement_pending)
        begin_statement(c, ch, leads);
    else
        watch_inner_line(c, ch, leads);
    const bool in_head =
        c.rules.namespace_heads && c.head != namespace_head::none && c.open.size() == c.head_depth;
    if (is_identifier_char(ch)) {
        take_word_char(c, ch, leads, in_head);
        return;
    }
    c.after_do_or_else = c.after_try = false;
    const bool after_control = std::exchange(c.after_control, false);
    end_words_after_aggregate(c, ch);
    take_template_angle(c, ch);
    if (ch == ';')
        watch_statement_end(c, ch);
    if (in_head && ch != '{')
        take_head_char(c, ch, leads);
    if (c.awaiting_follower >= 0 && !c.follower_is_word)
        settle_follower(c, c.rules.closer_followers && (ch == ';' || ch == ',') ? block_shape::aggregate
                                                                                : block_shape::unknown);
    c.after_closer = false;
    if (const bracket_char b = bracket_of(ch); b.is_bracket)
        take_bracket_char(c, b, leads, first_in_statement, after_control, after_case);
    const bool in_for_header = take_for_header(c, ch);
    // A definition's `;` outside its own brackets ends one of its
    // statements.
    if (ch == ';' && c.in_define && (c.open_at.empty() || c.open_at.back() < c.define.first))
        c.define.body = c.text.brackets.size();
    if (ch == ';' && c.in_define && !in_for_header)
        c.define.statement = c.text.brackets.size();
    if (c.braceless.at == braceless_body::stage::first)
        second_statement_code(c, ch, in_for_header);
    if ((ch == ';' && !in_for_header) || ch == '{' || ch == '}')
        end_statement(c);
    else if (ch != '\\')
        c.last_code = ch; // a definition's line goes on after its backslash
}

} // namespace reading
