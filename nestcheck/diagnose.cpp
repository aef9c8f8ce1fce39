#include "diagnose.h"

#include "output.h"
#include "scan/block_scan.h"

#include <new>
#include <vector>

namespace {

void write_position(output_buffer& out, std::string_view name, const bracket_text& text, std::size_t i,
                    std::string_view what)
{
    out_write(out, name);
    char number[48];
    char* p = number;
    *p++ = ':';
    p = format_number(p, line_of(text, i), 0);
    *p++ = ':';
    p = format_number(p, column_of(text, i), 0);
    out_write(out, number, static_cast<std::size_t>(p - number));
    out_write(out, what);
}

// "'x'"
void write_quoted(output_buffer& out, char ch)
{
    const char q[3] = {'\'', ch, '\''};
    out_write(out, q, 3);
}

// "LINE:COLUMN" of bracket `i`, inside a message.
void write_place(output_buffer& out, const bracket_text& text, std::size_t i)
{
    char number[48];
    char* p = format_number(number, line_of(text, i), 0);
    *p++ = ':';
    p = format_number(p, column_of(text, i), 0);
    out_write(out, number, static_cast<std::size_t>(p - number));
}

void write_error(output_buffer& out, std::string_view name, const bracket_text& text, std::size_t i,
                 const diagnosis& d, std::size_t& meets)
{
    const bracket& b = text.brackets[i];
    write_position(out, name, text, i, ": error: ");
    switch (fault_of(b)) {
    case fault_kind::never_closed:
        write_quoted(out, opening_char(b.kind));
        out_write(out, " is never closed");
        break;
    case fault_kind::no_match:
        write_quoted(out, closing_char(b.kind));
        out_write(out, " has no matching ");
        write_quoted(out, opening_char(b.kind));
        break;
    case fault_kind::closes_other: {
        while (d.meets[meets].closer != i)
            ++meets;
        const std::size_t o = d.meets[meets].opener;
        write_quoted(out, closing_char(b.kind));
        out_write(out, " closes the ");
        write_quoted(out, opening_char(text.brackets[o].kind));
        out_write(out, " opened at ");
        write_place(out, text, o);
        break;
    }
    }
    out_char(out, '\n');
}

void write_branch_note(output_buffer& out, std::string_view name, const bracket_text& text,
                       const fault_note& n)
{
    const bracket& b = text.brackets[n.fault];
    const conditional& c = text.conditionals[b.group - 1];
    write_position(out, name, text, n.at, ": note: another branch of the '#");
    out_write(out, directive_name(c.directive));
    out_write(out, "' at line ");
    char number[24];
    out_write(out, number, static_cast<std::size_t>(format_number(number, line_of(c), 0) - number));
    out_write(out, b.opening ? " opens " : " closes ");
    write_quoted(out, b.opening ? opening_char(b.kind) : closing_char(b.kind));
    out_write(out, " here too; only one branch is compiled\n");
}

void write_revealed_note(output_buffer& out, std::string_view name, const bracket_text& text,
                         const fault_note& n)
{
    const bracket& c = text.brackets[n.at];
    write_position(out, name, text, n.at, ": note: ");
    if (c.opening) {
        out_write(out, "its ");
        write_quoted(out, closing_char(c.kind));
        out_write(out, " belongs before this line, where ");
        write_quoted(out, opening_char(c.kind));
        out_write(out, " opens no deeper\n");
        return;
    }
    write_quoted(out, closing_char(c.kind));
    out_write(out, " here closes the ");
    write_quoted(out, opening_char(text.brackets[n.other].kind));
    out_write(out, " at ");
    write_place(out, text, n.other);
    out_char(out, '\n');
}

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
    std::size_t meets = 0, branch = 0, revealed = 0;
    bool first = true;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        if (!has_fault(text.brackets[i]))
            continue;
        write_error(out, name, text, i, d, meets);
        if (branch < d.branches.size() && d.branches[branch].fault == i)
            write_branch_note(out, name, text, d.branches[branch++]);
        if (revealed < d.revealed.size() && d.revealed[revealed].fault == i)
            write_revealed_note(out, name, text, d.revealed[revealed++]);
        if (first && d.search_stopped != diagnosis::no_bracket)
            write_position(out, name, text, d.search_stopped,
                           ": note: the search for where the fault is stopped here, at its bound; "
                           "from here on the plain pairing of brackets decides\n");
        first = false;
    }
}

file_outcome diagnose_file(const input_file& file, file_sink& sink)
{
    return diagnose_file_with(file, sink, best_scan_kernel());
}

file_outcome diagnose_file_with(const input_file& file, file_sink& sink, scan_kernel kernel)
{
    auto trouble = [&](std::string_view what) {
        tell(sink, file.name, what);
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
        write_faults(sink.out, file.name, text, d);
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
