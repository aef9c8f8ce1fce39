// The three kinds of bracket, and what each character is as one: the one
// index of every per-kind mask, count and tally in the tools.
#pragma once

#include <cstddef>
#include <cstdint>

enum class bracket_kind : std::uint8_t { brace, paren, square };

inline constexpr std::size_t bracket_kind_count = 3;

// A kind's place in a per-kind array.
constexpr std::size_t at(bracket_kind k)
{
    return static_cast<std::size_t>(k);
}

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

// A bracket as one small number, for the pairings that look at kind and
// direction alone: its kind in the low two bits, and in the bit above them
// whether it opens. Every reader of codes reads them so.
inline constexpr unsigned bracket_code_opens = 4;

constexpr std::uint8_t bracket_code(bracket_kind k, bool opening)
{
    return static_cast<std::uint8_t>(at(k) | (opening ? bracket_code_opens : 0));
}

constexpr bracket_kind kind_of_code(unsigned code)
{
    return static_cast<bracket_kind>(code & 3);
}

constexpr bool code_opens(unsigned code)
{
    return (code & bracket_code_opens) != 0;
}

// The opening character of a kind, and the closing one.
constexpr char opening_char(bracket_kind k)
{
    return "{(["[at(k)];
}
constexpr char closing_char(bracket_kind k)
{
    return "})]"[at(k)];
}
