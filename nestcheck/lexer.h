// nestcheck's own lexical rules: which characters of a C or C++ text stand
// in code, read as today's compilers read them.
//
// nestlist and balance keep the classic rules of scan/scanner.h; this
// reading differs from them where those misread modern code:
// - a '\'' inside a number is a digit separator (`1'024`, `0xFF'FF`), by
//   the preprocessing-number grammar;
// - a raw string, `R"delim(...)delim"` with any of the prefixes u8, u, U
//   or L, holds anything up to its closing delimiter, line ends included;
// - a string or character constant ends at a line end that no backslash
//   escapes; whether that is a fault is the caller's to say (see
//   `unterminated_at_line_end`);
// - a backslash and line end join the lines where they split a comment's
//   marks: a `//` comment goes on to the next line, and `/\` newline `*`
//   opens a comment as `*\` newline `/` ends one.
// `step` is the reference, one character at a time; `lexer_stops` says at
// which characters each state may change, proved against `step` below.
#pragma once

#include "scan/scanner.h"

#include <cstdint>

enum class lexer_state : std::uint8_t {
    code,         // between tokens
    after_dot,    // a '.' in code: a digit next begins a number
    number,       // inside a preprocessing number
    number_sign,  // behind its 'e', 'E', 'p' or 'P': a sign goes on with it
    number_quote, // behind a '\'' in it: a separator if a digit or letter follows
    word,         // inside an identifier that prefixes no raw string
    word_u,       // "u" so far
    word_prefix,  // "u8", "U" or "L" so far
    word_raw,     // "R", "u8R", "uR", "UR" or "LR" so far
    after_slash,
    slash_backslash, // a backslash behind the slash: a line end next joins the lines
    line_comment,
    line_backslash, // a backslash in a `//` comment: a line end next goes on with it
    block_comment,
    block_star,
    star_backslash, // a backslash behind a comment's '*'

    string,
    string_escape,
    character,
    character_escape,
    raw_delimiter, // between a raw string's opening quote and its '('
    raw_body,
    raw_closing, // behind a ')' of the body, matching the delimiter
};

inline constexpr int lexer_state_count = 23;

struct lexer {
    static constexpr int delimiter_room = 16; // what the language allows
    lexer_state state = lexer_state::code;
    std::uint8_t delimiter_length = 0;
    std::uint8_t matched = 0; // of the delimiter, in raw_closing
    char delimiter[delimiter_room] = {};
};

constexpr bool is_digit(int ch)
{
    return ch >= '0' && ch <= '9';
}

constexpr bool is_identifier_char(int ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || is_digit(ch) || ch == '_';
}

// Whether a state stands in code: its characters are code characters.
constexpr bool in_code(lexer_state s)
{
    return s <= lexer_state::word_raw;
}

// Whether a state is inside a comment.
constexpr bool in_comment(lexer_state s)
{
    using enum lexer_state;
    return s == line_comment || s == line_backslash || s == block_comment || s == block_star ||
           s == star_backslash;
}

// Whether a state is inside a string or character constant whose end is
// its closing quote (a raw string's is its delimiter).
constexpr bool in_quoted(lexer_state s)
{
    using enum lexer_state;
    return s == string || s == string_escape || s == character || s == character_escape;
}

// The character at which a line end leaves a literal unterminated: a
// string's or constant's, but not behind a backslash, which joins the lines.
constexpr bool unterminated_at_line_end(lexer_state s)
{
    using enum lexer_state;
    return s == string || s == character || s == number_quote;
}

namespace lexer_detail {

// A character read in code, from state `code`.
constexpr bool start_token(lexer& x, int ch)
{
    using enum lexer_state;
    if (is_digit(ch))
        x.state = number;
    else if (ch == 'u')
        x.state = word_u;
    else if (ch == 'U' || ch == 'L')
        x.state = word_prefix;
    else if (ch == 'R')
        x.state = word_raw;
    else if (is_identifier_char(ch))
        x.state = word;
    else if (ch == '.')
        x.state = after_dot;
    else if (ch == '/')
        x.state = after_slash;
    else if (ch == '"')
        x.state = string;
    else if (ch == '\'')
        x.state = character;
    else
        x.state = code;
    return x.state != after_slash && x.state != string && x.state != character;
}

constexpr bool in_character(lexer& x, int ch)
{
    using enum lexer_state;
    if (ch == '\\')
        x.state = character_escape;
    else if (ch == '\'' || ch == '\n')
        x.state = code;
    return false;
}

// The characters a raw string's delimiter may not hold.
constexpr bool bad_in_delimiter(int ch)
{
    return ch == ' ' || ch == '(' || ch == ')' || ch == '\\' || ch == '\t' || ch == '\v' || ch == '\f' ||
           ch == '\n';
}

} // namespace lexer_detail

