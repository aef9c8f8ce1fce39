// The code brackets of a text, with what the text says about how they were
// meant to nest: the indentation of their lines, whether each closer starts
// its line, and the preprocessor lines around them.
#pragma once

#include "driver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class bracket_kind : std::uint8_t { brace, paren, square };

// What a brace's block looks like from the code around it: the statement
// before an opening brace, what follows a closing one on its line.
enum class block_shape : std::uint8_t {
    unknown,
    flat,      // `namespace` or `extern "C"`: a wrapper whose body is not indented
    aggregate, // `struct`, `union`, `enum`, `class`, `typedef`, `= {`; closed by `};`, `} name;` or `},`
    code,      // a function body or a statement; closed by `}` alone, `} else` or `} while`
};

// Tab stops the indentation is measured with; the file's own is learned.
inline constexpr int tab_stop_count = 3;
inline constexpr int tab_stops[tab_stop_count] = {8, 4, 2};

struct bracket {
    std::int64_t line;   // 1-based, as nestlist numbers its rows
    std::int64_t column; // 1-based byte column in the line as read
    // The indentation it is judged by, in columns, per tab stop: its line's;
    // for an opener that does not start its line, that of the line where
    // its statement began (the first line of a long condition or of a
    // declaration).
    std::uint32_t width[tab_stop_count];
    std::int32_t define; // the #define it stands in (1-based), or 0
    std::int32_t group;  // the innermost #if group it stands in (1-based), or 0
    std::int32_t branch; // which branch of that group: 0 for the #if, then one per #elif or #else
    bracket_kind kind;
    bool opening;
    bool leads;        // the first character of its line that is not a blank or a tab
    block_shape shape; // braces only
    // What a wrapper names: for `namespace NAME {` or `extern "C" {`, and
    // for a closing brace followed by a comment such as "// namespace
    // NAME", a hash of NAME (of "extern" for extern "C"); 0 for none.
    std::uint64_t label;
};

// A preprocessor conditional, from its #if to its #endif.
struct conditional {
    std::int64_t line;     // of the #if
    std::string directive; // "if", "ifdef" or "ifndef"
    std::size_t first;     // the brackets inside are [first, last)
    std::size_t last;
};

struct bracket_text {
    std::vector<bracket> brackets;
    std::vector<conditional> conditionals;
};

// Reads the rest of the text one character at a time through `feed`.
void collect_brackets(text_input& in, bracket_text& text);

// What a character is as a bracket, for every reader of brackets.
struct bracket_char {
    bool is_bracket;
    bracket_kind kind;
    bool opening;
};

constexpr bracket_char bracket_of(int ch)
{
    switch (ch) {
    case '{':
        return {true, bracket_kind::brace, true};
    case '}':
        return {true, bracket_kind::brace, false};
    case '(':
        return {true, bracket_kind::paren, true};
    case ')':
        return {true, bracket_kind::paren, false};
    case '[':
        return {true, bracket_kind::square, true};
    case ']':
        return {true, bracket_kind::square, false};
    default:
        return {false, bracket_kind::brace, false};
    }
}

// The opening character of a kind, and the closing one.
inline char opening_char(bracket_kind k)
{
    return "{(["[static_cast<int>(k)];
}
inline char closing_char(bracket_kind k)
{
    return "})]"[static_cast<int>(k)];
}
