#include "brackets.h"

#include "reading.h"

#include <algorithm>

namespace reading {

namespace {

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
    label_line_closer(c);
    end_directive_line(c);
}

void start_line(collector& c)
{
    mark_lines_going_on(c);
    c.line_last_code = 0;
    ++c.line;
    c.brace_at_line_end = collector::no_bracket;
    c.line_first_bracket = c.text.brackets.size();
    c.aside_line = false;
    c.continued = false; // an empty line after a backslash ends a directive
    c.column = 0;
    c.continuations = 0;
    c.at_start = true;
    for (auto& w : c.width)
        w = 0;
    c.lead_in_comment = c.line_comment = c.line_other = false;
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
                second_statement_directive(c);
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
    bool code = step(c.lx, ch);
    if (code && c.in_skipped_text) {
        // Text no compiler reads: only its comments and directives count.
        c.text.skipped += bracket_of(ch).is_bracket;
        code = false;
    }
    if (!code)
        count_swallowed(c, ch);
    if (c.in_marker && from != lexer_state::after_slash) {
        if (const std::optional<bool> found = c.marker.take(ch)) {
            c.in_marker = false;
            if (*found)
                take_marker_comment(c);
        }
    }
    if (c.lx.state != from)
        note_literal_start(c, from, c.lx.state);
    if (c.line_closer >= 0 && !code && c.closer_comment.size() < 256 &&
        (c.lx.state == lexer_state::line_comment || c.lx.state == lexer_state::block_comment))
        c.closer_comment.push_back(static_cast<char>(ch));
    // A `(` right after a macro's name opens its parameter list, which is
    // no part of the body.
    if (c.in_define && code && ch == '(' && !c.identifier.empty() && c.define.words == 1 &&
        c.define.body == c.text.brackets.size()) {
        c.define.body += 2;
        c.define.body_first = c.define.body;
    }
    if ((!code || !is_identifier_char(ch)) && !c.identifier.empty())
        end_identifier(c);
    if (code && !blank && ch != '\f' && ch != '\v')
        take_code_char(c, ch, leads);
    see_comments(c, from, ch, leads);
    c.continued = ch == '\\';
}

} // namespace

} // namespace reading

void collect_brackets(text_input& in, bracket_text& text, const reading_rules& rules)
{
    using namespace reading;
    collector c(text, rules);
    std::uint64_t characters = 0;
    for (int ch; (ch = next_char(in)) != end_of_text;) {
        ++characters;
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
    // The text's end ends a directive's line that a backslash would go on
    // with: its condition is read, as every group's must be.
    c.continued = false;
    end_line(c);
    while (!c.open_groups.empty())
        end_group(c, static_cast<std::uint32_t>(text.brackets.size()));
    end_macro_uses(c);
    end_text_literals(c);
    // A closer's label is known at its line's end, after those of the
    // openers behind it on the line.
    std::sort(text.labels.begin(), text.labels.end(),
              [](const bracket_text::label& a, const bracket_text::label& b) { return a.at < b.at; });
    text.conditions = c.conditions.size();
    text.characters = characters;
}