// One step. Returns true when `ch` (0 to 255) is a code character. A line
// end inside a string or character constant ends it (see
// unterminated_at_line_end), and is code.
constexpr bool step(lexer& x, int ch)
{
    using enum lexer_state;
    using namespace lexer_detail;
    switch (x.state) {
    case code:
        return start_token(x, ch);
    case after_dot:
        if (is_digit(ch)) {
            x.state = number;
            return true;
        }
        return start_token(x, ch);
    case number:
    case number_sign:
        if (x.state == number_sign && (ch == '+' || ch == '-')) {
            x.state = number;
            return true;
        }
        if (ch == 'e' || ch == 'E' || ch == 'p' || ch == 'P') {
            x.state = number_sign;
            return true;
        }
        if (is_identifier_char(ch) || ch == '.') {
            x.state = number;
            return true;
        }
        if (ch == '\'') {
            x.state = number_quote;
            return true;
        }
        return start_token(x, ch);
    case number_quote:
        if (is_identifier_char(ch)) {
            x.state = number;
            return true;
        }
        // Not a separator: the quote opened a character constant, and
        // this is its first character.
        x.state = character;
        return in_character(x, ch);
    case word:
    case word_u:
    case word_prefix:
    case word_raw:
        if (ch == '"' && x.state == word_raw) {
            x.state = raw_delimiter;
            x.delimiter_length = 0;
            return false;
        }
        if (ch == '8' && x.state == word_u) {
            x.state = word_prefix;
            return true;
        }
        if (ch == 'R' && (x.state == word_u || x.state == word_prefix)) {
            x.state = word_raw;
            return true;
        }
        if (is_identifier_char(ch)) {
            x.state = word;
            return true;
        }
        return start_token(x, ch);
    case after_slash:
        if (ch == '/') {
            x.state = line_comment;
            return false;
        }
        if (ch == '*') {
            x.state = block_comment;
            return false;
        }
        if (ch == '\\') {
            x.state = slash_backslash;
            return false;
        }
        return start_token(x, ch);
    case slash_backslash:
        if (ch == '\n') {
            x.state = after_slash;
            return false;
        }
        // No line end: the slash was a division, and the backslash a
        // character of code.
        x.state = code;
        return step(x, ch);
    case line_comment:
    case line_backslash:
        if (ch == '\n')
            x.state = x.state == line_backslash ? line_comment : code;
        else
            x.state = ch == '\\' ? line_backslash : line_comment;
        return false;
    case block_comment:
        if (ch == '*')
            x.state = block_star;
        return false;
    case block_star:
        if (ch == '/')
            x.state = code;
        else if (ch == '\\')
            x.state = star_backslash;
        else if (ch != '*')
            x.state = block_comment;
        return false;
    case star_backslash:
        if (ch == '\n') {
            x.state = block_star;
            return false;
        }
        x.state = block_comment;
        return step(x, ch);
    case string:
        if (ch == '\\')
            x.state = string_escape;
        else if (ch == '"' || ch == '\n')
            x.state = code;
        return false;
    case string_escape:
        x.state = string;
        return false;
    case character:
        return in_character(x, ch);
    case character_escape:
        x.state = character;
        return false;
    case raw_delimiter:
        if (ch == '(') {
            x.state = raw_body;
        } else if (bad_in_delimiter(ch) || x.delimiter_length == lexer::delimiter_room) {
            // No raw string after all: what was read is an ordinary string,
            // which a quote in it ended (`R"x"` in C), the rest read again
            // as code (whether each of those was code is said already).
            x.state = string;
            for (int k = 0; k < x.delimiter_length; ++k)
                step(x, static_cast<unsigned char>(x.delimiter[k]));
            return step(x, ch);
        } else {
            x.delimiter[x.delimiter_length++] = static_cast<char>(ch);
        }
        return false;
    case raw_body:
        if (ch == ')') {
            x.state = raw_closing;
            x.matched = 0;
        }
        return false;
    case raw_closing:
        if (x.matched == x.delimiter_length && ch == '"') {
            x.state = code;
        } else if (x.matched < x.delimiter_length && ch == x.delimiter[x.matched]) {
            ++x.matched;
        } else if (ch == ')') {
            x.matched = 0; // the delimiter holds no ')': the match starts again here
        } else {
            x.state = raw_body;
        }
        return false;
    }
    return false;
}

// The characters at which each state may change or at which a character's
// code-ness may differ from the state's own; every other character may be
// passed over with nothing done but counting it. `every`: the state looks
// at every character.
struct lexer_stop_set {
    const char* chars;
    bool every;
    bool letters_and_digits; // identifier characters and '.' stop too
};

