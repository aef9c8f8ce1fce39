#include "diagnose.h"

#include "messages.h"
#include "output.h"
#include "sarif.h"
#include "scan/block_scan.h"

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

} // namespace

bool pairs_in_order(text_input& in, scan_kernel kernel)
{
    // The kinds not yet closed, above the floor. Each bracket is taken
    // without a branch on what it is, which the processor could not guess:
    // an opener's kind is written at the top and the top goes up; a closer
    // goes down, a mismatch if the kind below differs.
    std::vector<std::uint8_t> stack(2 * stack_floor, no_kind);
    std::size_t top = stack_floor;
    bool paired = true;
    scanner s;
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
        scan_code(kernel, s, block, on_chunk);
        if (!paired)
            return false;
    }
    return top == stack_floor;
}

void write_faults(output_buffer& out, std::string_view name, const bracket_text& text, const diagnosis& d)
{
    for_each_message(text, d, name, [&](const message& m) {
        const written_place p = place_of(text, m, name);
        out_write(out, p.file);
        char number[48];
        char* q = number;
        *q++ = ':';
        q = format_number(q, p.line, 0);
        *q++ = ':';
        q = format_number(q, p.column, 0);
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
    bool paired = true;
    if (in.regular) {
        paired = pairs_in_order(in, kernel);
        if (read_failed(in))
            return trouble("read error");
        if (paired)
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
        if (d.faults != 0)
            return file_outcome::faults;
        // Both readings follow the same rules: a text that one finds
        // unpaired and the other does not is this program's fault, never
        // a clean file.
        if (!paired)
            return trouble("internal error: the brackets do not pair, but no fault was found");
        return file_outcome::clean;
    } catch (const std::bad_alloc&) {
        return trouble("out of memory");
    }
}
