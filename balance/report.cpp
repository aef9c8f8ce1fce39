#include "report.h"

#include "output.h"
#include "scan/block_scan.h"
#include "scan/scanner.h"
#include "scan/slices.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// A character's entry in char_counts.
constexpr int entry(char ch)
{
    return static_cast<unsigned char>(ch);
}

void report_pair(output_buffer& out, std::int64_t opening, std::int64_t closing, char open_char,
                 char close_char)
{
    std::int64_t d = opening - closing;
    if (d == 0)
        return;
    char line[64];
    std::memcpy(line, "Missing ", 8);
    char* p = format_number(line + 8, d > 0 ? d : -d, 0);
    *p++ = ' ';
    *p++ = '\'';
    *p++ = d > 0 ? close_char : open_char;
    std::memcpy(p, "'.  ", 4);
    out_write(out, line, static_cast<std::size_t>(p + 4 - line));
}

// The brackets of `counts` into their entries of `char_counts`.
void add_to_table(const bracket_counts& counts, std::int64_t* char_counts)
{
    for (bracket_kind k : {bracket_kind::brace, bracket_kind::paren, bracket_kind::square}) {
        char_counts[entry(opening_char(k))] += counts.open[at(k)];
        char_counts[entry(closing_char(k))] += counts.close[at(k)];
    }
}

// Counts a large ordinary file in slices on `jobs` threads; false when
// it is to be counted in one pass, `in` then standing at its start.
bool counted_in_slices(text_input& in, unsigned jobs, const slice_plan& plan, scan_kernel kernel,
                       std::int64_t* char_counts)
{
    if (!char_counts || !in.regular || !worth_slicing(plan, jobs, in.size_at_open))
        return false;
    const slice_reader read = reader_of(in.fd);
    bracket_counts counts;
    std::uint64_t text_size = 0;
    if (count_in_slices(read, in.start, in.size_at_open, jobs, plan, kernel, counts, text_size)) {
        add_to_table(counts, char_counts);
        // One pass leaves the file behind the block that ended the text:
        // standard input, named again, goes on from there.
        const std::uint64_t size = in.size_at_open;
        const std::uint64_t read_to =
            text_size == size ? size : std::min(size, (text_size / text_block_size + 1) * text_block_size);
        static_cast<void>(host::seek(in.fd, in.start + read_to));
        return true;
    }
    // Where reading at an offset moves the file's position, the pass starts
    // from the text's start again; a file that cannot go back there is
    // reported as one that could not be read.
    if (!rewind_text(in, carriage_returns::left_in))
        in.at_end = in.failed = true;
    return false;
}

} // namespace

void count_text_plain(text_input& in, std::int64_t* char_counts)
{
    scanner s;
    for (int ch; (ch = next_char(in)) != end_of_text;) {
        if (feed(s, ch) && ch < char_count_size)
            ++char_counts[ch];
    }
}

void count_text(text_input& in, std::int64_t* char_counts, scan_kernel kernel)
{
    scanner s;
    bracket_counts counts;
    for (auto block = next_block(in); !block.empty(); block = next_block(in))
        count_code_brackets(kernel, s, block, counts);
    add_to_table(counts, char_counts);
}

void report_balance(output_buffer& out, const std::int64_t* char_counts)
{
    report_pair(out, char_counts[entry('{')], char_counts[entry('}')], '{', '}');
    report_pair(out, char_counts[entry('(')], char_counts[entry(')')], '(', ')');
    report_pair(out, char_counts[entry('[')], char_counts[entry(']')], '[', ']');
}

file_outcome count_and_report(output_buffer& out, text_input& in, std::int64_t* char_counts,
                              scan_kernel kernel)
{
    if (!char_counts) {
        out_write(out, "Out of memory.\n");
        return file_outcome::trouble;
    }
    count_text(in, char_counts, kernel);
    // Counts cut short by a read error would be a wrong report.
    if (read_failed(in)) {
        out_write(out, "Read error\n");
        return file_outcome::trouble;
    }
    report_balance(out, char_counts);
    out_char(out, '\n');
    return file_outcome::clean;
}

file_outcome count_and_report(output_buffer& out, text_input& in, std::int64_t* char_counts, unsigned jobs,
                              const slice_plan& plan, scan_kernel kernel)
{
    if (!counted_in_slices(in, jobs, plan, kernel, char_counts))
        return count_and_report(out, in, char_counts, kernel);
    report_balance(out, char_counts);
    out_char(out, '\n');
    return file_outcome::clean;
}

file_outcome check_file_with(const input_file& file, file_sink& sink, const slice_plan& plan)
{
    output_buffer& out = sink.out;
    const char* const name = file.name;
    char column[13];
    std::size_t len = std::strlen(name);
    if (len < sizeof column) {
        std::memset(column, ' ', sizeof column - len);
        out_write(out, column, sizeof column - len);
    }
    out_write(out, name, len);
    out_write(out, ": ");
    text_input in;
    const bool opened = open_text(in, file, carriage_returns::left_in);
    if (!opened && !in.no_buffer) {
        out_write(out, "Can't open\n");
        return file_outcome::trouble;
    }
    std::unique_ptr<std::int64_t[]> char_counts(opened ? new (std::nothrow) std::int64_t[char_count_size]()
                                                       : nullptr);
    // A file read beside others is read again alone; else its line says so.
    if (!char_counts && memory_ran_out(sink, in.regular))
        return file_outcome::trouble;
    return count_and_report(out, in, char_counts.get(), sink.jobs, plan, sink.kernel);
}

file_outcome check_file(const input_file& file, file_sink& sink)
{
    return check_file_with(file, sink, slice_plan{});
}