inline constexpr lexer_stop_set lexer_stops[lexer_state_count] = {
    {"/\"'.\n", false, true}, // code: a line end, for the caller's line bookkeeping
    {"", true, false},        // after_dot
    {"", true, false},        // number
    {"", true, false},        // number_sign
    {"", true, false},        // number_quote
    {"", true, false},        // word
    {"", true, false},        // word_u
    {"", true, false},        // word_prefix
    {"", true, false},        // word_raw
    {"", true, false},        // after_slash
    {"", true, false},        // slash_backslash
    {"\n\\", false, false},   // line_comment
    {"", true, false},        // line_backslash
    {"*\n", false, false},    // block_comment
    {"", true, false},        // block_star
    {"", true, false},        // star_backslash
    {"\\\"\n", false, false}, // string
    {"", true, false},        // string_escape
    {"\\'\n", false, false},  // character
    {"", true, false},        // character_escape
    {"", true, false},        // raw_delimiter
    {")\n", false, false},    // raw_body
    {"", true, false},        // raw_closing
};

constexpr bool lexer_stops_at(lexer_state s, int ch)
{
    const lexer_stop_set& set = lexer_stops[static_cast<int>(s)];
    if (set.every || (set.letters_and_digits && is_identifier_char(ch)))
        return true;
    for (const char* c = set.chars; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) == ch)
            return true;
    }
    return false;
}

// The same, one load a character.
struct lexer_stop_table {
    bool stops[lexer_state_count][256];
};

constexpr lexer_stop_table make_lexer_stop_table()
{
    lexer_stop_table t{};
    for (int st = 0; st < lexer_state_count; ++st) {
        for (int ch = 0; ch < 256; ++ch)
            t.stops[st][ch] = lexer_stops_at(static_cast<lexer_state>(st), ch);
    }
    return t;
}

inline constexpr lexer_stop_table lexer_stop_of = make_lexer_stop_table();

// A character passed over leaves the state as it is, and is code exactly
// when the state is.
constexpr bool lexer_skips_agree_with_step()
{
    for (int st = 0; st < lexer_state_count; ++st) {
        for (int ch = 0; ch < 256; ++ch) {
            const auto state = static_cast<lexer_state>(st);
            if (lexer_stop_of.stops[st][ch])
                continue;
            lexer x;
            x.state = state;
            const bool is_code = step(x, ch);
            if (x.state != state || is_code != in_code(state))
                return false;
        }
    }
    return true;
}
static_assert(lexer_skips_agree_with_step(), "a character passed over would change the reading");

// The block pass reads the classic way (scan/scanner.h) and speaks for
// this reading only on texts where the two cannot differ: it sends to this
// one every text where an opening quote follows a letter, digit, '_' or
// '.' (or a sign behind 'e' or 'p'), a literal crosses a line end, a
// backslash follows a slash or a comment's '*', or a `//` comment's line
// ends in a backslash (see the block pass's watch in pass_blocks.h). Short of those, the two agree
// on every character: checked here over every text of up to three
// characters of an alphabet that holds each kind of character either
// reading treats apart.
constexpr bool classic_would_differ(int before2, int before, scan_state from, scan_state to, int ch)
{
    const bool opens =
        (from == scan_state::normal) && (to == scan_state::in_string || to == scan_state::in_char);
    if (opens && (is_identifier_char(before) || before == '.' ||
                  ((before == '+' || before == '-') &&
                   (before2 == 'e' || before2 == 'E' || before2 == 'p' || before2 == 'P'))))
        return true;
    const bool in_literal = from == scan_state::in_string || from == scan_state::string_escape ||
                            from == scan_state::in_char || from == scan_state::char_escape;
    if (in_literal && ch == '\n')
        return true;
    // A backslash where a line end next would join a comment's marks, or
    // go on with a `//` comment.
    if ((from == scan_state::after_slash || from == scan_state::block_star) && ch == '\\')
        return true;
    return from == scan_state::in_line_comment && ch == '\n' && before == '\\';
}

// Every continuation of the text read so far, `left` characters more.
constexpr bool readings_agree_from(scanner classic, lexer own, int before2, int before, int left)
{
    constexpr char alphabet[] = " /*\"'\\\n{x1.e+R";
    if (left == 0)
        return true;
    for (const char c : alphabet) {
        if (c == '\0')
            break;
        const int ch = static_cast<unsigned char>(c);
        scanner next_classic = classic;
        lexer next_own = own;
        const bool classic_code = feed(next_classic, ch);
        if (classic_would_differ(before2, before, classic.state, next_classic.state, ch))
            continue;
        if (step(next_own, ch) != classic_code ||
            !readings_agree_from(next_classic, next_own, before, ch, left - 1))
            return false;
    }
    return true;
}
static_assert(readings_agree_from({}, {}, ' ', ' ', 3),
              "the block pass would speak for a text it reads otherwise");
