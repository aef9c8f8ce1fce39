// The bodies whose `{` was lost: a namespace's, a class's, a function's, a
// handler's, a control header's. Each rule below watches for its shape of
// code and, where it finds one, keeps the head (lose_body), so that the
// closing brace that ends the body is known to close none.
#include "reading.h"

namespace reading {

namespace {

// Words that go on a function's header on a line of their own.
bool continues_header(const short_word& w)
{
    return w == "const" || w == "noexcept" || w == "override" || w == "final" || w == "volatile" ||
           w == "throw" || w == "requires" || w == "try" || w == "mutable";
}

// class_heads: a deeper line under a class's head, its bases included,
// that begins with a word that goes on no head (not `public Base` after a
// ':' or ','): the class lost its `{`.
void class_head_lost(collector& c, const short_word& w, bool record_head, bool inner)
{
    if (!c.rules.class_heads || !record_head || c.stray_closer || c.nesting_lost ||
        (c.in_directive && !c.in_define))
        return;
    const bool after_base = c.last_code == ':' || c.last_code == ',';
    if (w == "typedef" || w == "using" || w == "friend" || w == "explicit" || w == "static" ||
        w == "inline" || inner ||
        (!after_base && (w == "public" || w == "private" || w == "protected" || w == "virtual")))
        lose_body(c, c.open.size());
}

// second_statements: a statement right under a control header with no `{`
// begins: the braceless body's first.
void second_statement_begins(collector& c)
{
    if (!c.rules.second_statements || !c.control_word || c.in_directive ||
        (c.last_code != ')' && !c.after_do_or_else))
        return;
    c.braceless.at = braceless_body::stage::first;
    std::copy(c.inner_width, c.inner_width + tab_stop_count, c.braceless.width);
    c.braceless.depth = c.open.size();
}

// lost_handlers: any statement right under `try` or a `catch (...)` header:
// the handler lost its `{`, which it cannot do without. Whether it did.
bool handler_lost(collector& c)
{
    return c.rules.lost_handlers && (c.after_try || (c.catch_word && c.last_code == ')')) &&
           !c.after_header && !c.nesting_lost && !c.in_directive && lose_body(c, c.open.size());
}

// lost_bodies, member_bodies: a statement right under a function's header
// in a namespace or `extern "C"` (or a class), whose brackets all paired:
// the function lost its `{`. Whether the statement is one to judge so.
bool function_body_lost(collector& c, const short_word& w, bool inner)
{
    if (!c.rules.lost_bodies || (!inner && !(w == "return")) || !after_closed_header(c) ||
        (c.in_directive && !(c.in_define && c.statement_first_bracket >= c.define.body)))
        return false;
    const block_shape around = c.text.brackets[c.open_at.back()].shape;
    if (around == block_shape::flat || (c.rules.member_bodies && in_class_body(c)))
        lose_body(c, c.open.size());
    return true;
}

// member_statements: otherwise, any deeper statement under a function's
// header in a class is watched (see member_statement_watch).
void member_statement_begins(collector& c, const short_word& w)
{
    if (!c.rules.member_statements || !after_closed_header(c) || c.in_directive || !in_class_body(c) ||
        continues_header(w))
        return;
    c.member_statement.depth = c.open.size();
    std::copy(c.statement.width, c.statement.width + tab_stop_count, c.member_statement.width);
}

} // namespace

bool lose_body(collector& c, std::size_t depth)
{
    // Kept once, though each branch of an #if it runs into reads the head
    // again.
    std::vector<std::size_t>& heads = c.lost.depths;
    if (!heads.empty() && heads.back() == depth)
        return false;
    heads.push_back(depth);
    return true;
}

// A word leads a line deeper than its statement's first (see
// collector::inner_candidate): no declaration or expression goes on with
// these words. The header above lost its `{`, or has none and this is its
// body, whose line then is the statement's.
void judge_inner_line(collector& c, const short_word& w, bool record_head)
{
    const bool statement_line = c.inner_candidate == collector::inner_line::statement;
    bool inner = statement_line ? w == "if" || w == "for" || w == "while" || w == "switch" || w == "do"
                                : w == "struct" || w == "union" || w == "enum";
    c.inner_candidate = collector::inner_line::none;
    if (!statement_line)
        class_head_lost(c, w, record_head, inner);
    if (statement_line)
        second_statement_begins(c);
    if (handler_lost(c))
        inner = true;
    if (!function_body_lost(c, w, inner) && statement_line)
        member_statement_begins(c, w);
    if (inner) {
        if (!c.after_header)
            std::copy(c.statement.width, c.statement.width + tab_stop_count, c.header_width);
        c.after_header = true;
        std::copy(c.inner_width, c.inner_width + tab_stop_count, c.statement.width);
    }
}

// second_statements: the first word of the statement after the braceless
// body's first, at its indentation: the header lost its `{`, but before an
// `else`.
void second_statement_word(collector& c, const short_word& w)
{
    if (c.identifiers != 0 || c.braceless.at != braceless_body::stage::second)
        return;
    c.braceless.at = braceless_body::stage::none;
    if (w != "else")
        lose_body(c, c.braceless.depth);
}

// inline_bodies: `int size() const  return n; }`: in a class or a
// namespace, `return` after a function's header on its line, whose brackets
// all paired: the function lost its `{`. In a block, `if (a) return b;` is
// a statement.
void inline_body_word(collector& c, const short_word& w)
{
    if (!c.rules.inline_bodies || w != "return" || c.identifiers == 0 || c.control_word ||
        !after_closed_header(c) || c.in_directive || line_of(c.text, c.text.brackets.size() - 1) != c.line)
        return;
    const block_shape around = c.text.brackets[c.open_at.back()].shape;
    if (around == block_shape::flat || around == block_shape::aggregate)
        lose_body(c, c.open.size());
}

// A closer that finds no more open than at a lost head's ends that body:
// a closing brace there closes none.
void end_lost_body(collector& c, bool opening, bracket_kind kind)
{
    std::vector<std::size_t>& heads = c.lost.depths;
    if (opening || c.aside_line || c.aside_define || heads.empty() || c.open.size() > heads.back())
        return;
    c.text.brackets.back().ends_lost_namespace = kind == bracket_kind::brace;
    heads.pop_back();
}

// member_statements: a `}` at the header's indentation that closes the
// class (or what is open at the header) ends the watch: the body lost its
// `{` when the `}` stands at the header's indentation.
void member_statement_closer(collector& c, bool opening, bracket_kind kind, bool leads)
{
    member_statement_watch& m = c.member_statement;
    if (m.depth == 0 || opening || kind != bracket_kind::brace || c.open.size() > m.depth)
        return;
    if (leads && same_width(c.width, m.width))
        lose_body(c, m.depth);
    m.depth = 0;
}

// An opening brace at the header's depth or below is the body's `{`, after
// all, or another block's.
void member_statement_opener(collector& c, bracket_kind kind)
{
    if (kind == bracket_kind::brace && c.open.size() <= c.member_statement.depth)
        c.member_statement.depth = 0;
}

// A statement that begins on a line no deeper than the header's is the
// next declaration.
void member_statement_next(collector& c, int ch, bool leads)
{
    member_statement_watch& m = c.member_statement;
    if (m.depth != 0 && leads && ch != '}' && !deeper_than(c.width, m.width))
        m.depth = 0;
}

// second_statements: the line after the braceless body's first statement:
// a word at its indentation is the second statement's, anything else ends
// the watch.
void second_statement_line(collector& c, int ch, bool leads)
{
    braceless_body& b = c.braceless;
    if (!leads || c.in_directive || b.at != braceless_body::stage::ended)
        return;
    const bool same = is_identifier_char(ch) && same_width(c.width, b.width);
    b.at = same ? braceless_body::stage::second : braceless_body::stage::none;
}

// The braceless body's first statement: a brace ends the watch, its `;` at
// its depth ends the statement.
void second_statement_code(collector& c, int ch, bool in_for_header)
{
    braceless_body& b = c.braceless;
    if (b.at != braceless_body::stage::first)
        return;
    if (ch == '{' || ch == '}')
        b.at = braceless_body::stage::none;
    else if (ch == ';' && !in_for_header && c.open.size() == b.depth)
        b.at = braceless_body::stage::ended;
}

// A directive between the statements may well mean their indentation
// (code under an #ifdef set deeper): it ends the watch, but inside the
// first statement.
void second_statement_directive(collector& c)
{
    if (c.braceless.at != braceless_body::stage::first)
        c.braceless.at = braceless_body::stage::none;
}

} // namespace reading
