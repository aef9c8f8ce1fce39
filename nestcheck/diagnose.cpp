#include "diagnose.h"

#include "lexer.h"
#include "messages.h"
#include "output.h"
#include "sarif.h"
#include "scan/block_scan.h"

#include <cstring>
#include <new>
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

// Watches the block pass for what nestcheck's own reading would read
// otherwise than the classic one the pass reads with (lexer.h proves that
// short of these the two agree): an opening quote right after a letter,
// digit, '_' or '.' (a digit separator, a prefixed or raw literal), or
// after a sign behind 'e' or 'p'; a literal that crosses a line end; a
// text that ends inside a literal or comment. `c - '0'` is none of them.
struct reading_watch {
    static constexpr bool watching = true;
    bool differs = false;
    unsigned literal_from = 0;              // where in the chunk the open literal began
    unsigned char before[2] = {'\n', '\n'}; // the previous chunk's last two characters

    static bool in_literal(scan_state s)
    {
        using enum scan_state;
        return s == in_string || s == string_escape || s == in_char || s == char_escape;
    }

    NEST_ALWAYS_INLINE void fed(scan_state from, scan_state to, const unsigned char* p, unsigned pos)
    {
        if (from == scan_state::normal && in_literal(to)) {
            const int b1 = pos >= 1 ? p[pos - 1] : before[1];
            const int b2 = pos >= 2 ? p[pos - 2] : pos == 1 ? before[1] : before[0];
            // A carriage return, which the full reading drops, may hide
            // either.
            const bool sign =
                (b1 == '+' || b1 == '-') && (b2 == 'e' || b2 == 'E' || b2 == 'p' || b2 == 'P' || b2 == '\r');
            if (is_identifier_char(b1) || b1 == '.' || b1 == '\r' || sign)
                differs = true;
            literal_from = pos;
        } else if (in_literal(from) && to == scan_state::normal) {
            if (std::memchr(p + literal_from, '\n', pos - literal_from) != nullptr)
                differs = true;
        }
    }

    NEST_ALWAYS_INLINE void end_chunk(scan_state s, std::uint64_t newlines, const unsigned char* p,
                                      unsigned n)
    {
        if (in_literal(s)) {
            if ((newlines & (~std::uint64_t{0} << literal_from)) != 0)
                differs = true;
            literal_from = 0;
        }
        before[0] = n >= 2 ? p[n - 2] : before[1];
        before[1] = p[n - 1];
    }
};

} // namespace

block_verdict pairs_in_order(text_input& in, scan_kernel kernel)
{
    // The kinds not yet closed, above the floor. Each bracket is taken
    // without a branch on what it is, which the processor could not guess:
    // an opener's kind is written at the top and the top goes up; a closer
    // goes down, a mismatch if the kind below differs.
    std::vector<std::uint8_t> stack(2 * stack_floor, no_kind);
    std::size_t top = stack_floor;
    bool paired = true;
    scanner s;
    reading_watch watch;
    for (auto block = next_block(in); !block.empty(); block = next_block(in)) {
        const unsigned char* text = block.data();
        auto on_chunk = [&](std::size_t offset, const auto& c) NEST_ALWAYS_INLINE {
            std::uint64_t any = c.open[0] | c.open[1] | c.open[2] | c.close[0] | c.close[1] | c.close[2];
            if (any == 0 || !paired)
                return;
            // Room for a chunk of openers.
            if (stack.size() < top + 64)
                stack.resize(2 * stack.size(), no_kind);
            // Locals: the stores into the stack, of bytes, could otherwise
            // be taken to change what the captures refer to.
            std::uint8_t* const kinds = stack.data();
            const unsigned char* const chunk = text + offset;
            std::size_t t = top;
            unsigned mismatch = 0;
            for (; any != 0; any &= any - 1) {
                const unsigned code = codes_of_brackets.of[chunk[__builtin_ctzll(any)]];
                const unsigned kind = code & 3, opening = code >> 2;
                kinds[t] = static_cast<std::uint8_t>(kind);
                mismatch |= (opening ^ 1) & static_cast<unsigned>(kinds[t - 1] != kind);
                t = t + 2 * std::size_t{opening} - 1; // up for an opener, down for a closer
            }
            top = t;
            paired = mismatch == 0;
        };
        scan_code_watched(kernel, s, block, watch, on_chunk);
        if (!paired)
            return watch.differs ? block_verdict::read_fully : block_verdict::does_not_pair;
    }
    // A text that ends in a literal or block comment has a fault of its own.
    const bool ends_open = reading_watch::in_literal(s.state) || s.state == scan_state::in_block_comment ||
                           s.state == scan_state::block_star;
    if (watch.differs || ends_open)
        return block_verdict::read_fully;
    return top == stack_floor ? block_verdict::pairs : block_verdict::does_not_pair;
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
        verdict = pairs_in_order(in, kernel);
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
        if (settings.sarif != nullptr)
            add_results(*settings.sarif, name, text, d);
        else
            write_faults(sink.out, name, text, d);
        if (d.faults != 0 || !text.literal_faults.empty())
            return file_outcome::faults;
        // Both readings follow the same rules: a text that one finds
        // unpaired and the other does not is this program's fault, never
        // a clean file.
        if (verdict == block_verdict::does_not_pair)
            return trouble("internal error: the brackets do not pair, but no fault was found");
        return file_outcome::clean;
    } catch (const std::bad_alloc&) {
        return trouble("out of memory");
    }
}
