// The block pass: the text read a block at a time at the speed of a count,
// the classic way, its brackets handed in order to a stack that pairs
// them (the whole text's, or one slice's: see block_pass.h and
// sliced_pass.h), with what the full reading reads otherwise watched for
// and read its way, and the #if groups' directives followed. One generic
// pass, compiled for each stack.
#pragma once

#include "brackets.h"
#include "group_frames.h"
#include "lexer.h"
#include "scan/block_scan.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
        t.of[ch] = bracket_code(b.kind, b.opening);
    }
    return t;
}

inline constexpr bracket_codes codes_of_brackets = make_bracket_codes();

// Watches the block pass for where nestcheck's own reading would read
// otherwise than the classic one the pass reads with (lexer.h proves that
// short of these the two agree): an opening quote right after a letter,
// digit, '_' or '.' (a digit separator, a prefixed or raw literal), or
// after a sign behind 'e' or 'p'; a literal that crosses a line end; a
// backslash behind a slash, or a `//` comment whose line a backslash
// ends, which the line end after it joins. It keeps the first such place,
// as an offset in the text scanned: the literal's opening quote, the
// backslash, the comment's line end. `c - '0'` is none of them. A
// backslash behind a comment's '*' stands inside a comment, where the own
// reading cannot start: the full reading reads that text (`read_fully`).
struct reading_watch {
    static constexpr bool watching = true;
    static constexpr std::size_t nowhere = ~std::size_t{0};
    std::size_t differs_at = nowhere;
    bool read_fully = false;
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

    static constexpr int unknown = -1;

    // The character after the backslash at `at` and the line end right
    // behind it (a carriage return may stand before the line feed); 0
    // where no line end follows, `unknown` past the text scanned.
    int joined_after(std::size_t at) const
    {
        std::size_t k = at + 1;
        if (k < size && begin[k] == '\r')
            ++k;
        if (k >= size)
            return unknown;
        if (begin[k] != '\n')
            return 0;
        return k + 1 < size ? begin[k + 1] : unknown;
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
        } else if ((from == scan_state::after_slash || from == scan_state::block_star) && p[pos] == '\\') {
            // Only a line end and then the mark that the backslash splits
            // make it one: `/` newline `*` or `/`, `*` newline `/`.
            const std::size_t at = offset_of(p) + pos;
            const int joined = joined_after(at);
            if (from == scan_state::block_star && (joined == '/' || joined == unknown))
                read_fully = true;
            else if (from == scan_state::after_slash && (joined == '*' || joined == '/' || joined == unknown))
                differs(at);
        } else if (from == scan_state::in_line_comment && to == scan_state::normal) {
            const std::size_t at = offset_of(p) + pos;
            const int b1 = char_at(at, 1);
            if (b1 == '\\' || (b1 == '\r' && char_at(at, 2) == '\\'))
                differs(at);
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

    // An #if's text is its group's condition, and an #elif's may say
    // that its branch, or the rest, is never compiled.
    bool kept() const
    {
        return kind == directive_kind::opens || kind == directive_kind::turns;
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
        const std::string_view name = directive_word(rest.substr(0, 64), name_end);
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
            continued = false; // a line of its own: an empty one ends the directive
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

// The brackets `any` of the chunk at `chunk`, in a block [text, end), in
// order with the '#' `hashes` and the end of a directive's line between
// them: a '#' first on its line begins a directive, and where a
// conditional one ends its branch's brackets take their tag.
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
            if (watch.read_fully)
                return pass_stop::read_fully;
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
inline bool ends_open(const pass_state& ps)
{
    return ps.own.active || reading_watch::in_literal(ps.s.state) ||
           ps.s.state == scan_state::in_block_comment || ps.s.state == scan_state::block_star;
}
