// The lexical rules: which characters of a C source text stand in code.
//
// This file is the single statement of those rules. `feed` classifies one
// character; the block scanner in code_scan.h only skips runs of characters
// on which `feed` is known (and checked at compile time) to change nothing.
#pragma once

#include <cstdint>

enum class scan_state : std::uint8_t {
    normal,
    after_slash,
    in_line_comment,
    in_block_comment,
    block_star,
    in_string,
    string_escape,
    in_char,
    char_escape,
};

inline constexpr int scan_state_count = 9;

struct scanner {
    scan_state state = scan_state::normal;
};

// One step of the state machine. Returns true when `ch` (0 to 255) is a code
// character, which the caller then examines. Always inlined: where the
// caller knows the state, the switch folds to that state's few tests.
[[gnu::always_inline]] constexpr bool feed(scanner& s, int ch)
{
    using enum scan_state;
    switch (s.state) {
    case normal:
    case after_slash:
        if (s.state == after_slash) {
            if (ch == '/') {
                s.state = in_line_comment;
                return false;
            }
            if (ch == '*') {
                s.state = in_block_comment;
                return false;
            }
        }
        // Behind a slash that opens no comment, a character is treated
        // exactly as it would be in `normal`.
        switch (ch) {
        case '/':
            s.state = after_slash;
            return false;
        case '"':
            s.state = in_string;
            return false;
        case '\'':
            s.state = in_char;
            return false;
        default:
            s.state = normal;
            return true;
        }
    case in_line_comment:
        if (ch == '\n')
            s.state = normal;
        return false;
    case in_block_comment:
        if (ch == '*')
            s.state = block_star;
        return false;
    case block_star:
        if (ch == '/')
            s.state = normal;
        else if (ch != '*')
            s.state = in_block_comment;
        return false;
    case in_string:
        if (ch == '\\')
            s.state = string_escape;
        else if (ch == '"')
            s.state = normal;
        return false;
    case string_escape:
        s.state = in_string;
        return false;
    case in_char:
        if (ch == '\\')
            s.state = char_escape;
        else if (ch == '\'')
            s.state = normal;
        return false;
    case char_escape:
        s.state = in_char;
        return false;
    }
    return false;
}
