#include "block_pass.h"

#include "pass_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace {

// Eight bits spread into the low bit of eight bytes, in their order: the
// byte of bit i is byte i of the word (read in the processor's order).
struct spread_table {
    std::uint64_t of[256];
};

constexpr spread_table make_spread_table()
{
    spread_table t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            t.of[b] |= std::uint64_t{(b >> i) & 1} << shift;
        }
    }
    return t;
}

inline constexpr spread_table spread_bits = make_spread_table();
static_assert(spread_bits.of[1] ==
                      (std::endian::native == std::endian::little ? 1 : std::uint64_t{1} << 56) &&
                  spread_bits.of[0xFF] == 0x0101010101010101u,
              "bit i of a byte spreads to byte i of the word in memory");
// The pairing takes the codes spread from the scan's masks, opener << 2 |
// kind, for those of the characters.
constexpr bool codes_are(char ch, unsigned code)
{
    return codes_of_brackets.of[static_cast<unsigned char>(ch)] == code;
}
static_assert(codes_are('{', 4 + at(bracket_kind::brace)) && codes_are('}', at(bracket_kind::brace)) &&
                  codes_are('(', 4 + at(bracket_kind::paren)) && codes_are(')', at(bracket_kind::paren)) &&
                  codes_are('[', 4 + at(bracket_kind::square)) && codes_are(']', at(bracket_kind::square)),
              "a bracket's code from its masks differs from its character's");

// Below the stack's first entry, entries of no kind: a closer with nothing
// open finds no partner there, and the pairing stops.
constexpr std::size_t stack_floor = 64;
constexpr std::uint32_t no_kind = 0xFFFFFFFF;

// The pairing of the kinds of brackets, in nesting order. An entry holds
// its kind in two bits, the frame of the branch it was opened in above
// them where it outlived that branch, and in its top bit the mark of a
// branch whose closing leaves it (see open_branches).
struct kind_stack {
    static constexpr std::uint32_t guard_bit = std::uint32_t{1} << 31;
    std::vector<std::uint32_t> kinds = std::vector<std::uint32_t>(2 * stack_floor, no_kind);
    std::size_t top = stack_floor;
    bool paired = true;
    open_branches branches;
    // A group holds text no compiler reads (`#if 0`, `#if 1` ... `#else`),
    // which the full reading leaves out: what does not pair here may pair
    // there.
    bool skipped_text = false;
    // The frames of pairs of two, the opener's then the closer's, each
    // pair once in a row; past their room only the full reading can say.
    static constexpr std::size_t pairs_room = 4096;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> two_frames;

    // A closer of `kind` at the top meets `below`, which is not simply its
    // kind: another kind, a mismatch; or one of another frame, or one that
    // leaves a branch, a pair kept for the text's end.
    [[gnu::noinline]] unsigned meets(std::uint32_t below, unsigned kind, std::size_t t)
    {
        if (below == no_kind || (below & 3) != kind || two_frames.size() == pairs_room)
            return 1;
        const auto at = static_cast<std::uint32_t>(t - 1);
        const std::uint32_t tag = (below & ~guard_bit) >> 2;
        const std::uint32_t opener = tag != 0 ? tag : branches.frame_at(at);
        if ((below & guard_bit) != 0) {
            // The branches it began below go lower, and mark the next.
            for (auto& b : branches.open) {
                if (b.guard == at) {
                    b.low = at;
                    b.guard = at > stack_floor ? at - 1 : open_branches::none;
                    if (b.guard != open_branches::none)
                        kinds[b.guard] |= guard_bit;
                }
            }
        }
        const std::uint32_t closer = branches.current_frame();
        if (branches.frames.overflow)
            return 1;
        const std::pair<std::uint32_t, std::uint32_t> frames{opener, closer};
        if (opener != closer && (two_frames.empty() || two_frames.back() != frames))
            two_frames.push_back(frames);
        return 0;
    }

    // The chunks that hold brackets wait here, to be paired many at a time
    // away from the scan: a loop over a chunk's brackets ends after a count
    // that changes from chunk to chunk, which the processor often guesses
    // wrong, and inside the scan each wrong guess throws away the scan's
    // work in flight too. Each waits as its masks: of its brackets, and of
    // those that open, of the parentheses and of the square brackets among
    // them. Whatever reads the stack, or changes the branches its brackets
    // stand in, pairs them first.
    static constexpr std::size_t queue_room = 256;
    enum queue_mask : std::size_t { any_mask, opening_mask, paren_mask, square_mask, masks_queued };
    std::array<std::array<std::uint64_t, queue_room>, masks_queued> queue;
    std::size_t queued = 0;
    scan_kernel kernel = scan_kernel::portable; // the one that gathers bits
    // The masks other than `any` (its row unused), each chunk's bits
    // gathered from where it has brackets; and the brackets' codes (see
    // codes_of_brackets) in the text's order, with room for eight past the
    // last.
    std::array<std::array<std::uint64_t, queue_room>, masks_queued> gathered;
    std::array<unsigned char, queue_room * 64 + 8> flat;

