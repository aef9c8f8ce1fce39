// The #if groups as the block pass meets them: what a directive is to
// them, and the frames of their branches that pairs of brackets cross.
#pragma once

#include "brackets.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a directive is to the groups.
enum class directive_kind : std::uint8_t {
    other,
    opens,  // #if, #ifdef, #ifndef
    turns,  // #elif, #else, #elifdef, #elifndef
    closes, // #endif
    unknown // its name goes on past the block: only the full reading can say
};

directive_kind kind_of_directive(std::string_view name);

// The word that names a directive, past its '#' and blanks; `end` past it,
// at the text's end when the word may go on.
std::string_view directive_word(std::string_view text, std::size_t& end);

// The frames of the #if groups' branches that pairs of brackets cross.
// The full reading pairs a text in each way its groups may be compiled
// (see alternatives.h), and pairs it where every pair of brackets is of
// one branch, or of frames that go together: the first branches of groups
// that ask the same in frames that go together (`#ifdef __cplusplus` /
// `extern "C" {` / `#endif` ... `#ifdef __cplusplus` / `}` / `#endif`),
// and a first branch of a group that asks what no group with #else asks
// goes with the frame around it, as nothing leaves it out. The last is
// known only at the text's end: pairs of two frames wait for it.
struct group_frames {
    // Frames, at most: some 11 MiB with the table below; a text of more
    // branches than that takes the full reading.
    static constexpr std::uint32_t room = std::uint32_t{1} << 18;
    static constexpr std::uint32_t root = 0;
    struct frame {
        std::uint32_t parent;
        std::uint32_t condition; // see condition_numbers
        bool first;              // a group's first branch
        bool zero;               // one that `#if 0` skips
    };
    std::vector<frame> frames = {frame{root, 0, false, false}};
    // A first branch's frame, by (the frame around it, condition, zero):
    // one for all such groups. Open addressing, in a table at most half
    // full: a map with a node for each would cost more than the rest of
    // a directive's reading.
    static constexpr std::uint64_t no_key = ~std::uint64_t{0};
    std::vector<std::pair<std::uint64_t, std::uint32_t>> first_branches;
    std::size_t first_branch_count = 0;
    std::vector<bool> with_else; // the conditions some group with #elif or #else asks, by number
    bool overflow = false;       // more frames than room

    std::uint32_t add(const frame& f)
    {
        overflow = overflow || frames.size() == room;
        if (overflow)
            return root;
        frames.push_back(f);
        return static_cast<std::uint32_t>(frames.size() - 1);
    }

    // The frame kept for `key`; root where there is none yet.
    std::uint32_t& first_branch(std::uint64_t key)
    {
        if (2 * (first_branch_count + 1) > first_branches.size()) {
            std::vector<std::pair<std::uint64_t, std::uint32_t>> was(
                std::max<std::size_t>(64, 2 * first_branches.size()), {no_key, root});
            was.swap(first_branches);
            first_branch_count = 0;
            for (const auto& [k, frame] : was) {
                if (k != no_key)
                    first_branch(k) = frame;
            }
        }
        const std::size_t mask = first_branches.size() - 1;
        for (std::size_t i = (key * 0x9E3779B97F4A7C15u) >> 40 & mask;; i = (i + 1) & mask) {
            auto& [k, frame] = first_branches[i];
            if (k == key)
                return frame;
            if (k == no_key) {
                k = key;
                ++first_branch_count;
                return frame;
            }
        }
    }

    bool asked_with_else(std::uint32_t condition) const
    {
        return condition < with_else.size() && with_else[condition];
    }
    void ask_with_else(std::uint32_t condition)
    {
        if (condition >= with_else.size())
            with_else.resize(condition + 1);
        with_else[condition] = true;
    }

    // Whether brackets of frames `a` and `b` pair in every way the groups
    // may be compiled; known at the text's end.
    bool together(std::uint32_t a, std::uint32_t b) const
    {
        auto through = [&](std::uint32_t f) {
            while (f != root && frames[f].first && !frames[f].zero && !asked_with_else(frames[f].condition))
                f = frames[f].parent;
            return f;
        };
        for (;;) {
            a = through(a);
            b = through(b);
            if (a == b)
                return true;
            const frame &fa = frames[a], &fb = frames[b];
            if (a == root || b == root || !fa.first || !fb.first || fa.condition != fb.condition ||
                fa.zero != fb.zero)
                return false;
            a = fa.parent;
            b = fb.parent;
        }
    }
};

// The branches the block pass stands in, innermost last, each known by the
// stack's height where it began; its frame is worked out only where a pair
// of brackets that crosses its bounds needs it, as few do. The brackets of
// a conditional directive's own line are a branch of their own.
struct open_branches {
    struct branch {
        std::uint32_t low;                        // the stack's height where it began, or the lowest since
        std::uint32_t guard;                      // the entry marked, whose closing leaves the branch; none
        std::uint32_t frame = group_frames::root; // once worked out
        std::uint32_t text = 0;                   // its #if's text in `texts`, to `text_end`
        std::uint32_t text_end = 0;
        std::uint16_t number = 0; // of the branch in its group
        bool line = false;        // a directive's line
        bool condition_known = false;
        std::uint32_t condition = 0;
    };
    static constexpr std::uint32_t none = ~std::uint32_t{0};
    std::vector<branch> open;
    std::string texts; // the open groups' conditions, innermost last
    group_frames frames;
    condition_numbers conditions;

    std::uint32_t condition_of(branch& b)
    {
        if (!b.condition_known) {
            b.condition = conditions.of(std::string_view(texts).substr(b.text, b.text_end - b.text));
            b.condition_known = true;
        }
        return b.condition;
    }

    // The frame of open branch `i`, worked out with those around it.
    std::uint32_t frame_of(std::size_t i)
    {
        branch& b = open[i];
        if (b.frame != group_frames::root)
            return b.frame;
        const std::uint32_t parent = i == 0 ? group_frames::root : frame_of(i - 1);
        if (b.line) {
            b.frame = frames.add({parent, 0, false, false});
        } else if (b.number == 0) {
            const std::string_view text = std::string_view(texts).substr(b.text, b.text_end - b.text);
            std::size_t name_end = 0;
            const bool zero = directive_word(text, name_end) == "if" && says_zero(text);
            const group_frames::frame f{parent, condition_of(b), true, zero};
            const std::uint64_t key =
                std::uint64_t{f.parent} << 33 | std::uint64_t{f.condition} << 1 | f.zero;
            std::uint32_t& at = frames.first_branch(key);
            if (at == group_frames::root)
                at = frames.add(f);
            b.frame = at;
        } else {
            b.frame = frames.add({parent, condition_of(b), false, false});
        }
        return b.frame;
    }

    std::uint32_t current_frame()
    {
        return open.empty() ? group_frames::root : frame_of(open.size() - 1);
    }

    // The frame of the bracket at `at`, of no frame of its own: that of
    // the innermost branch it stands in.
    std::uint32_t frame_at(std::uint32_t at)
    {
        for (std::size_t i = open.size(); i-- > 0;) {
            if (open[i].low <= at)
                return frame_of(i);
        }
        return group_frames::root;
    }
};
