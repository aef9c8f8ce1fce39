#include "diagnose.h"

#include "lexer.h"
#include "messages.h"
#include "output.h"
#include "sarif.h"
#include "scan/block_scan.h"
#include "scan/slices.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Each character's kind as a bracket (0 to 2) and, in the bit above, whether
// it opens: what bracket_of says, as one load for the check below.
struct bracket_codes {
    std::uint8_t of[256];
};

constexpr bracket_codes make_bracket_codes()
{
    bracket_codes t{};
    for (int ch = 0; ch < 256; ++ch) {
        const bracket_char b = bracket_of(ch);
        t.of[ch] = static_cast<std::uint8_t>(static_cast<int>(b.kind) | (b.opening ? 4 : 0));
    }
    return t;
}

inline constexpr bracket_codes codes_of_brackets = make_bracket_codes();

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

// Watches the block pass for where nestcheck's own reading would read
// otherwise than the classic one the pass reads with (lexer.h proves that
// short of these the two agree): an opening quote right after a letter,
// digit, '_' or '.' (a digit separator, a prefixed or raw literal), or
// after a sign behind 'e' or 'p'; a literal that crosses a line end. It
// keeps the first such place, as an offset in the text scanned: the
// literal's opening quote. `c - '0'` is none of them.
struct reading_watch {
    static constexpr bool watching = true;
    static constexpr std::size_t nowhere = ~std::size_t{0};
    std::size_t differs_at = nowhere;
    // The text scanned, and where its last, short chunk starts: the walker
    // sees that one in a copy.
    const unsigned char* begin;
    std::size_t size;
    std::size_t tail;
    unsigned char before[2];    // the two characters before the text
    std::size_t literal_at = 0; // the open literal's quote; 0 for one begun before the text
    std::uint64_t newlines = 0; // of the chunk being walked
    // Where each comment's text begins, to look there for the marker that
    // sets brackets aside.
    std::vector<std::size_t>& comments;

    reading_watch(std::span<const unsigned char> text, const unsigned char (&last)[2],
                  std::vector<std::size_t>& c)
        : begin(text.data()), size(text.size()),
          tail(text.size() & ~std::size_t{63}), before{last[0], last[1]}, comments(c)
    {
    }

    static bool in_literal(scan_state s)
    {
        using enum scan_state;
        return s == in_string || s == string_escape || s == in_char || s == char_escape;
    }

    void differs(std::size_t at)
    {
        if (differs_at == nowhere)
            differs_at = at;
    }

    // The character `at` places after the text's start, or before it.
    int char_at(std::size_t at, int back) const
    {
        return static_cast<std::size_t>(back) <= at ? begin[at - static_cast<std::size_t>(back)]
                                                    : before[2 - back + static_cast<int>(at)];
    }

    NEST_ALWAYS_INLINE void start_chunk(std::uint64_t chunk_newlines)
    {
        newlines = chunk_newlines;
    }

    NEST_ALWAYS_INLINE void fed(scan_state from, scan_state to, const unsigned char* p, unsigned pos,
                                unsigned n)
    {
        // A literal opens in code, or behind a slash that opens no comment.
        if ((from == scan_state::normal || from == scan_state::after_slash) && in_literal(to)) {
            const std::size_t at = offset_of(p) + pos;
            literal_at = at;
            const int b1 = char_at(at, 1), b2 = char_at(at, 2);
            // A carriage return, which the full reading drops, may hide
            // either.
            const bool sign =
                (b1 == '+' || b1 == '-') && (b2 == 'e' || b2 == 'E' || b2 == 'p' || b2 == 'P' || b2 == '\r');
            if (is_identifier_char(b1) || b1 == '.' || b1 == '\r' || sign)
                differs(at);
        } else if (from == scan_state::after_slash &&
                   (to == scan_state::in_line_comment || to == scan_state::in_block_comment)) {
            // Most comments show at once that they are no marker; the
            // rest are read on from the block.
            const int c1 = pos + 1 < n ? p[pos + 1] : 'n';
            const int c2 = pos + 2 < n ? p[pos + 2] : 'n';
            const bool blank1 = c1 == ' ' || c1 == '\t';
            if (c1 == 'n' || c1 == '\r' || (blank1 && (c2 == 'n' || c2 == ' ' || c2 == '\t' || c2 == '\r')))
                comments.push_back(offset_of(p) + pos + 1);
        } else if (in_literal(from) && to == scan_state::normal) {
            const std::size_t chunk = offset_of(p), at = chunk + pos;
            if (literal_at >= chunk) {
                const std::uint64_t inside =
                    (std::uint64_t{1} << pos) - (std::uint64_t{1} << (literal_at - chunk));
                if ((newlines & inside) != 0)
                    differs(literal_at);
            } else if (std::memchr(begin + literal_at, '\n', at - literal_at) != nullptr) {
                differs(literal_at); // begun in an earlier chunk: rare
            }
        }
    }

