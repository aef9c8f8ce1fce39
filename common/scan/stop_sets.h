// Which characters the block scanner's walker stops at in each state, and
// the compile-time proofs that every character it skips is one that `feed`
// would pass over without a change: the skips and the lexical rules cannot
// drift apart.
#pragma once

#include "scan/scanner.h"

// For each state, the characters at which it may change, or at which a
// character's code-ness may differ from the state's own; the walker skips
// every other character. `every`: the state looks at every character.
struct stop_set {
    const char* chars;
    bool every;
};

inline constexpr stop_set stop_sets[scan_state_count] = {
    {"/\"'", false}, // normal
    {"", true},      // after_slash
    {"\n", false},   // in_line_comment
    {"*", false},    // in_block_comment: see block_comment_shortcut_is_exact
    {"", true},      // block_star
    {"\\\"", false}, // in_string
    {"", true},      // string_escape
    {"\\'", false},  // in_char
    {"", true},      // char_escape
};

constexpr bool stops_in(scan_state s, int ch)
{
    const stop_set& set = stop_sets[static_cast<int>(s)];
    if (set.every)
        return true;
    for (const char* c = set.chars; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) == ch)
            return true;
    }
    return false;
}

// A skipped character leaves the state as it is, and is code exactly when
// the state is `normal`.
constexpr bool skips_agree_with_feed()
{
    for (int st = 0; st < scan_state_count; ++st) {
        for (int ch = 0; ch < 256; ++ch) {
            auto state = static_cast<scan_state>(st);
            if (stops_in(state, ch))
                continue;
            scanner s{state};
            bool code = feed(s, ch);
            if (s.state != state || code != (state == scan_state::normal))
                return false;
        }
    }
    return true;
}
static_assert(skips_agree_with_feed(), "a skipped character would change the scan");

// Inside a block comment the walker goes straight to a '*' followed by a
// '/' (or to a '*' whose follower lies beyond the chunk), skipping even the
// other stars. That is exact when, over every pair of characters and from
// either comment state, nothing is code, only "*/" reaches `normal`, and a
// '*' leads to block_star from both states, so that landing on it need not
// know which of the two the skipped run ended in.
//
// The pairs are checked by class: first that in both comment states every
// character but '*' and '/' steps as 'x' does, then every pair of the three
// classes, which covers every pair of characters in few enough steps for
// any compiler's constant evaluation.
constexpr bool block_comment_shortcut_is_exact()
{
    using enum scan_state;
    constexpr scan_state comment_states[] = {in_block_comment, block_star};
    for (scan_state start : comment_states) {
        for (int ch = 0; ch < 256; ++ch) {
            if (ch == '*' || ch == '/')
                continue;
            scanner a{start}, b{start};
            if (feed(a, ch) != feed(b, 'x') || a.state != b.state)
                return false;
        }
    }
    constexpr int classes[] = {'*', '/', 'x'};
    for (scan_state start : comment_states) {
        scanner star{start};
        if (feed(star, '*') || star.state != block_star)
            return false;
        for (int a : classes) {
            scanner s{start};
            if (feed(s, a))
                return false;
            if (s.state == normal) {
                // Only the '/' behind a star, which the shortcut stops at.
                if (!(start == block_star && a == '/'))
                    return false;
                continue;
            }
            if (s.state != in_block_comment && s.state != block_star)
                return false;
            for (int b : classes) {
                scanner t = s;
                if (feed(t, b) || (t.state == normal) != (a == '*' && b == '/'))
                    return false;
            }
        }
    }
    return true;
}
static_assert(block_comment_shortcut_is_exact(), "the block-comment shortcut would skip a comment's end");
