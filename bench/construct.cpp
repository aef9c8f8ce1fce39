#include "construct.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool ident_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && (blank(s.back()) || s.back() == '\\'))
        s.remove_suffix(1);
    return s;
}

bool has_word(std::string_view s, std::string_view word)
{
    for (std::size_t at = s.find(word); at != npos; at = s.find(word, at + 1))
        if ((at == 0 || !ident_char(s[at - 1])) &&
            (at + word.size() == s.size() || !ident_char(s[at + word.size()])))
            return true;
    return false;
}

std::string_view first_word(std::string_view s)
{
    s = trim(s);
    std::size_t n = 0;
    while (n < s.size() && ident_char(s[n]))
        ++n;
    return s.substr(0, n);
}

// The text with comments and the insides of string and character literals
// blanked, newlines kept, so that the rules see code alone and every byte
// stays where it was.
std::string code_only(std::string_view t)
{
    std::string c(t);
    const std::size_t n = t.size();
    // Newlines stay, and the backslashes that continue a line, which a
    // comment inside a #define may hold.
    auto wipe = [&](std::size_t from, std::size_t to) {
        for (; from < to && from < n; ++from)
            if (c[from] != '\n' && !(c[from] == '\\' && from + 1 < n && c[from + 1] == '\n'))
                c[from] = ' ';
    };
    for (std::size_t i = 0; i < n;) {
        if (t.compare(i, 2, "//") == 0) {
            std::size_t e = i;
            while (e < n && t[e] != '\n')
                e += t[e] == '\\' ? 2 : 1; // a backslash carries the comment on
            wipe(i, e);
            i = e;
        } else if (t.compare(i, 2, "/*") == 0) {
            const std::size_t e = t.find("*/", i + 2);
            const std::size_t end = e == npos ? n : e + 2;
            wipe(i, end);
            i = end;
        } else if (t[i] == '"' && i > 0 && t[i - 1] == 'R' && (i < 2 || !ident_char(t[i - 2]))) {
            // R"tag( ... )tag"
            const std::size_t open = t.find('(', i);
            std::string close(1, ')');
            close.append(t.substr(i + 1, open == npos ? 0 : open - i - 1));
            close.push_back('"');
            const std::size_t e = open == npos ? npos : t.find(close, open);
            const std::size_t end = e == npos ? n : e + close.size();
            wipe(i + 1, end - 1);
            i = end;
        } else if (t[i] == '"' ||
                   (t[i] == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(t[i - 1]))))) {
            // A digit before a quote makes it a digit separator, 1'000.
            const char quote = t[i];
            std::size_t e = i + 1;
            while (e < n && t[e] != quote && t[e] != '\n')
                e += t[e] == '\\' ? 2 : 1;
            e = std::min(e, n);
            wipe(i + 1, e);
            i = e + 1;
        } else {
            ++i;
        }
    }
    return c;
}

// The text as code, by lines, with the small questions the rules ask of it.
class reader {
  public:
    explicit reader(std::string_view text) : code_(code_only(text))
    {
        starts_.push_back(0);
        for (std::size_t i = 0; i < code_.size(); ++i)
            if (code_[i] == '\n')
                starts_.push_back(i + 1);
    }

    char at(std::size_t i) const
    {
        return i < code_.size() ? code_[i] : '\0';
    }

