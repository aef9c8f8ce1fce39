#include "messages.h"

namespace {

std::string quoted(char ch)
{
    return std::string{'\'', ch, '\''};
}

// "LINE:COLUMN" of bracket `i`, "FILE:LINE:COLUMN" when a line marker puts
// it in another file than bracket `from`.
std::string position(const bracket_text& text, std::size_t i, std::size_t from, std::string_view own)
{
    const presumed_line p = presumed_of(text, line_of(text, i));
    const presumed_line here = presumed_of(text, line_of(text, from));
    std::string s;
    if (p.file != here.file)
        s.append(p.file.empty() ? own : p.file).append(":");
    return s.append(std::to_string(p.line)).append(":").append(std::to_string(column_of(text, i)));
}

std::string error_text(const bracket_text& text, std::size_t i, const diagnosis& d, std::size_t& meets,
                       std::string_view own)
{
    const bracket& b = text.brackets[i];
    switch (fault_of(b)) {
    case fault_kind::never_closed:
        return quoted(opening_char(b.kind)) + " is never closed";
    case fault_kind::no_match:
        return quoted(closing_char(b.kind)) + " has no matching " + quoted(opening_char(b.kind));
    case fault_kind::closes_other:
        break;
    }
    while (d.meets[meets].closer != i)
        ++meets;
    const std::size_t o = d.meets[meets].opener;
    return quoted(closing_char(b.kind)) + " closes the " + quoted(opening_char(text.brackets[o].kind)) +
           " opened at " + position(text, o, i, own);
}

std::string branch_note(const bracket_text& text, const fault_note& n)
{
    const bracket& b = text.brackets[n.fault];
    const conditional& c = text.conditionals[b.group - 1];
    return std::string("another branch of the '#") + directive_name(c.directive) + "' at line " +
           std::to_string(presumed_of(text, line_of(c)).line) + (b.opening ? " opens " : " closes ") +
           quoted(b.opening ? opening_char(b.kind) : closing_char(b.kind)) +
           " here too; only one branch is compiled";
}

std::string revealed_note(const bracket_text& text, const fault_note& n, std::string_view own)
{
    const bracket& c = text.brackets[n.at];
    if (c.opening)
        return "its " + quoted(closing_char(c.kind)) + " belongs before this line, where " +
               quoted(opening_char(c.kind)) + " opens no deeper";
    return quoted(closing_char(c.kind)) + " here closes the " +
           quoted(opening_char(text.brackets[n.other].kind)) + " at " + position(text, n.other, n.at, own);
}

} // namespace

const fault_rule& rule_of(fault_kind k)
{
    static const fault_rule rules[] = {
        {"unclosed-opener", "UnclosedOpener", "An opening brace, parenthesis or bracket is never closed."},
        {"unmatched-closer", "UnmatchedCloser",
         "A closing brace, parenthesis or bracket has no opening one of its kind."},
        {"crossed-closer", "CrossedCloser",
         "A closing bracket meets an opening one of another kind while its own kind is open further out."},
    };
    return rules[static_cast<int>(k)];
}

void for_each_message(const bracket_text& text, const diagnosis& d, std::string_view own,
                      const std::function<void(const message&)>& emit)
{
    std::size_t meets = 0, branch = 0, revealed = 0;
    bool first = true;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        if (!has_fault(text.brackets[i]))
            continue;
        const fault_kind kind = fault_of(text.brackets[i]);
        emit({true, i, kind, error_text(text, i, d, meets, own)});
        if (branch < d.branches.size() && d.branches[branch].fault == i) {
            emit({false, d.branches[branch].at, kind, branch_note(text, d.branches[branch])});
            ++branch;
        }
        if (revealed < d.revealed.size() && d.revealed[revealed].fault == i) {
            // Only braces are weighed for how deep they open, and a brace
            // ends a statement: the unclosed one stands before the
            // statement of the one at n.at, and its closer belongs there.
            const fault_note& n = d.revealed[revealed];
            emit({false, n.at, kind, revealed_note(text, n, own), text.brackets[n.at].opening});
            ++revealed;
        }
        if (first && d.search_stopped != diagnosis::no_bracket)
            emit({false, d.search_stopped, kind,
                  "the search for where the fault is stopped here, at its bound; from here on the plain "
                  "pairing "
                  "of brackets decides"});
        first = false;
    }
}

written_place place_of(const bracket_text& text, const message& m, std::string_view own)
{
    std::int64_t line = line_of(text, m.at);
    std::int64_t column = column_of(text, m.at);
    std::int64_t code_points = code_point_column_of(text, m.at);
    if (const std::optional<statement_place> s =
            m.at_statement ? statement_start_of(text, m.at) : std::nullopt) {
        if (s->comment_line != 0) {
            line = s->comment_line;
            column = code_points = s->comment_column;
        } else {
            line = s->line;
            column = s->column;
            code_points = s->code_point_column;
        }
    }
    const presumed_line p = presumed_of(text, line);
    return {p.file.empty() ? own : p.file, p.line, column, code_points};
}