    NEST_ALWAYS_INLINE void queue_masks(std::uint64_t any, std::uint64_t opening, std::uint64_t paren,
                                        std::uint64_t square)
    {
        // Written whether the chunk has brackets or not, and kept only
        // where it has: no branch. The queue is paired as it fills, so
        // that the next slot is always in it.
        queue[any_mask][queued] = any;
        queue[opening_mask][queued] = opening;
        queue[paren_mask][queued] = paren;
        queue[square_mask][queued] = square;
        queued += any != 0;
        if (queued == queue_room) [[unlikely]]
            pair_queued();
    }

    // The brackets `any` of a chunk at `chunk` as the scan's masks `c` have
    // them.
    template <class Chunk>
    NEST_ALWAYS_INLINE void take_scanned(const unsigned char*, const Chunk& c, std::uint64_t any)
    {
        constexpr std::size_t paren = at(bracket_kind::paren), square = at(bracket_kind::square);
        queue_masks(any, c.open[0] | c.open[1] | c.open[2], c.open[paren] | c.close[paren],
                    c.open[square] | c.close[square]);
    }

    void pair_queued()
    {
        // After a mismatch nothing more is paired; an empty queue has
        // nothing to gather.
        if (!paired || queued == 0) {
            queued = 0;
            return;
        }
        // The codes in a row: each chunk's masks gathered to their brackets
        // (one instruction each, where the processor has it), then eight
        // brackets' bits at a time spread into bytes, written whether the
        // chunk has so many or not; no branch on a chunk's count but past
        // eight.
        for (std::size_t m = opening_mask; m < masks_queued; ++m)
            extract_bits(kernel, queue[m].data(), queue[any_mask].data(), gathered[m].data(), queued);
        std::size_t n = 0;
        unsigned char* const f = flat.data();
        const swar_bit_counter count_bits; // std::popcount would call a library routine here
        for (std::size_t i = 0; i < queued; ++i) {
            const std::uint64_t opening = gathered[opening_mask][i];
            const std::uint64_t paren = gathered[paren_mask][i];
            const std::uint64_t square = gathered[square_mask][i];
            const auto count = static_cast<std::size_t>(count_bits(queue[any_mask][i]));
            std::size_t g = 0;
            do {
                const std::uint64_t codes = spread_bits.of[(opening >> g) & 0xFF] << 2 |
                                            spread_bits.of[(paren >> g) & 0xFF] * at(bracket_kind::paren) |
                                            spread_bits.of[(square >> g) & 0xFF] * at(bracket_kind::square);
                std::memcpy(f + n + g, &codes, sizeof codes);
                g += 8;
            } while (g < count);
            n += count;
        }
        queued = 0;
        make_room(n);
        // Locals: the stores into the stack could otherwise be taken to
        // change what the members refer to.
        std::uint32_t* k = kinds.data();
        std::size_t t = top;
        bool fits = true;
        for (std::size_t i = 0; i < n && fits; ++i)
            fits = pair_code(f[i], k, t);
        top = t;
        paired = fits;
    }

    // Room above the top for `n` openers.
    void make_room(std::size_t n)
    {
        if (kinds.size() < top + n + 1)
            kinds.resize(std::max(2 * kinds.size(), top + n + 1), no_kind);
    }

    // One bracket of `code` (see codes_of_brackets), the stack's entries
    // at `k` and its top at `t`; false at a mismatch, after which nothing
    // more is paired. Each is taken without a branch on what it is, which
    // the processor could not guess: an opener's kind is written at the
    // top and the top goes up; a closer goes down, a mismatch if the kind
    // below differs. A closer that meets more than its kind is rare, and
    // is told apart with a branch.
    NEST_ALWAYS_INLINE bool pair_code(unsigned code, std::uint32_t*& k, std::size_t& t)
    {
        static_assert(bracket_code_opens == 4, "an opener's bit is the one above the kind's two");
        const unsigned kind = code & 3, opening = code >> 2;
        const std::uint32_t below = k[t - 1];
        k[t] = kind;
        if (((opening ^ 1) & static_cast<unsigned>(below != kind)) != 0) [[unlikely]] {
            top = t;
            if (meets(below, kind, t) != 0)
                return false;
            k = kinds.data();
        }
        t = t + 2 * std::size_t{opening} - 1; // up for an opener, down for a closer
        return true;
    }

    // The brackets of a chunk whose characters are `chunk`, those of `any`,
    // at once, after those queued: where no scan's masks are at hand, or
    // they stand for more than `any`, and a few brackets at a time.
    void take_chunk(const unsigned char* const chunk, std::uint64_t any)
    {
        pair_queued();
        if (!paired)
            return;
        make_room(64);
        std::uint32_t* k = kinds.data();
        std::size_t t = top;
        bool fits = true;
        for (; any != 0 && fits; any &= any - 1)
            fits = pair_code(codes_of_brackets.of[chunk[std::countr_zero(any)]], k, t);
        top = t;
        paired = fits;
    }

    void take(int ch)
    {
        const auto one = static_cast<unsigned char>(ch);
        take_chunk(&one, 1);
    }