    long line_of(std::size_t i) const
    {
        return static_cast<long>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin());
    }

    // Line `l`, 1-based, without its newline; empty outside the text.
    std::string_view line(long l) const
    {
        if (l < 1 || static_cast<std::size_t>(l) > starts_.size())
            return {};
        const std::size_t from = start_of(l);
        const std::size_t to = static_cast<std::size_t>(l) < starts_.size()
                                   ? starts_[static_cast<std::size_t>(l)] - 1
                                   : code_.size();
        return std::string_view(code_).substr(from, to - from);
    }

    // The byte that line `l` starts at; it must be in the text.
    std::size_t start_of(long l) const
    {
        return starts_[static_cast<std::size_t>(l - 1)];
    }

    // A line such as "#if X", "#endif" or "#define Y 1".
    bool directive_line(long l) const
    {
        const std::string_view s = trim(line(l));
        return !s.empty() && s[0] == '#';
    }

    bool continued(long l) const
    {
        const std::string_view s = line(l);
        return !s.empty() && s.back() == '\\';
    }

    // The last byte before `i` that is not a blank or a line's continuing
    // backslash, passing over the preprocessor's lines but a #define that
    // goes on to `i`; npos for none.
    std::size_t before(std::size_t i) const
    {
        while (i > 0) {
            const char c = code_[--i];
            if (c == '\n') {
                const long l = line_of(i);
                if (directive_line(l) && !continued(l))
                    i = start_of(l);
            } else if (!blank(c) && !(c == '\\' && at(i + 1) == '\n')) {
                return i;
            }
        }
        return npos;
    }

    std::size_t after(std::size_t i) const
    {
        while (++i < code_.size()) {
            const char c = code_[i];
            if (c == '\n') {
                long l = line_of(i + 1);
                if (i + 1 < code_.size() && directive_line(l)) {
                    while (continued(l))
                        ++l;
                    if (static_cast<std::size_t>(l) >= starts_.size())
                        return npos;
                    i = start_of(l + 1) - 2; // on to the newline that ends it
                }
            } else if (!blank(c) && !(c == '\\' && at(i + 1) == '\n')) {
                return i;
            }
        }
        return npos;
    }

    // Nothing but blanks, or a continuing backslash, after `i` on its line.
    bool ends_line(std::size_t i) const
    {
        const std::size_t end = code_.find('\n', i);
        return trim(std::string_view(code_).substr(i + 1, end == npos ? npos : end - i - 1)).empty();
    }

    bool leads_line(std::size_t i) const
    {
        const std::size_t from = start_of(line_of(i));
        return trim(std::string_view(code_).substr(from, i - from)).empty();
    }

    // The opener of the closer at `i`, counting brackets of its kind alone;
    // npos for none.
    std::size_t open_of(std::size_t i) const
    {
        const char close = at(i);
        const char open = close == ')' ? '(' : close == ']' ? '[' : '{';
        for (long depth = 0; i > 0;) {
            const char c = code_[--i];
            if (c == close)
                ++depth;
            else if (c == open && depth-- == 0)
                return i;
        }
        return npos;
    }

    // The closer of the opener at `i`, as open_of; npos for none.
    std::size_t close_of(std::size_t i) const
    {
        const char open = at(i);
        const char close = open == '(' ? ')' : open == '[' ? ']' : '}';
        for (long depth = 0; ++i < code_.size();) {
            const char c = code_[i];
            if (c == open)
                ++depth;
            else if (c == close && depth-- == 0)
                return i;
        }
        return npos;
    }

    // The identifier that ends just before `i`, blanks aside.
    std::string_view word_before(std::size_t i) const
    {
        const std::size_t last = before(i);
        if (last == npos || !ident_char(code_[last]))
            return {};
        std::size_t first = last;
        while (first > 0 && ident_char(code_[first - 1]))
            --first;
        return std::string_view(code_).substr(first, last + 1 - first);
    }

    // The code from the end of the statement or block before `i` to `i`;
    // a preprocessor line above ends it too.
    std::string_view statement_before(std::size_t i) const
    {
        std::size_t from = i;
        while (from > 0) {
            const char c = code_[from - 1];
            if (c == ';' || c == '{' || c == '}')
                break;
            if (c == '\n' && directive_line(line_of(from - 1)))
                break;
            --from;
        }
        return std::string_view(code_).substr(from, i - from);
    }

    std::size_t size() const
    {
        return code_.size();
    }

  private:
    std::string code_;
    std::vector<std::size_t> starts_; // where each line starts
};

// Whether `fits` holds for a brace on the blamed line, the deleted one aside.
template <class Fits>
bool on_blamed_line(const reader& r, const deletion& d, Fits fits)
{
    const std::string_view blamed = r.line(d.blamed_line);
    if (blamed.empty())
        return false;
    const std::size_t from = r.start_of(d.blamed_line);
    for (std::size_t k = from; k < from + blamed.size(); ++k)
        if (k != d.at && (r.at(k) == '{' || r.at(k) == '}') && fits(k))
            return true;
    return false;
}

// --- namespace

