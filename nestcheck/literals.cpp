// Literals and comments as the full reading meets them: those the text
// does not end, the closers they swallow, the marker comment, and the
// lines of comments above a statement.
#include "reading.h"

namespace reading {

namespace {

// A quote that reaches its line's end is a fault, but in a directive that
// is no definition (`#error don't`, `#include <it's.h>`) and in a branch
// never compiled, where a compiler does not read it as a token.
bool quotes_may_run_out(const collector& c)
{
    if ((c.in_directive && !c.in_define) || c.in_skipped_text)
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

} // namespace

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
    const std::size_t from = c.in_define ? c.define.first : c.line_first_bracket;
    for (std::size_t i = from; i < t.brackets.size(); ++i) {
        if (!t.brackets[i].set_aside) {
            t.brackets[i].set_aside = true;
            ++t.set_aside;
        }
    }
    (c.in_define ? c.aside_define : c.aside_line) = true;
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

// The text ends inside a raw string or a block comment, which no line end
// ends: a fault at its start.
void end_text_literals(collector& c)
{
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
}

} // namespace reading
