/*
 * Turns the faults found in a text into messages, each with a place, a fault kind and its wording.
 * for_each_message walks the brackets once, in the text's order, and hands each error to `emit`
 * ahead of the notes that explain it. The diagnosis keeps its details in separate lists, which are
 * read with cursors that only move forward, so those lists must run in bracket order too. Line
 * numbers inside the wording are presumed ones, as line markers set them, while the places emitted
 * carry the text's own lines; place_of and place_of_line turn those into a file and line to show.
 */
#include "messages.h"

#include <iterator>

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
    default:
        break;
    }
    // Only a closer that met an opener of another kind gets here. `meets` belongs to the caller
    // and keeps its value between calls, so the list is scanned once in all; it must still hold an
    // entry for bracket `i` at or after the cursor.
    while (d.meets[meets].closer != i)
        ++meets;
    const std::size_t o = d.meets[meets].opener;
    return quoted(closing_char(b.kind)) + " closes the " + quoted(opening_char(text.brackets[o].kind)) +
           " opened at " + position(text, o, i, own);
}

std::string branch_note(const bracket_text& text, const fault_note& n)
{
    const bracket& b = text.brackets[n.fault];
    // Groups count from 1, so group 1 is conditionals[0]; a bracket of group 0 has no conditional
    // and must not be passed here.
    const conditional& c = text.conditionals[b.group - 1];
    return std::string("another branch of the '#") + conditional_name(c.directive) + "' at line " +
           std::to_string(presumed_of(text, line_of(c)).line) + (b.opening ? " opens " : " closes ") +
           quoted(b.opening ? opening_char(b.kind) : closing_char(b.kind)) +
           " here too; only one branch is compiled";
}

// The branches a text that pairs only with every branch counted was read
// with, at its group's #if.
std::string reading_note(const bracket_text& text, const branch_reading& r)
{
    std::string s = std::string("read with this '#") + conditional_name(r.directive) + "' taking ";
    if (r.branch == 0)
        return s + "its first branch";
    if (r.branch_line == 0)
        return s + "none of its branches";
    return s + "its branch at line " + std::to_string(presumed_of(text, r.branch_line).line);
}

fault_kind fault_of(literal_kind k)
{
    switch (k) {
    case literal_kind::string:
        return fault_kind::unterminated_string;
    case literal_kind::character:
        return fault_kind::unterminated_character;
    case literal_kind::raw_string:
        return fault_kind::unterminated_raw_string;
    case literal_kind::comment:
        break;
    }
    return fault_kind::unterminated_comment;
}

std::string literal_text(literal_kind k)
{
    switch (k) {
    case literal_kind::string:
        return "missing terminating \" character";
    case literal_kind::character:
        return "missing terminating ' character";
    case literal_kind::raw_string:
        return "unterminated raw string";
    case literal_kind::comment:
        break;
    }
    return "unterminated comment";
}

text_place bracket_place(const bracket_text& text, std::size_t i)
{
    return {line_of(text, i), column_of(text, i), code_point_column_of(text, i)};
}

// Only braces are weighed for how deep they open, and a brace ends a
// statement: the unclosed one stands before the statement of the opener
// at n.at, and its closer belongs where that statement began, or before
// the comment lines right above it.
text_place revealed_place(const bracket_text& text, const fault_note& n)
{
    // A closer has no statement to look up, so it is placed at the bracket itself, as is an opener
    // whose statement start is not found.
    const std::optional<statement_place> s =
        text.brackets[n.at].opening ? statement_start_of(text, n.at) : std::nullopt;
    if (!s)
        return bracket_place(text, n.at);
    if (s->comment_line != 0)
        return {s->comment_line, s->comment_column, s->comment_column};
    return {s->line, s->column, s->code_point_column};
}

std::string revealed_note(const bracket_text& text, const fault_note& n, std::string_view own)
{
    const bracket& c = text.brackets[n.at];
    // This test must agree with revealed_place: "before this line" holds only because an opener's
    // note is placed where its statement or the comment above it begins.
    if (c.opening)
        return "its " + quoted(closing_char(c.kind)) + " belongs before this line, where " +
               quoted(opening_char(c.kind)) + " opens no deeper";
    return quoted(closing_char(c.kind)) + " here closes the " +
           quoted(opening_char(text.brackets[n.other].kind)) + " at " + position(text, n.other, n.at, own);
}

} // namespace

