#include "diagnose.h"

#include "code_scan.h"
#include "output.h"

#include <new>
#include <vector>

namespace {

diagnosis_summary summary;

void write_position(std::string_view name, const bracket& b, std::string_view what)
{
    out_write(name);
    char number[48];
    char* p = number;
    *p++ = ':';
    p = format_number(p, b.line, 0);
    *p++ = ':';
    p = format_number(p, b.column, 0);
    out_write(number, static_cast<std::size_t>(p - number));
    out_write(what);
}

// A file that could not be opened or read, said on standard error.
void tell(std::string_view name, std::string_view what)
{
    tell_about("nestcheck", name, what);
    summary.trouble = true;
}

} // namespace

bool pairs_in_order(text_input& in, scan_kernel kernel)
{
    std::vector<bracket_kind> open; // the kinds not yet closed
    bool paired = true;
    scanner s;
    for (auto block = next_block(in); !block.empty(); block = next_block(in)) {
        const unsigned char* text = block.data();
        auto on_chunk = [&](std::size_t offset, const auto& c) NEST_ALWAYS_INLINE {
            std::uint64_t any = c.open[0] | c.open[1] | c.open[2] | c.close[0] | c.close[1] | c.close[2];
            if (!paired)
                return;
            for (; any != 0; any &= any - 1) {
                const bracket_char b = bracket_of(text[offset + static_cast<unsigned>(__builtin_ctzll(any))]);
                if (b.opening) {
                    open.push_back(b.kind);
                } else if (open.empty() || open.back() != b.kind) {
                    paired = false;
                    return;
                } else {
                    open.pop_back();
                }
            }
        };
        scan_code(kernel, s, block, on_chunk);
        if (!paired)
            return false;
    }
    return open.empty();
}

void write_faults(std::string_view name, const bracket_text& text, const std::vector<fault>& faults)
{
    for (const fault& f : faults) {
        write_position(name, text.brackets[f.at], ": error: ");
        out_write(f.message);
        out_char('\n');
        for (const fault_note& n : f.notes) {
            write_position(name, text.brackets[n.at], ": note: ");
            out_write(n.message);
            out_char('\n');
        }
    }
}

void diagnose_file(const input_file& file)
{
    text_input in;
    if (!open_text(in, file)) {
        tell(file.name, "cannot open");
        return;
    }
    // Most files pair: the block path says so at the speed of a count. Only
    // a file that does not is read again, slowly, for where; standard input
    // cannot be read again and takes the slow path at once.
    if (!file.standard_input) {
        const bool paired = pairs_in_order(in, best_scan_kernel());
        if (read_failed(in)) {
            tell(file.name, "read error");
            return;
        }
        if (paired)
            return;
        if (!rewind_text(in)) {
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
        const std::vector<fault> faults = find_faults(text);
        write_faults(file.name, text, faults);
        if (!faults.empty())
            summary.diagnosed = true;
    } catch (const std::bad_alloc&) {
        tell(file.name, "out of memory");
    }
}

const diagnosis_summary& diagnosis_so_far()
{
    return summary;
}