    // The text scanned ends in `s`: a literal still open that crosses a line.
    void end(scan_state s)
    {
        if (in_literal(s) && std::memchr(begin + literal_at, '\n', size - literal_at) != nullptr)
            differs(literal_at);
    }

  private:
    std::size_t offset_of(const unsigned char* chunk) const
    {
        return chunk >= begin && chunk < begin + tail ? static_cast<std::size_t>(chunk - begin) : tail;
    }
};

// What a directive is to the groups.
enum class directive_kind : std::uint8_t {
    other,
    opens,  // #if, #ifdef, #ifndef
    turns,  // #elif, #else, #elifdef, #elifndef
    closes, // #endif
    unknown // its name goes on past the block: only the full reading can say
};

directive_kind kind_of_directive(std::string_view name)
{
    if (name == "if" || name == "ifdef" || name == "ifndef")
        return directive_kind::opens;
    if (name == "elif" || name == "else" || name == "elifdef" || name == "elifndef")
        return directive_kind::turns;
    return name == "endif" ? directive_kind::closes : directive_kind::other;
}

// A directive's name, past its '#' and blanks; `text` past its end when
// the name may go on.
std::string_view directive_name(std::string_view text, std::size_t& end)
{
    std::size_t p = 0;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r'))
        ++p;
    std::size_t q = p;
    while (q < text.size() && text[q] >= 'a' && text[q] <= 'z')
        ++q;
    end = q;
    return text.substr(p, q - p);
}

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
            const bool zero = directive_name(text, name_end) == "if" && says_zero(text);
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
            fits = take_code(f[i], k, t);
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
    NEST_ALWAYS_INLINE bool take_code(unsigned code, std::uint32_t*& k, std::size_t& t)
    {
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
            fits = take_code(codes_of_brackets.of[chunk[std::countr_zero(any)]], k, t);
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

// nestcheck's own reading, one character at a time, from where the block
// pass found that it reads otherwise to the first line end after which the
// two agree again: where the own reading stands in code or in a block
// comment.
struct own_stretch {
    lexer lx;
    std::vector<const unsigned char*> comments; // where each comment's text begins
    bool quotes_may_run_out = false;            // in a directive that is no definition
    bool active = false;

    // Sets the reading to where it stands at `to`, reading from the line
    // start `line` (brackets are not taken: the block pass has); false
    // when a comment may end between them, so that the line may have begun
    // inside it.
    bool start(const unsigned char* line, const unsigned char* to)
    {
        lx = {};
        for (const unsigned char* q = line; q + 1 < to; ++q) {
            if (q[0] == '*' && q[1] == '/')
                return false;
        }
        const unsigned char* p = line;
        while (p < to && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        quotes_may_run_out = false;
        if (p < to && *p == '#') {
            ++p;
            while (p < to && (*p == ' ' || *p == '\t'))
                ++p;
            const unsigned char* word = p;
            while (p < to && *p >= 'a' && *p <= 'z')
                ++p;
            quotes_may_run_out = std::string_view(reinterpret_cast<const char*>(word),
                                                  static_cast<std::size_t>(p - word)) != "define";
        }
        for (p = line; p < to; ++p) {
            if (*p != '\r')
                step(lx, *p);
        }
        active = true;
        return true;
    }

    // Reads from `p` up to the end; returns where the block pass may go on,
    // or the end. False when only the full reading can say: a quote runs
    // out where that is a fault.
    template <class Stack>
    bool read(const unsigned char*& p, const unsigned char* end, Stack& stack, scanner& classic)
    {
        for (; p < end && stack.paired; ++p) {
            const int ch = *p;
            if (ch == '\r')
                continue;
            if (ch == '\n') {
                if (unterminated_at_line_end(lx.state) && !quotes_may_run_out)
                    return false;
                step(lx, ch);
                quotes_may_run_out = false;
                if (lx.state == lexer_state::code || lx.state == lexer_state::block_comment) {
                    classic.state =
                        lx.state == lexer_state::code ? scan_state::normal : scan_state::in_block_comment;
                    active = false;
                    ++p;
                    return true;
                }
                continue;
            }
            const lexer_state was = lx.state;
            if (step(lx, ch) && bracket_of(ch).is_bracket)
                stack.take(ch);
            if (was == lexer_state::after_slash &&
                (lx.state == lexer_state::line_comment || lx.state == lexer_state::block_comment))
                comments.push_back(p + 1);
        }
        return true;
    }
};

// A conditional directive's line as the block pass reads it, from past its
// '#' to the line feed that ends it (a backslash last on a line goes on to
// the next). The text of one that opens a group (its condition) is kept as
// the full reading keeps it: no carriage return, and no more than `room`
// characters.
struct directive_line {
    static constexpr std::size_t room = 4096;
    bool open = false;
    directive_kind kind = directive_kind::other;
    std::string text;
    const unsigned char* end = nullptr; // its line feed in the block, once found
    bool continued = false;             // the last character was a backslash

    static bool blank(int ch)
    {
        return ch == ' ' || ch == '\t' || ch == '\r';
    }

    bool kept() const
    {
        return kind == directive_kind::opens;
    }

    void start(const unsigned char* after_hash, const unsigned char* block_end)
    {
        open = true;
        text.clear();
        end = nullptr;
        continued = false;
        std::size_t name_end = 0;
        const std::string_view rest(reinterpret_cast<const char*>(after_hash),
                                    static_cast<std::size_t>(block_end - after_hash));
        const std::string_view name = directive_name(rest.substr(0, 64), name_end);
        // A carriage return inside the name (`#ifde\rf`), which the full
        // reading drops: rare enough to leave to it.
        std::size_t after = name_end;
        while (after < rest.size() && rest[after] == '\r')
            ++after;
        const bool split =
            after != name_end && after < rest.size() && rest[after] >= 'a' && rest[after] <= 'z';
        kind = name_end == std::min<std::size_t>(rest.size(), 64) || split ? directive_kind::unknown
                                                                           : kind_of_directive(name);
        if (kind == directive_kind::other)
            close();
        else
            read(after_hash, block_end);
    }

    // Reads on from `p`; sets `end` where the line ends before `block_end`.
    void read(const unsigned char* p, const unsigned char* block_end)
    {
        for (;;) {
            const auto* feed = static_cast<const unsigned char*>(
                std::memchr(p, '\n', static_cast<std::size_t>(block_end - p)));
            const unsigned char* const stop = feed ? feed : block_end;
            if (kept()) {
                const auto n = static_cast<std::size_t>(stop - p);
                if (std::memchr(p, '\r', n) == nullptr) {
                    text.append(reinterpret_cast<const char*>(p),
                                std::min(n, room - std::min(room, text.size())));
                    if (n != 0)
                        continued = stop[-1] == '\\';
                } else {
                    for (const unsigned char* q = p; q < stop; ++q) {
                        if (*q == '\r')
                            continue;
                        if (text.size() < room)
                            text.push_back(static_cast<char>(*q));
                        continued = *q == '\\';
                    }
                }
            } else {
                const unsigned char* q = stop;
                while (q > p && q[-1] == '\r')
                    --q;
                if (q > p)
                    continued = q[-1] == '\\';
            }
            if (feed == nullptr || !continued) {
                end = feed;
                return;
            }
            p = feed + 1;
        }
    }

    void close()
    {
        open = false;
        end = nullptr;
    }
};

// Where the block pass stands between blocks.
struct pass_state {
    scanner s;
    own_stretch own;
    directive_line directive;
    // Nothing but blanks since the last line feed before the block: a '#'
    // at its start begins a directive.
    bool line_blank = true;
    bool gave_up = false;      // only the full reading can say
    bool follow_groups = true; // else a '#' is passed over (see largest_text_read_for_groups)
    // A comment that began at the end of the last block, for the marker.
    std::optional<marker_match> open_comment;
    // The previous block's last two characters; a line feed last: the
    // block begins a line.
    unsigned char last[2] = {'\n', '\n'};
};

enum class pass_stop : std::uint8_t {
    ended,      // the blocks ran out
    unpaired,   // a closer met what it does not close
    read_fully, // only the full reading can say
};

// The brackets `any` of the chunk at `chunk`, in a block [text, end), in
// order with the '#' `hashes` and the end of a directive's line between
// them: a '#' first on its line begins a directive, and where a
// conditional one ends its branch's brackets take their tag.
// What a '#' in code at `h`, in a block [text, end), is to the groups.
enum class hash_kind : std::uint8_t {
    plain,       // inside a line (`#define S(x) #x`), or before another name
    conditional, // first on its line, before `if`, `el` or `en`
    unsure,      // so, but on a line a backslash may continue: only the full reading can say
};

NEST_ALWAYS_INLINE inline hash_kind kind_of_hash(const pass_state& ps, const unsigned char* text,
                                                 const unsigned char* end, const unsigned char* h)
{
    const unsigned char* r = h;
    while (r > text && directive_line::blank(r[-1]))
        --r;
    // The two characters before the line, the last block's where need be.
    const int before1 = r > text ? r[-1] : ps.line_blank ? '\n' : 'x';
    if (before1 != '\n')
        return hash_kind::plain;
    const unsigned char* p = h + 1;
    while (p < end && directive_line::blank(*p))
        ++p;
    // `#i\rf` is `#if` to the full reading, which drops carriage returns.
    if (end - p >= 2 && p[1] == '\r' && (p[0] == 'i' || p[0] == 'e'))
        return hash_kind::unsure;
    if (end - p >= 2 && !((p[0] == 'i' && p[1] == 'f') || (p[0] == 'e' && (p[1] == 'l' || p[1] == 'n'))))
        return hash_kind::plain;
    // A line that goes on from one ending in a backslash: in a directive
    // that began above, or not.
    const bool known = r > text || ps.last[1] == '\n';
    const int before2 = r - text >= 2 ? r[-2] : r - text == 1 ? ps.last[1] : ps.last[0];
    return before2 == '\\' || before2 == '\r' || !known ? hash_kind::unsure : hash_kind::conditional;
}

// The '#' `hashes` of the chunk at `chunk` from the first that is not
// plain.
NEST_ALWAYS_INLINE inline std::uint64_t pass_plain_hashes(const pass_state& ps, const unsigned char* text,
                                                          const unsigned char* end,
                                                          const unsigned char* chunk, std::uint64_t hashes)
{
    for (; hashes != 0; hashes &= hashes - 1) {
        if (kind_of_hash(ps, text, end, chunk + __builtin_ctzll(hashes)) != hash_kind::plain)
            return hashes;
    }
    return 0;
}

template <class Stack>
void take_around_directives(pass_state& ps, Stack& stack, const unsigned char* text, const unsigned char* end,
                            const unsigned char* chunk, std::uint64_t any, std::uint64_t hashes)
{
    directive_line& d = ps.directive;
    stack.pair_queued(); // of the branch before
    // The brackets before `at` are of the branch they stand in.
    auto take_before = [&](unsigned at) {
        const std::uint64_t before = (std::uint64_t{1} << at) - 1;
        if ((any & before) != 0)
            stack.take_chunk(chunk, any & before);
        any &= ~before;
    };
    for (;;) {
        unsigned at = 64;
        bool line_end = false;
        if (d.end != nullptr && d.end >= chunk && d.end < chunk + 64) {
            at = static_cast<unsigned>(d.end - chunk);
            line_end = true;
        }
        if (hashes != 0 && static_cast<unsigned>(__builtin_ctzll(hashes)) < at) {
            at = static_cast<unsigned>(__builtin_ctzll(hashes));
            line_end = false;
        }
        if (at == 64 || !stack.paired)
            break;
        if (line_end) {
            if (d.kind != directive_kind::other) {
                take_before(at);
                if (!stack.paired)
                    break;
                stack.directive_ends(d.kind, d.text);
            }
            d.close();
            continue;
        }
        hashes &= hashes - 1;
        if (d.end != nullptr)
            continue; // inside a conditional directive's line
        const unsigned char* const hash = chunk + at;
        const hash_kind k = kind_of_hash(ps, text, end, hash);
        if (k == hash_kind::plain)
            continue;
        if (k == hash_kind::unsure) {
            ps.gave_up = true;
            return;
        }
        d.start(hash + 1, end);
        if (!d.open)
            continue; // another name (`#ifx`)
        if (d.kind == directive_kind::unknown) {
            ps.gave_up = true; // its name runs past the block: rare enough
            return;
        }
        // The brackets of a conditional directive's line (`#if defined(X)`)
        // belong to the group's structure from its name on: a branch of
        // their own, so that only those that pair on the line go together.
        if (d.kind != directive_kind::other) {
            take_before(at);
            if (!stack.paired)
                break;
            stack.directive_starts(d.kind);
        }
    }
    if (stack.gave_up())
        ps.gave_up = true;
    if (any != 0 && stack.paired)
        stack.take_chunk(chunk, any);
}

// The block pass over the blocks next() yields (empty: no more), its
// brackets into `stack`: a kind_stack, or a slice's. Compiled twice: a
// text past largest_text_read_for_groups has its pass without a look at
// any '#'.
template <bool FollowGroups, class Stack, class NextBlock>
pass_stop pass_blocks_of(NextBlock&& next, Stack& stack, pass_state& ps, scan_kernel kernel)
{
    scanner& s = ps.s;
    own_stretch& own = ps.own;
    std::vector<std::size_t> comments;
    // Whether the comment at `p` begins with the marker; a comment that
    // runs past the block is read on at the next one.
    auto marked = [&](const unsigned char* p, const unsigned char* end, marker_match m) {
        for (; p < end; ++p) {
            if (const std::optional<bool> found = m.take(*p))
                return *found;
        }
        ps.open_comment = m;
        return false;
    };
    for (auto block = next(); !block.empty(); block = next()) {
        const unsigned char* const text = block.data();
        const unsigned char* const end = text + block.size();
        const unsigned char* p = text;
        // A directive's line that goes on from the last block.
        if (ps.directive.open)
            ps.directive.read(text, end);
        if (ps.open_comment) {
            const marker_match m = *ps.open_comment;
            ps.open_comment.reset();
            if (marked(text, end, m))
                return pass_stop::read_fully;
        }
        while (p < end && stack.paired) {
            if (own.active) {
                own.comments.clear();
                if (!own.read(p, end, stack, s))
                    return pass_stop::read_fully;
                for (const unsigned char* c : own.comments) {
                    if (marked(c, end, {}))
                        return pass_stop::read_fully;
                }
                continue;
            }
            const unsigned char* const from = p;
            comments.clear();
            // A span the own reading left starts a line.
            const unsigned char line_start[2] = {'\n', '\n'};
            reading_watch watch(std::span(from, end), from == text ? ps.last : line_start, comments);
            auto on_chunk = [&](std::size_t offset, const auto& c) NEST_ALWAYS_INLINE {
                std::uint64_t any = c.open[0] | c.open[1] | c.open[2] | c.close[0] | c.close[1] | c.close[2];
                std::uint64_t hashes = 0;
                if constexpr (FollowGroups)
                    hashes = c.hash;
                // Past where the readings part, the own reading takes the
                // brackets.
                if (watch.differs_at != reading_watch::nowhere) {
                    if (watch.differs_at <= offset)
                        return;
                    if (watch.differs_at - offset < 64) {
                        const std::uint64_t before = (std::uint64_t{1} << (watch.differs_at - offset)) - 1;
                        any &= before;
                        hashes &= before;
                    }
                }
                if (!stack.paired)
                    return;
                // Most '#' begin a line of a directive that no group
                // heeds, or stand inside one: told here, the rest in
                // take_around_directives.
                if constexpr (FollowGroups) {
                    if (hashes != 0 && ps.directive.end == nullptr)
                        hashes = pass_plain_hashes(ps, text, end, from + offset, hashes);
                }
                if (!FollowGroups || (hashes == 0 && ps.directive.end == nullptr) || ps.gave_up) {
                    stack.take_scanned(from + offset, c, any);
                    return;
                }
                take_around_directives(ps, stack, text, end, from + offset, any, hashes);
            };
            scan_code_watched(kernel, s, std::span(from, end), watch, on_chunk);
            stack.pair_queued();
            watch.end(s.state);
            for (const std::size_t c : comments) {
                if (marked(from + c, end, {}))
                    return pass_stop::read_fully;
            }
            if (watch.differs_at == reading_watch::nowhere)
                break;
            // The own reading takes over at the line that holds the place.
            const unsigned char* const at = from + watch.differs_at;
            const unsigned char* line = at;
            while (line > text && line[-1] != '\n')
                --line;
            if (line == text && ps.last[1] != '\n')
                return pass_stop::read_fully; // a line longer than a block: rare enough
            // The own reading does not follow conditional directives.
            if (ps.directive.open)
                return pass_stop::read_fully;
            if (!own.start(line, at))
                return pass_stop::read_fully;
            p = at;
        }
        if (ps.gave_up)
            return pass_stop::read_fully;
        if (!stack.paired)
            return pass_stop::unpaired;
        ps.last[0] = block.size() >= 2 ? end[-2] : ps.last[1];
        ps.last[1] = end[-1];
        const unsigned char* r = end;
        while (r > text && directive_line::blank(r[-1]))
            --r;
        if (r > text)
            ps.line_blank = r[-1] == '\n';
        // A directive's line that ends in the block ended there; one that
        // goes on is read on in the next.
        if (ps.directive.open && ps.directive.end != nullptr)
            return pass_stop::read_fully; // its end was not reached: cannot be
    }
    return pass_stop::ended;
}

template <class Stack, class NextBlock>
pass_stop pass_blocks(NextBlock&& next, Stack& stack, pass_state& ps, scan_kernel kernel)
{
    return ps.follow_groups ? pass_blocks_of<true>(next, stack, ps, kernel)
                            : pass_blocks_of<false>(next, stack, ps, kernel);
}

// A text that ends in a literal or block comment has a fault of its own.
bool ends_open(const pass_state& ps)
{
    return ps.own.active || reading_watch::in_literal(ps.s.state) ||
           ps.s.state == scan_state::in_block_comment || ps.s.state == scan_state::block_star;
}

} // namespace

block_verdict pairs_in_order(text_input& in, scan_kernel kernel)
{
    kind_stack stack;
    stack.kernel = kernel;
    pass_state ps;
    ps.follow_groups = read_for_groups(in);
    switch (pass_blocks([&] { return next_block(in); }, stack, ps, kernel)) {
    case pass_stop::read_fully:
        return block_verdict::read_fully;
    case pass_stop::unpaired:
        return stack.two_frames.size() == kind_stack::pairs_room ? block_verdict::read_fully
                                                                 : block_verdict::does_not_pair;
    case pass_stop::ended:
        break;
    }
    if (ends_open(ps))
        return block_verdict::read_fully;
    if (stack.top != stack_floor)
        return block_verdict::does_not_pair;
    // Pairs of two frames that do not go together may still pair in every
    // way the text is compiled, as the full reading finds out.
    for (const auto& [opener, closer] : stack.two_frames) {
        if (!stack.branches.frames.together(opener, closer))
            return block_verdict::read_fully;
    }
    return block_verdict::pairs;
}

namespace {

// The brackets of one slice, kinds only: those it closes of the brackets
// before it, and those it leaves open. A closer that meets an opener of
// another kind inside the slice is a mismatch wherever the slice stands.
struct slice_stack {
    bool paired = true;
    std::vector<std::uint8_t> closers; // of brackets before the slice, in their order
    std::vector<std::uint8_t> openers; // still open, the first at the bottom

    void take_chunk(const unsigned char* const chunk, std::uint64_t any)
    {
        for (; any != 0; any &= any - 1) {
            const unsigned code = codes_of_brackets.of[chunk[__builtin_ctzll(any)]];
            const auto kind = static_cast<std::uint8_t>(code & 3);
            if ((code >> 2) != 0) {
                openers.push_back(kind);
            } else if (!openers.empty()) {
                paired = paired && openers.back() == kind;
                openers.pop_back();
            } else {
                closers.push_back(kind);
            }
        }
    }

    void take(int ch)
    {
        const auto one = static_cast<unsigned char>(ch);
        take_chunk(&one, 1);
    }

    // Taken at once.
    template <class Chunk>
    void take_scanned(const unsigned char* const chunk, const Chunk&, std::uint64_t any)
    {
        take_chunk(chunk, any);
    }
    void pair_queued() {}

    // A slice does not know the groups it begins in: see pairs_in_slices.
    bool grouped = false;
    void directive_starts(directive_kind)
    {
        grouped = true;
    }
    void directive_ends(directive_kind, std::string_view) {}
    bool gave_up() const
    {
        return false;
    }
};

// One slice's block pass, from a given state.
struct slice_part {
    scan_state start = scan_state::normal; // the state it was read from
    pass_stop stop = pass_stop::ended;
    bool failed = false;  // a read failed
    bool runs_on = false; // an own reading or a comment that may hold the marker goes on past it
    bool grouped = false; // it holds a conditional directive, or may
    slice_stack stack;
    scan_state end = scan_state::normal;
};

void pass_slice(const slice_reader& read, const slice_summary& slice, std::uint64_t text_end,
                scan_state start, unsigned char* buffer, std::size_t block_size, scan_kernel kernel,
                bool follow_groups, slice_part& part)
{
    part = {};
    part.start = start;
    pass_state ps;
    ps.follow_groups = follow_groups;
    ps.s.state = start;
    if (slice.from >= 2 && !read_exactly(read, slice.from - 2, ps.last, 2)) {
        part.failed = true;
        return;
    }
    std::uint64_t at = slice.from;
    auto next = [&]() -> std::span<const unsigned char> {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, slice.to - at));
        if (!read_exactly(read, at, buffer, n)) {
            part.failed = true;
            return {};
        }
        at += n;
        return {buffer, n};
    };
    part.stop = pass_blocks(next, part.stack, ps, kernel);
    // A comment that begins at the slice's end: its first words, in the
    // text after it, say whether it is the marker.
    for (std::uint64_t peek = slice.to;
         part.stop == pass_stop::ended && ps.open_comment && peek < text_end;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(64, text_end - peek));
        if (read(peek, buffer, n) != static_cast<std::ptrdiff_t>(n)) {
            part.failed = true;
            return;
        }
        marker_match m = *ps.open_comment;
        ps.open_comment.reset();
        for (std::size_t i = 0; i < n && !ps.open_comment; ++i) {
            if (const std::optional<bool> found = m.take(buffer[i])) {
                if (*found)
                    part.stop = pass_stop::read_fully;
                break;
            }
            if (i + 1 == n)
                ps.open_comment = m;
        }
        peek += n;
    }
    part.runs_on = ps.own.active;
    part.grouped = part.stack.grouped || ps.directive.open;
    part.end = ps.s.state;
}

} // namespace