    bool gave_up() const
    {
        return branches.frames.overflow;
    }

    // Branch `b` (in place in the list: a copy made of narrow stores and
    // read back wide would stall) begins at the top.
    void begin_branch(open_branches::branch& b)
    {
        b.low = static_cast<std::uint32_t>(top);
        b.guard = top > stack_floor ? static_cast<std::uint32_t>(top - 1) : open_branches::none;
        if (b.guard != open_branches::none)
            kinds[b.guard] |= guard_bit;
    }

    // The innermost branch ends: what it opened and leaves open takes its
    // frame, and its mark goes; it stays in the list.
    void close_branch()
    {
        open_branches& o = branches;
        const std::size_t i = o.open.size() - 1;
        for (std::size_t j = o.open[i].low; j < top; ++j) {
            if ((kinds[j] & ~std::uint32_t{3}) == 0)
                kinds[j] |= o.frame_of(i) << 2;
        }
        const std::uint32_t guard = o.open[i].guard;
        o.open[i].low = o.open[i].guard = open_branches::none;
        if (guard != open_branches::none &&
            std::none_of(o.open.begin(), o.open.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const auto& b) { return b.guard == guard; }))
            kinds[guard] &= ~guard_bit;
    }

    // A conditional directive's '#': one that turns or closes a group
    // ends its branch first (one that turns keeps its group, to go on at
    // the line's end); its line is a branch of its own.
    void directive_starts(directive_kind kind)
    {
        open_branches& o = branches;
        if (kind != directive_kind::opens && !o.open.empty()) {
            close_branch();
            if (kind == directive_kind::closes) {
                o.texts.resize(o.open.back().text);
                o.open.pop_back();
            }
        }
        open_branches::branch& line = o.open.emplace_back();
        line.line = true;
        begin_branch(line);
    }

    // Its line's end: the group or branch it opens begins.
    void directive_ends(directive_kind kind, std::string_view text)
    {
        open_branches& o = branches;
        close_branch(); // its line's
        o.open.pop_back();
        skipped_text = skipped_text || says_zero(text) || says_one(text);
        if (kind == directive_kind::opens) {
            open_branches::branch& b = o.open.emplace_back();
            b.text = static_cast<std::uint32_t>(o.texts.size());
            o.texts.append(text);
            b.text_end = static_cast<std::uint32_t>(o.texts.size());
            begin_branch(b);
        } else if (kind == directive_kind::turns && !o.open.empty()) {
            open_branches::branch& b = o.open.back();
            o.frames.ask_with_else(o.condition_of(b));
            b.number = static_cast<std::uint16_t>(std::min(b.number + 1, 0xFFFF));
            b.frame = group_frames::root;
            begin_branch(b);
        }
    }
};

// The pass over the whole text, following its groups or not; where not,
// its characters as read are counted into `characters` as long as they are
// within the bound on a text read for its groups.
block_verdict pass_in_order(text_input& in, scan_kernel kernel, bool follow_groups, std::uint64_t& characters)
{
    kind_stack stack;
    stack.kernel = kernel;
    pass_state ps;
    ps.follow_groups = follow_groups;
    bool counting = !follow_groups;
    auto next = [&] {
        const std::span<const unsigned char> block = next_block(in);
        if (counting) {
            characters += characters_of(block);
            counting = read_for_groups(characters);
        }
        return block;
    };
    switch (pass_blocks(next, stack, ps, kernel)) {
    case pass_stop::read_fully:
        return block_verdict::read_fully;
    case pass_stop::unpaired:
        return stack.two_frames.size() == kind_stack::pairs_room || stack.skipped_text
                   ? block_verdict::read_fully
                   : block_verdict::does_not_pair;
    case pass_stop::ended:
        break;
    }
    // A conditional directive on the last line, which no line feed ends:
    // the group it starts or goes on with is the full reading's to end.
    if (ends_open(ps) || ps.directive.open)
        return block_verdict::read_fully;
    if (stack.top != stack_floor)
        return stack.skipped_text ? block_verdict::read_fully : block_verdict::does_not_pair;
    // Pairs of two frames that do not go together may still pair in every
    // way the text is compiled, as the full reading finds out.
    for (const auto& [opener, closer] : stack.two_frames) {
        if (!stack.branches.frames.together(opener, closer))
            return block_verdict::read_fully;
    }
    return block_verdict::pairs;
}

} // namespace

block_verdict pairs_in_order(text_input& in, scan_kernel kernel)
{
    // A file larger than the bound is passed without a look at any '#';
    // where it pairs so, but its carriage returns dropped bring it within
    // the bound after all, it is passed again following its groups.
    const bool follow_groups = surely_read_for_groups(in);
    std::uint64_t characters = 0;
    const block_verdict v = pass_in_order(in, kernel, follow_groups, characters);
    if (follow_groups || v != block_verdict::pairs || !read_for_groups(characters))
        return v;
    if (!rewind_text(in, in.returns))
        return block_verdict::read_fully;
    return pass_in_order(in, kernel, true, characters);
}