bool namespace_opener(const reader& r, std::size_t o)
{
    return o != npos && r.at(o) == '{' && has_word(r.statement_before(o), "namespace");
}

bool namespace_brace(const reader& r, const deletion& d)
{
    if (namespace_opener(r, r.at(d.at) == '{' ? d.at : d.partner))
        return true;
    // Blamed on a namespace's brace: a body not indented misled the blame.
    return on_blamed_line(
        r, d, [&](std::size_t k) { return namespace_opener(r, r.at(k) == '{' ? k : r.open_of(k)); });
}

// --- define-or-conditional

// The directive line `l` holds, "define" for "#  define X", else empty.
std::string_view directive(const reader& r, long l)
{
    const std::string_view s = trim(r.line(l));
    if (s.empty() || s[0] != '#')
        return {};
    return first_word(s.substr(1));
}

bool in_define(const reader& r, std::size_t i)
{
    for (long l = r.line_of(i);; --l) {
        if (directive(r, l) == "define")
            return true;
        const std::string_view above = r.line(l - 1);
        if (above.empty() || above.back() != '\\')
            return false;
    }
}

// How many blocks stand open at `i` that are not a namespace's or an
// extern "C" one's, which hold whole headers without making them a block.
int blocks_open(const reader& r, std::size_t i)
{
    std::vector<bool> open; // true for a block that counts
    for (std::size_t k = 0; k < i; ++k) {
        if (r.at(k) == '{') {
            const std::string_view s = r.statement_before(k);
            open.push_back(!has_word(s, "namespace") && !has_word(s, "extern"));
        } else if (r.at(k) == '}' && !open.empty()) {
            open.pop_back();
        }
    }
    return static_cast<int>(std::count(open.begin(), open.end(), true));
}

// In an #if, #ifdef or #ifndef group whose #if stands inside a block.
bool in_nested_conditional(const reader& r, std::size_t i)
{
    int depth = 0;
    for (long l = r.line_of(i) - 1; l >= 1; --l) {
        const std::string_view w = directive(r, l);
        if (w == "endif") {
            ++depth;
        } else if (w == "if" || w == "ifdef" || w == "ifndef") {
            if (depth == 0)
                return blocks_open(r, r.start_of(l)) > 0;
            --depth;
        }
    }
    return false;
}

// A label at column 0, such as "out:", within three lines of `i`.
bool near_label(const reader& r, std::size_t i)
{
    const long here = r.line_of(i);
    for (long l = here - 3; l <= here + 3; ++l) {
        const std::string_view s = r.line(l);
        std::size_t n = 0;
        while (n < s.size() && ident_char(s[n]))
            ++n;
        if (n == 0 || std::isdigit(static_cast<unsigned char>(s[0])))
            continue;
        const std::string_view name = s.substr(0, n);
        // Access, a default, or `enum : int`, `class : B` heads.
        if (name == "public" || name == "private" || name == "protected" || name == "default" ||
            name == "enum" || name == "class" || name == "struct" || name == "union")
            continue;
        while (n < s.size() && (s[n] == ' ' || s[n] == '\t'))
            ++n;
        if (n < s.size() && s[n] == ':' && (n + 1 == s.size() || s[n + 1] != ':'))
            return true;
    }
    return false;
}

bool define_or_conditional(const reader& r, const deletion& d)
{
    if (in_define(r, d.at) || in_nested_conditional(r, d.at) || near_label(r, d.at))
        return true;
    // Blamed in a macro's body.
    return d.blamed_line > 0 && !r.line(d.blamed_line).empty() && in_define(r, r.start_of(d.blamed_line));
}

// --- table-entry

// A row of a table: "{ ... }," or the "{" or "}," of one that spans lines.
bool table_row(const reader& r, long l)
{
    const std::string_view s = trim(r.line(l));
    return !s.empty() && (s.front() == '{' || s.ends_with("},"));
}

bool table_entry(const reader& r, const deletion& d)
{
    if (r.at(d.at) != '}' || r.at(r.after(d.at)) != ',')
        return false;
    const long l = r.line_of(d.at);
    return table_row(r, l) && (table_row(r, l - 1) || table_row(r, l + 1));
}

// --- initialiser-or-lambda

