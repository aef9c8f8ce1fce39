/*
 * Writes a diagnosis as text, one line for each message in the order for_each_message gives them,
 * every place first mapped through the line markers.
 */
#include "gnu_format.h"

#include "messages.h"

namespace {

// One line, `FILE:LINE:COLUMN: KIND: TEXT`, the file and line as a line
// marker may put them.
void write_line(output_buffer& out, std::string_view name, const bracket_text& text, std::int64_t line,
                std::int64_t column, std::string_view kind, std::string_view what)
{
    const written_place p = place_of_line(text, line, name);
    out_write(out, p.file);
    // Two colons and two 64-bit numbers of at most 20 characters each, sign included, take 42.
    char number[48];
    char* q = number;
    *q++ = ':';
    q = format_number(q, p.line, 0);
    *q++ = ':';
    q = format_number(q, column, 0);
    out_write(out, number, static_cast<std::size_t>(q - number));
    // The kind brings its own colons and blanks, so nothing is put between the parts.
    out_write(out, kind);
    out_write(out, what);
    out_char(out, '\n');
}

} // namespace

void write_faults(output_buffer& out, std::string_view name, const bracket_text& text, const diagnosis& d)
{
    for_each_message(text, d, name, [&](const message& m) {
        write_line(out, name, text, m.where.line, m.where.column, m.error ? ": error: " : ": note: ", m.text);
    });
    // The line number doubles as the flag: 0 means the search ran to its end.
    if (text.search_cut_short != 0)
        write_line(out, name, text, text.search_cut_short, 1, ": warning: ", search_cut_short_text);
}
