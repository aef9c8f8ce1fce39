// The closers that end a statement of several lines, and those that closed
// its parentheses too early, a bracket having been lost: each watched from
// the closer on until the next line of code says what it was.
#include "reading.h"

namespace reading {

// continued_arguments: a comma after the watched closer, at its depth.
void note_arguments_comma(collector& c, int ch)
{
    statement_end_watch& e = c.ends;
    if (e.arguments_closer >= 0 && ch == ',' && c.open.size() == e.arguments_depth)
        e.arguments_comma = true;
}

// statement_ends: a `)` or `]` after the `;`, on its line or leading the
// next, may still belong to the statement; a line no deeper than its
// first, that it ended it.
void judge_statement_end(collector& c, int ch, bool leads)
{
    statement_end_watch& e = c.ends;
    const bool closer = ch == ')' || ch == ']';
    if ((leads || closer) && e.statement_end >= 0 && !c.in_directive) {
        c.text.brackets[static_cast<std::size_t>(e.statement_end)].ends_statement =
            !closer && !deeper_than(c.width, e.ended_width);
        e.statement_end = -1;
    }
}

// continued_arguments: the next line of code at the watched closer's depth
// or below; standing where the contents of the parenthesis it closed began,
// after a comma, it is more of them, and the closer closed them too early.
void judge_arguments_closer(collector& c, int ch, bool leads)
{
    statement_end_watch& e = c.ends;
    if (!leads || e.arguments_closer < 0 || (c.in_directive && !c.in_define) ||
        c.open.size() > e.arguments_depth)
        return;
    const bool same = e.arguments_comma && c.open.size() == e.arguments_depth && ch != '{' && ch != '}' &&
                      ch != ')' && ch != ']' && ch != ',' && ch != ':' &&
                      same_width(c.width, e.arguments_width.data());
    if (same)
        c.text.brackets[static_cast<std::size_t>(e.arguments_closer)].closes_early = true;
    e.arguments_closer = -1;
}

// early_closers: the next line of code after a statement whose last closer
// closed none of its own, no deeper than its first: the closer that
// emptied it closed the outermost too early.
void judge_early_end(collector& c, bool leads)
{
    statement_end_watch& e = c.ends;
    if (!leads || e.early_end < 0 || c.in_directive)
        return;
    if (!deeper_than(c.width, e.ended_width))
        c.text.brackets[static_cast<std::size_t>(e.early_end)].closes_early = true;
    e.early_end = -1;
}

// A `;` right after a closer ends a statement of several lines. Only
// where a parenthesis of the statement's own is open under it, the `)`
// lost may be an inner one; and only where every line after the first
// stands deeper, so that the lines are one statement's.
void watch_statement_end(collector& c, int ch)
{
    statement_end_watch& e = c.ends;
    if (ch != ';' || !c.after_closer || c.in_directive || c.statement_level ||
        !deeper_than(c.width, c.statement.width))
        return;
    if (!c.open.empty() && c.open.back() != bracket_kind::brace &&
        c.open_at.back() >= c.statement_first_bracket && !c.text.brackets[c.open_at.back()].heads_control) {
        e.statement_end = static_cast<std::int64_t>(c.text.brackets.size() - 1);
        std::copy(c.statement.width, c.statement.width + tab_stop_count, e.ended_width);
    } else if (c.stray_closer && c.emptying_closer >= 0 &&
               !same_line(c.text, static_cast<std::size_t>(c.emptying_closer), c.text.brackets.size() - 1)) {
        // The statement's last `)` closes none of its own: one before it
        // closed the outermost, and the `(` lost is before that.
        e.early_end = c.emptying_closer;
        std::copy(c.statement.width, c.statement.width + tab_stop_count, e.ended_width);
    }
}

// continued_arguments: a `)` or `]` at `index` closes the parenthesis whose
// lines `closed` and whose opener `partner` were. The first that closes the
// statement's outermost, whose contents began on a line of their own, is
// watched until the statement goes on at its depth; one that closes below
// that depth ends the watch.
void watch_arguments_closer(collector& c, const collector::paren_lines& closed, const bracket& partner,
                            std::size_t index)
{
    statement_end_watch& e = c.ends;
    const std::size_t n = c.open.size();
    const bool outermost =
        n < 2 || c.open[n - 2] == bracket_kind::brace || c.open_at[n - 2] < c.statement_first_bracket;
    if (e.arguments_closer >= 0 && n - 1 < e.arguments_depth)
        e.arguments_closer = -1;
    const bool watched = c.rules.continued_arguments && e.arguments_closer < 0 && outermost &&
                         closed.contents_known && !partner.heads_control && (!c.in_directive || c.in_define);
    if (watched) {
        e.arguments_closer = static_cast<std::int64_t>(index);
        e.arguments_comma = false;
        e.arguments_depth = n - 1;
        e.arguments_width = closed.contents;
    }
}

} // namespace reading