// `[` at `i` opens a lambda's captures: it follows what an expression
// follows, not a name (`a[i]`, `operator[]`).
bool captures(const reader& r, std::size_t i)
{
    if (i == npos)
        return false;
    const std::size_t p = r.before(i);
    if (p == npos)
        return true;
    const char c = r.at(p);
    return c == '=' || c == '(' || c == ',' || c == '{' || c == ';' || c == ':' || c == '?' ||
           r.word_before(i) == "return";
}

// The symbol that ends at `i` names an operator: `operator=`, `operator+=`.
bool operator_symbol(const reader& r, std::size_t i)
{
    const std::string_view symbols = "=+-*/%<>!&|^~,";
    std::size_t first = i;
    while (first != npos && first > 0 && symbols.find(r.at(first - 1)) != npos)
        --first;
    return first != npos && r.word_before(first) == "operator";
}

bool aggregate_words(std::string_view s)
{
    for (const char* w : {"struct", "class", "union", "enum", "namespace", "extern", "typedef"})
        if (has_word(s, w))
            return true;
    return false;
}

// The `{` at `o` opens no block of code but a lambda's body, a brace
// initialiser or a compound literal, or follows a `for (` header that
// spans lines.
bool decoy_opener(const reader& r, std::size_t o, int depth = 0)
{
    if (o == npos || r.at(o) != '{')
        return false;
    const std::size_t p = r.before(o);
    if (p == npos)
        return false;
    const char c = r.at(p);
    if (c == '=' || c == ',' || c == '(' || c == ']')
        return true; // `= {`, `{ {`'s rows, `f({...})`, `[] = {`, `[] {`, `a[] {`
    if (c == '{')
        return depth < 8 && decoy_opener(r, p, depth + 1);
    const std::string_view word = r.word_before(o);
    if (word == "return")
        return true;
    if (c == ')') {
        const std::size_t q = r.open_of(p);
        if (q == npos)
            return false;
        const std::size_t pq = r.before(q);
        const char cq = r.at(pq);
        if (cq == ']')
            return captures(r, r.open_of(pq)); // [x](int y) {
        if ((cq == '=' || cq == '(' || cq == ',' || r.word_before(q) == "return") && !operator_symbol(r, pq))
            return true; // (struct s){...}
        if (r.word_before(q) == "for" && r.line_of(q) < r.line_of(o))
            return true;
    }
    // A lambda whose parameters are followed by `mutable`, `-> T` and such.
    for (std::size_t k = r.start_of(r.line_of(o)); k < o; ++k)
        if (r.at(k) == ']' && r.at(r.after(k)) == '(' && captures(r, r.open_of(k)))
            return true;
    // `T v{...}`, `T{...}`, `std::vector<int>{...}`: not after a keyword of
    // a block, nor in a struct's, class's or namespace's head.
    if (c == '>' || !word.empty()) {
        for (const char* w : {"else", "do", "try", "const", "override", "final", "noexcept", "mutable"})
            if (word == w)
                return false;
        const std::string_view s = trim(r.statement_before(o));
        if (aggregate_words(s))
            return false;
        // `MACRO {` alone heads a block; `MACRO{` or `T v {` initialises.
        return c == '>' || p + 1 == o || s.size() > word.size();
    }
    return false;
}

bool initialiser_or_lambda(const reader& r, const deletion& d)
{
    if (decoy_opener(r, r.at(d.at) == '{' ? d.at : r.at(d.at) == '}' ? d.partner : npos))
        return true;
    // Blamed on one's brace.
    return on_blamed_line(r, d,
                          [&](std::size_t k) { return decoy_opener(r, r.at(k) == '{' ? k : r.open_of(k)); });
}

// --- kr-block-first

// A function's head before a `{` on a line of its own, as K&R set a
// function's brace apart: parameters closed, perhaps a qualifier after them
// or a constructor's initialisers, and no statement's keyword in front.
bool function_head(std::string_view s)
{
    s = trim(s);
    const std::string_view head = first_word(s);
    if (head == "if" || head == "for" || head == "while" || head == "switch" || head == "else" ||
        head == "do")
        return false;
    while (!s.empty() && ident_char(s.back())) { // const, noexcept, override, final
        while (!s.empty() && ident_char(s.back()))
            s.remove_suffix(1);
        s = trim(s);
    }
    return s.ends_with(")");
}

