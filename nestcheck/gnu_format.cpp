#include "gnu_format.h"

#include "messages.h"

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
    if (text.search_cut_short != 0) {
        const written_place p = place_of_line(text, text.search_cut_short, name);
        out_write(out, p.file);
        char number[48];
        char* q = number;
        *q++ = ':';
        q = format_number(q, p.line, 0);
        out_write(out, number, static_cast<std::size_t>(q - number));
        out_write(out, ":1: warning: ");
        out_write(out, search_cut_short_text);
        out_char(out, '\n');
    }
}
