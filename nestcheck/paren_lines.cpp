// The lines of the parentheses and square brackets open: where each opened
// and where its contents began, for a later line that stands no deeper
// (bracket::outdented, bracket_text::open_ends) or where its contents did
// (statement_ends.cpp).
#include "reading.h"

namespace reading {

// How many of the brackets open a line that leads looks at, the innermost
// first: so that a line costs the same however many stand open.
constexpr std::size_t parens_looked_at = 64;

// A line of code inside a parenthesis or square bracket stands deeper
// than the line it opened on, but one that a closer or a brace leads
// (`});`, a lambda's `{` under its call) or a comma (`( a` / `, b`).
// Where the line stands deeper than some parenthesis around, the inner
// ones it does not were to close before it; where it stands deeper
// than none, it may begin a statement of its own, which says only that
// one of them was. Only the innermost few are looked at, so that a
// line costs the same however many stand open.
void judge_outdented_parens(collector& c, int ch, bool leads)
{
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
}

// The first line that begins no deeper than a parenthesis open: where
// it is the innermost and the line right before, one of its contents',
// ends in a closer, that closer ends its contents (see
// bracket_text::open_ends). The innermost few are looked at, past
// braces, so that a block's `}` ends the contents of a `(` around it.
void judge_paren_ends(collector& c, int ch, bool leads)
{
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
}

// The first line of a parenthesis's contents, unless a closer, a brace
// or a comma leads it, or it stands no deeper than the parenthesis.
void note_paren_contents(collector& c, int ch, bool leads)
{
    if (leads && (!c.in_directive || c.in_define) && !c.open.empty() &&
        c.open.back() != bracket_kind::brace && ch != '{' && ch != '}' && ch != ')' && ch != ']' &&
        ch != ',') {
        collector::paren_lines& p = c.open_parens.back();
        if (!p.contents_known && deeper_under_some(c.width, p.own.data())) {
            keep_width(p.contents.data(), c.width);
            p.contents_known = true;
        }
    }
}

// A parenthesis or square bracket opens: the line it stands on.
void open_paren_lines(collector& c)
{
    collector::paren_lines& p = c.open_parens.emplace_back();
    keep_width(p.own.data(), c.width);
    p.on_label = c.code_line == c.line && c.code_lead == ':';
    p.lambda_parameters = c.last_code == ']';
}

// A line ends in ',', '(' or '[': the contents of the parentheses it opened
// go on on the next.
void mark_lines_going_on(collector& c)
{
    const bool goes_on = c.line_last_code == ',' || c.line_last_code == '(' || c.line_last_code == '[';
    for (std::size_t k = 0; goes_on && k < c.open_parens.size(); ++k) {
        const std::size_t at = c.open.size() - 1 - k;
        if (c.open[at] == bracket_kind::brace || c.open_at[at] < c.line_first_bracket)
            break;
        c.open_parens[c.open_parens.size() - 1 - k].line_goes_on = true;
    }
}

} // namespace reading