// A `{` ending a line of code, or the `{` of a function on the line after
// its head, whose block's first statement is a block of its own, its `{`
// ending a line of code too: no `;` outside parentheses, nor `}`, comes
// before that `{`.
bool kr_block_first(const reader& r, const deletion& d)
{
    if (r.at(d.at) != '{' || !r.ends_line(d.at) ||
        (r.leads_line(d.at) && !function_head(r.statement_before(d.at))))
        return false;
    int parens = 0;
    for (std::size_t k = d.at + 1; k < r.size(); ++k) {
        const char c = r.at(k);
        if (c == '(')
            ++parens;
        else if (c == ')')
            --parens;
        else if ((c == ';' && parens <= 0) || c == '}')
            return false;
        else if (c == '{')
            return r.ends_line(k) && !r.leads_line(k);
    }
    return false;
}

// --- lost-loop-brace

bool lost_loop_brace(const reader& r, const deletion& d)
{
    if (r.at(d.at) != '{' || d.partner == npos || d.partner < d.at)
        return false;
    std::string_view s = trim(r.statement_before(d.at));
    if (first_word(s) == "else")
        s = trim(s.substr(4));
    const std::string_view head = first_word(s);
    if (head != "for" && head != "while" && head != "if")
        return false;
    for (std::size_t k = d.at + 1; k < d.partner; ++k)
        if (r.at(k) == '{')
            return true;
    return false;
}

// --- multiline-call

// The `(` around the one at `i`, npos for none.
std::size_t enclosing_paren(const reader& r, std::size_t i)
{
    for (long depth = 0; i > 0;) {
        const char c = r.at(--i);
        if (c == ')')
            ++depth;
        else if (c == '(' && depth-- == 0)
            return i;
    }
    return npos;
}

bool multiline_call(const reader& r, const deletion& d)
{
    const char c = r.at(d.at);
    if (d.partner == npos || (c != '(' && c != ')'))
        return false;
    const std::size_t open = c == '(' ? d.at : d.partner;
    const std::size_t close = c == '(' ? d.partner : d.at;
    if (r.leads_line(close))
        return true;
    // Blamed on a `)` that leads its line, another call's.
    const std::string_view blamed = trim(r.line(d.blamed_line));
    if (!blamed.empty() && blamed[0] == ')')
        return true;
    // An inner `)` on the line of the last `)` of a call begun above; or
    // any of its parentheses, blamed on a line where the call begins or ends.
    for (std::size_t o = enclosing_paren(r, open); o != npos; o = enclosing_paren(r, o)) {
        const std::size_t end = r.close_of(o);
        if (end == npos || r.line_of(o) == r.line_of(end))
            continue;
        if ((c == ')' && r.line_of(end) == r.line_of(d.at)) || d.blamed_line == r.line_of(o) ||
            d.blamed_line == r.line_of(end))
            return true;
    }
    return false;
}

} // namespace

const char* construct_name(construct c)
{
    switch (c) {
    case construct::kr_block_first:
        return "kr-block-first";
    case construct::namespace_brace:
        return "namespace";
    case construct::initialiser_or_lambda:
        return "initialiser-or-lambda";
    case construct::table_entry:
        return "table-entry";
    case construct::define_or_conditional:
        return "define-or-conditional";
    case construct::multiline_call:
        return "multiline-call";
    case construct::lost_loop_brace:
        return "lost-loop-brace";
    case construct::other:
        break;
    }
    return "other";
}

construct construct_of(const deletion& d)
{
    const reader r(d.text);
    if (d.at >= r.size())
        return construct::other;
    if (namespace_brace(r, d))
        return construct::namespace_brace;
    if (define_or_conditional(r, d))
        return construct::define_or_conditional;
    if (table_entry(r, d))
        return construct::table_entry;
    if (initialiser_or_lambda(r, d))
        return construct::initialiser_or_lambda;
    if (kr_block_first(r, d))
        return construct::kr_block_first;
    if (lost_loop_brace(r, d))
        return construct::lost_loop_brace;
    if (multiline_call(r, d))
        return construct::multiline_call;
    return construct::other;
}