std::optional<block_verdict> pairs_in_slices(text_input& in, unsigned jobs, scan_kernel kernel,
                                             const slice_plan& plan)
{
    const slice_reader read = reader_of(in.fd);
    const bool follow_groups = read_for_groups(in);
    std::vector<slice_summary> slices;
    const slice_visitor each = [&](const slice_summary& s) { slices.push_back(s); };
    bracket_counts counts;
    std::uint64_t text_size = 0;
    try {
        if (!count_in_slices(read, in.start, in.size_at_open - in.start, jobs, plan, kernel, counts,
                             text_size, &each) ||
            slices.empty())
            return std::nullopt;
        const std::uint64_t text_end = slices.back().to;
        std::vector<slice_part> parts(slices.size());
        std::atomic<std::size_t> next{0};
        std::atomic<bool> short_of_memory{false};
        auto pass_some = [&] {
            const slice_buffer buffer = make_slice_buffer(plan.block_size);
            if (!buffer) {
                short_of_memory = true;
                return;
            }
            try {
                for (std::size_t k; (k = next++) < slices.size();)
                    pass_slice(read, slices[k], text_end, slices[k].start, buffer.get(), plan.block_size,
                               kernel, follow_groups, parts[k]);
            } catch (const std::bad_alloc&) {
                short_of_memory = true;
            }
        };
        {
            std::vector<std::jthread> threads;
            try {
                for (std::size_t i = 1; i < std::min<std::size_t>(jobs, slices.size()); ++i)
                    threads.emplace_back(pass_some);
            } catch (const std::system_error&) {
                // Fewer threads: the rest is passed here.
            }
            pass_some();
        }
        if (short_of_memory)
            return std::nullopt;
        const slice_buffer buffer = make_slice_buffer(plan.block_size);
        if (!buffer)
            return std::nullopt;
        std::vector<std::uint8_t> open;
        bool grouped = false;
        scan_state truth = slices.front().start;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            slice_part& part = parts[k];
            if (part.start != truth)
                pass_slice(read, slices[k], text_end, truth, buffer.get(), plan.block_size, kernel,
                           follow_groups, part);
            if (part.failed || part.runs_on)
                return std::nullopt;
            // The pass in one piece stops at the first of these; a fault
            // or a place only the full reading reads sends the file there.
            if (part.stop == pass_stop::read_fully)
                return block_verdict::read_fully;
            if (part.stop == pass_stop::unpaired)
                return block_verdict::does_not_pair;
            for (const std::uint8_t kind : part.stack.closers) {
                if (open.empty() || open.back() != kind)
                    return block_verdict::does_not_pair;
                open.pop_back();
            }
            open.insert(open.end(), part.stack.openers.begin(), part.stack.openers.end());
            grouped = grouped || part.grouped;
            truth = part.end;
        }
        // A text that ends in a literal or comment has a fault of its own.
        if (reading_watch::in_literal(truth) || truth == scan_state::in_block_comment ||
            truth == scan_state::block_star)
            return block_verdict::read_fully;
        if (!open.empty())
            return block_verdict::does_not_pair;
        // Whether each pair is of one branch takes the groups each slice
        // begins in, which only the pass in one piece knows.
        if (grouped)
            return std::nullopt;
        return block_verdict::pairs;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void write_faults(output_buffer& out, std::string_view name, const bracket_text& text, const diagnosis& d)
{
    for_each_message(text, d, name, [&](const message& m) {
        const written_place p = place_of_line(text, m.where.line, name);
        out_write(out, p.file);
        char number[48];
        char* q = number;
        *q++ = ':';
        q = format_number(q, p.line, 0);
        *q++ = ':';
        q = format_number(q, m.where.column, 0);
        out_write(out, number, static_cast<std::size_t>(q - number));
        out_write(out, m.error ? ": error: " : ": note: ");
        out_write(out, m.text);
        out_char(out, '\n');
    });
}

file_outcome diagnose_file(const input_file& file, file_sink& sink)
{
    return diagnose_file_with(file, sink, {});
}

namespace {

// What the handler says of a file it could not read.
struct file_trouble {
    file_sink& sink;
    std::string_view name;

    file_outcome say(std::string_view what) const
    {
        tell(sink, name, what);
        return file_outcome::trouble;
    }
    // A file read beside others whose memory runs out is read again alone;
    // else it is said.
    file_outcome out_of_memory(const text_input& in) const
    {
        return memory_ran_out(sink, in.regular) ? file_outcome::trouble : say("out of memory");
    }
};

std::string_view name_of(const input_file& file, const check_settings& settings)
{
    return file.standard_input ? settings.stdin_name : std::string_view(file.name);
}

} // namespace

file_outcome diagnose_file_with(const input_file& file, file_sink& sink, const check_settings& settings)
{
    const file_trouble trouble{sink, name_of(file, settings)};
    text_input in;
    if (!open_text(in, file, carriage_returns::left_in))
        return in.no_buffer ? trouble.out_of_memory(in) : trouble.say("cannot open");
    return diagnose_text(in, file, sink, settings);
}

file_outcome diagnose_text(text_input& in, const input_file& file, file_sink& sink,
                           const check_settings& settings)
{
    const scan_kernel kernel = settings.kernel;
    const std::string_view name = name_of(file, settings);
    const file_trouble said{sink, name};
    auto trouble = [&](std::string_view what) { return said.say(what); };
    auto read_trouble = [&] { return trouble(in.changed ? "changed while read" : "read error"); };
    // Most files pair: the block path says so at the speed of a count. Only
    // a file that does not is read again, slowly, for where; a pipe cannot
    // be read again and takes the slow path at once.
    block_verdict verdict = block_verdict::read_fully;
    if (in.regular) {
        // A large file on several threads, where the parts can say.
        const bool in_slices =
            !file.standard_input && worth_slicing(slice_plan{}, sink.jobs, in.size_at_open);
        const std::optional<block_verdict> sliced =
            in_slices ? pairs_in_slices(in, sink.jobs, kernel) : std::nullopt;
        // Where reading at an offset moved the file's place (Windows), the
        // pass in one piece starts again from the text's start.
        if (in_slices && !sliced && !rewind_text(in, carriage_returns::left_in))
            return read_trouble();
        verdict = sliced ? *sliced : pairs_in_order(in, kernel);
        if (read_failed(in))
            return read_trouble();
        if (verdict == block_verdict::pairs)
            return file_outcome::clean;
        if (!rewind_text(in, carriage_returns::dropped))
            return read_trouble();
    }
    try {
        bracket_text text;
        collect_brackets(in, text);
        if (read_failed(in))
            return read_trouble();
        diagnosis d;
        find_faults(text, d);
        if (settings.sarif != nullptr) {
            // The run's one log takes each file's results in the run's order.
            sarif_log part;
            add_results(part, name, text, d);
            later(sink, [log = settings.sarif, part = std::move(part)] { join_results(*log, part); });
        } else
            write_faults(sink.out, name, text, d);
        if (d.faults != 0 || !text.literal_faults.empty())
            return file_outcome::faults;
        // Both readings follow the same rules: a text that one finds
        // unpaired and the other does not is this program's fault, never
        // a clean file; but for a file that changed between them and kept
        // its size, which the block pass, read again, then says otherwise.
        // Brackets set aside (a marker, alternatives) are the only way for the
        // full reading to pair what the block pass did not.
        if (verdict == block_verdict::does_not_pair && text.set_aside == 0) {
            if (!rewind_text(in, carriage_returns::left_in) || pairs_in_order(in, kernel) != verdict ||
                in.changed)
                return trouble("changed while read");
            return trouble("internal error: the brackets do not pair, but no fault was found");
        }
        return file_outcome::clean;
    } catch (const std::bad_alloc&) {
        return said.out_of_memory(in);
    }
}