const fault_rule& rule_of(fault_kind k)
{
    // Indexed by the numeric value of fault_kind, so the rows must stand in the enumerators'
    // order. Being static, the table outlives the call and the returned reference stays valid.
    static const fault_rule rules[] = {
        {"unclosed-opener", "UnclosedOpener", "An opening brace, parenthesis or bracket is never closed."},
        {"unmatched-closer", "UnmatchedCloser",
         "A closing brace, parenthesis or bracket has no opening one of its kind."},
        {"crossed-closer", "CrossedCloser",
         "A closing bracket meets an opening one of another kind while its own kind is open further out."},
        {"unterminated-string", "UnterminatedString", "A string literal reaches the end of its line."},
        {"unterminated-character", "UnterminatedCharacter",
         "A character constant reaches the end of its line."},
        {"unterminated-raw-string", "UnterminatedRawString",
         "A raw string literal reaches the end of the text."},
        {"unterminated-comment", "UnterminatedComment", "A block comment reaches the end of the text."},
    };
    // Catches a kind added without a row, but not two rows in the wrong order.
    static_assert(std::size(rules) == std::size(every_fault_kind));
    return rules[static_cast<int>(k)];
}

void for_each_message(const bracket_text& text, const diagnosis& d, std::string_view own,
                      const std::function<void(const message&)>& emit)
{
    std::size_t meets = 0, branch = 0, revealed = 0, literal = 0;
    // The literals read before bracket `until`, in the text's order.
    auto literals_before = [&](std::size_t until) {
        // A literal whose `before` is 3 is told ahead of a fault at bracket 3, or, if the next
        // fault is at bracket 7, ahead of that one.
        for (; literal < text.literal_faults.size() && text.literal_faults[literal].before <= until;
             ++literal) {
            const literal_fault& f = text.literal_faults[literal];
            const text_place where{f.line, f.column, f.code_point_column};
            emit({true, where, fault_of(f.kind), literal_text(f.kind)});
            if (literal + 1 == text.literal_faults.size() && text.literal_faults_untold != 0)
                emit({false, where, fault_of(f.kind),
                      std::to_string(text.literal_faults_untold) +
                          " more literals or comments after this one are left unterminated; they are not "
                          "listed"});
        }
    };
    bool first = true;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        if (!has_fault(text.brackets[i]))
            continue;
        literals_before(i);
        const fault_kind kind = fault_of(text.brackets[i]);
        emit({true, bracket_place(text, i), kind, error_text(text, i, d, meets, own)});
        // At most one branch note and one revealed note go with a fault. An entry whose bracket
        // has no fault would never match and would hold back all entries after it.
        if (branch < d.branches.size() && d.branches[branch].fault == i) {
            emit({false, bracket_place(text, d.branches[branch].at), kind,
                  branch_note(text, d.branches[branch])});
            ++branch;
        }
        if (revealed < d.revealed.size() && d.revealed[revealed].fault == i) {
            const fault_note& n = d.revealed[revealed];
            emit({false, revealed_place(text, n), kind, revealed_note(text, n, own)});
            ++revealed;
        }
        // The notes about the whole reading are given once, after the first faulty bracket;
        // literal faults do not count, so a text with only those gets neither note.
        if (first && text.reading)
            emit({false, {text.reading->line, 1, 1}, kind, reading_note(text, *text.reading)});
        if (first && d.search_stopped != diagnosis::no_bracket)
            emit({false, bracket_place(text, d.search_stopped), kind,
                  "the search for where the fault is stopped here, at its bound; from here on the plain "
                  "pairing "
                  "of brackets decides"});
        first = false;
    }
    // Tells the literals after the last faulty bracket, or all of them when no bracket is at
    // fault.
    literals_before(text.brackets.size());
}

written_place place_of(const bracket_text& text, std::size_t i, std::string_view own)
{
    return place_of_line(text, line_of(text, i), own);
}

written_place place_of_line(const bracket_text& text, std::int64_t line, std::string_view own)
{
    const presumed_line p = presumed_of(text, line);
    return {p.file.empty() ? own : p.file, p.line};
}
