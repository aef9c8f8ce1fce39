#include "diagnose.h"

#include "lexer.h"
#include "messages.h"
#include "output.h"
#include "sarif.h"
#include "scan/block_scan.h"
#include "scan/slices.h"

#include <algorithm>
#include <atomic>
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

// Below the stack's first entry: as many entries as a chunk has characters,
// none of them a kind, so that a closer with nothing open, even after a
// chunk's worth of such, finds no partner.
constexpr std::size_t stack_floor = 64;
constexpr std::uint8_t no_kind = 0xFF;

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

// The pairing of the kinds of brackets, in nesting order.
struct kind_stack {
    // The kinds not yet closed, above the floor.
    std::vector<std::uint8_t> kinds = std::vector<std::uint8_t>(2 * stack_floor, no_kind);
    std::size_t top = stack_floor;
    bool paired = true;

    // The brackets of a chunk whose characters are `chunk`, those of `any`.
    // Each is taken without a branch on what it is, which the processor
    // could not guess: an opener's kind is written at the top and the top
    // goes up; a closer goes down, a mismatch if the kind below differs.
    NEST_ALWAYS_INLINE void take_chunk(const unsigned char* const chunk, std::uint64_t any)
    {
        // Room for a chunk of openers.
        if (kinds.size() < top + 64)
            kinds.resize(2 * kinds.size(), no_kind);
        // Locals: the stores into the stack, of bytes, could otherwise be
        // taken to change what the members refer to.
        std::uint8_t* const k = kinds.data();
        std::size_t t = top;
        unsigned mismatch = 0;
        for (; any != 0; any &= any - 1) {
            const unsigned code = codes_of_brackets.of[chunk[__builtin_ctzll(any)]];
            const unsigned kind = code & 3, opening = code >> 2;
            k[t] = static_cast<std::uint8_t>(kind);
            mismatch |= (opening ^ 1) & static_cast<unsigned>(k[t - 1] != kind);
            t = t + 2 * std::size_t{opening} - 1; // up for an opener, down for a closer
        }
        top = t;
        paired = mismatch == 0;
    }

    void take(int ch)
    {
        const auto one = static_cast<unsigned char>(ch);
        take_chunk(&one, 1);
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

// Where the block pass stands between blocks.
struct pass_state {
    scanner s;
    own_stretch own;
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

// The block pass over the blocks next() yields (empty: no more), its
// brackets into `stack`: a kind_stack, or a slice's.
template <class Stack, class NextBlock>
pass_stop pass_blocks(NextBlock&& next, Stack& stack, pass_state& ps, scan_kernel kernel)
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
                // Past where the readings part, the own reading takes the
                // brackets.
                if (watch.differs_at != reading_watch::nowhere) {
                    if (watch.differs_at <= offset)
                        return;
                    if (watch.differs_at - offset < 64)
                        any &= (std::uint64_t{1} << (watch.differs_at - offset)) - 1;
                }
                if (any != 0 && stack.paired)
                    stack.take_chunk(from + offset, any);
            };
            scan_code_watched(kernel, s, std::span(from, end), watch, on_chunk);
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
            if (!own.start(line, at))
                return pass_stop::read_fully;
            p = at;
        }
        if (!stack.paired)
            return pass_stop::unpaired;
        ps.last[0] = block.size() >= 2 ? end[-2] : ps.last[1];
        ps.last[1] = end[-1];
    }
    return pass_stop::ended;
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
    pass_state ps;
    switch (pass_blocks([&] { return next_block(in); }, stack, ps, kernel)) {
    case pass_stop::read_fully:
        return block_verdict::read_fully;
    case pass_stop::unpaired:
        return block_verdict::does_not_pair;
    case pass_stop::ended:
        break;
    }
    if (ends_open(ps))
        return block_verdict::read_fully;
    return stack.top == stack_floor ? block_verdict::pairs : block_verdict::does_not_pair;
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
};

// One slice's block pass, from a given state.
struct slice_part {
    scan_state start = scan_state::normal; // the state it was read from
    pass_stop stop = pass_stop::ended;
    bool failed = false;  // a read failed
    bool runs_on = false; // an own reading or a comment that may hold the marker goes on past it
    slice_stack stack;
    scan_state end = scan_state::normal;
};

void pass_slice(const slice_reader& read, const slice_summary& slice, std::uint64_t text_end,
                scan_state start, unsigned char* buffer, std::size_t block_size, scan_kernel kernel,
                slice_part& part)
{
    part = {};
    part.start = start;
    pass_state ps;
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
    part.end = ps.s.state;
}

} // namespace

std::optional<block_verdict> pairs_in_slices(text_input& in, unsigned jobs, scan_kernel kernel,
                                             const slice_plan& plan)
{
    const slice_reader read = reader_of(in.fd);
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
                               kernel, parts[k]);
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
        scan_state truth = slices.front().start;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            slice_part& part = parts[k];
            if (part.start != truth)
                pass_slice(read, slices[k], text_end, truth, buffer.get(), plan.block_size, kernel, part);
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
            truth = part.end;
        }
        // A text that ends in a literal or comment has a fault of its own.
        if (reading_watch::in_literal(truth) || truth == scan_state::in_block_comment ||
            truth == scan_state::block_star)
            return block_verdict::read_fully;
        return open.empty() ? block_verdict::pairs : block_verdict::does_not_pair;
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

file_outcome diagnose_file_with(const input_file& file, file_sink& sink, const check_settings& settings)
{
    const scan_kernel kernel = settings.kernel;
    const std::string_view name = file.standard_input ? settings.stdin_name : std::string_view(file.name);
    auto trouble = [&](std::string_view what) {
        tell(sink, name, what);
        return file_outcome::trouble;
    };
    text_input in;
    if (!open_text(in, file, carriage_returns::left_in))
        return trouble("cannot open");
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
            return trouble("read error");
        verdict = sliced ? *sliced : pairs_in_order(in, kernel);
        if (read_failed(in))
            return trouble("read error");
        if (verdict == block_verdict::pairs)
            return file_outcome::clean;
        if (!rewind_text(in, carriage_returns::dropped))
            return trouble("read error");
    }
    try {
        bracket_text text;
        collect_brackets(in, text);
        if (read_failed(in))
            return trouble("read error");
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
        // a clean file.
        // Brackets set aside (a marker, alternatives) are the only way for the
        // full reading to pair what the block pass did not.
        if (verdict == block_verdict::does_not_pair && text.set_aside == 0)
            return trouble("internal error: the brackets do not pair, but no fault was found");
        return file_outcome::clean;
    } catch (const std::bad_alloc&) {
        sink.out_of_memory = true;
        return trouble("out of memory");
    }
}
