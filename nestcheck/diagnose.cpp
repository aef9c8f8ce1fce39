#include "diagnose.h"

#include "output.h"
#include "scan/block_scan.h"

#include <new>
#include <vector>

namespace {

diagnosis_summary summary;

void write_position(std::string_view name, const bracket_text& text, std::size_t i, std::string_view what)
{
    out_write(name);
    char number[48];
    char* p = number;
    *p++ = ':';
    p = format_number(p, line_of(text, i), 0);
    *p++ = ':';
    p = format_number(p, column_of(text, i), 0);
    out_write(number, static_cast<std::size_t>(p - number));
    out_write(what);
}

// "'x'"
void write_quoted(char ch)
{
    const char q[3] = {'\'', ch, '\''};
    out_write(q, 3);
}

// "LINE:COLUMN" of bracket `i`, inside a message.
void write_place(const bracket_text& text, std::size_t i)
{
    char number[48];
    char* p = format_number(number, line_of(text, i), 0);
    *p++ = ':';
    p = format_number(p, column_of(text, i), 0);
    out_write(number, static_cast<std::size_t>(p - number));
}

void write_error(std::string_view name, const bracket_text& text, std::size_t i, const diagnosis& d,
                 std::size_t& meets)
{
    const bracket& b = text.brackets[i];
    write_position(name, text, i, ": error: ");
    switch (fault_of(b)) {
    case fault_kind::never_closed:
        write_quoted(opening_char(b.kind));
        out_write(" is never closed");
        break;
    case fault_kind::no_match:
        write_quoted(closing_char(b.kind));
        out_write(" has no matching ");
        write_quoted(opening_char(b.kind));
        break;
    case fault_kind::closes_other: {
        while (d.meets[meets].closer != i)
            ++meets;
        const std::size_t o = d.meets[meets].opener;
        write_quoted(closing_char(b.kind));
        out_write(" closes the ");
        write_quoted(opening_char(text.brackets[o].kind));
        out_write(" opened at ");
        write_place(text, o);
        break;
    }
    }
    out_char('\n');
}

void write_branch_note(std::string_view name, const bracket_text& text, const fault_note& n)
{
    const bracket& b = text.brackets[n.fault];
    const conditional& c = text.conditionals[b.group - 1];
    write_position(name, text, n.at, ": note: another branch of the '#");
    out_write(directive_name(c.directive));
    out_write("' at line ");
    char number[24];
    out_write(number, static_cast<std::size_t>(format_number(number, line_of(c), 0) - number));
    out_write(b.opening ? " opens " : " closes ");
    write_quoted(b.opening ? opening_char(b.kind) : closing_char(b.kind));
    out_write(" here too; only one branch is compiled\n");
}

void write_revealed_note(std::string_view name, const bracket_text& text, const fault_note& n)
{
    const bracket& c = text.brackets[n.at];
    write_position(name, text, n.at, ": note: ");
    if (c.opening) {
        out_write("its ");
        write_quoted(closing_char(c.kind));
        out_write(" belongs before this line, where ");
        write_quoted(opening_char(c.kind));
        out_write(" opens no deeper\n");
        return;
    }
    write_quoted(closing_char(c.kind));
    out_write(" here closes the ");
    write_quoted(opening_char(text.brackets[n.other].kind));
    out_write(" at ");
    write_place(text, n.other);
    out_char('\n');
}

// A file that could not be opened or read, said on standard error.
void tell(std::string_view name, std::string_view what)
{
    tell_about("nestcheck", name, what);
    summary.trouble = true;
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

void write_faults(std::string_view name, const bracket_text& text, const diagnosis& d)
{
    std::size_t meets = 0, branch = 0, revealed = 0;
    bool first = true;
    for (std::size_t i = 0; i < text.brackets.size(); ++i) {
        if (!has_fault(text.brackets[i]))
            continue;
        write_error(name, text, i, d, meets);
        if (branch < d.branches.size() && d.branches[branch].fault == i)
            write_branch_note(name, text, d.branches[branch++]);
        if (revealed < d.revealed.size() && d.revealed[revealed].fault == i)
            write_revealed_note(name, text, d.revealed[revealed++]);
        if (first && d.search_stopped != diagnosis::no_bracket)
            write_position(name, text, d.search_stopped,
                           ": note: the search for where the fault is stopped here, at its bound; "
                           "from here on the plain pairing of brackets decides\n");
        first = false;
    }
}

void diagnose_file(const input_file& file)
{
    diagnose_file_with(file, best_scan_kernel());
}

void diagnose_file_with(const input_file& file, scan_kernel kernel)
{
    text_input in;
    if (!open_text(in, file, carriage_returns::left_in)) {
        tell(file.name, "cannot open");
        return;
    }
    // Most files pair: the block path says so at the speed of a count. Only
    // a file that does not is read again, slowly, for where; a pipe cannot
    // be read again and takes the slow path at once.
    bool paired = true;
    if (in.regular) {
        paired = pairs_in_order(in, kernel);
        if (read_failed(in)) {
            tell(file.name, "read error");
            return;
        }
        if (paired)
            return;
        if (!rewind_text(in, carriage_returns::dropped)) {
            tell(file.name, "read error");
            return;
        }
    }
    try {
        bracket_text text;
        collect_brackets(in, text);
        if (read_failed(in)) {
            tell(file.name, "read error");
            return;
        }
        diagnosis d;
        find_faults(text, d);
        write_faults(file.name, text, d);
        if (d.faults != 0)
            summary.diagnosed = true;
        // Both readings follow the same rules: a text that one finds
        // unpaired and the other does not is this program's fault, never
        // a clean file.
        else if (!paired)
            tell(file.name, "internal error: the brackets do not pair, but no fault was found");
    } catch (const std::bad_alloc&) {
        tell(file.name, "out of memory");
    }
}

const diagnosis_summary& diagnosis_so_far()
{
    return summary;
}
